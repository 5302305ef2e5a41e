// Shared by the fuzz targets: memory streams and a check that aborts, so
// that a broken invariant is a crash the fuzzer reports.
#ifndef QUENLOR_FUZZ_H
#define QUENLOR_FUZZ_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fz {

// A read stream over a copy of the bytes (fmemopen refuses an empty buffer,
// so an empty input reads from a zero-length window of a one-byte buffer).
struct input {
    std::string bytes;
    FILE* f;
    input(const uint8_t* data, size_t size, const char* mode)
        : bytes(reinterpret_cast<const char*>(data), size)
    {
        bytes.push_back('\0');
        f = fmemopen(&bytes[0], size ? size : 1, mode);
        if (f && size == 0)
            std::fseek(f, 1, SEEK_SET);
    }
    ~input()
    {
        if (f)
            std::fclose(f);
    }
};

// A write stream into memory.
struct output {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    ~output()
    {
        std::fclose(f);
        std::free(buf);
    }
    std::string str()
    {
        std::fflush(f);
        return std::string(buf, len);
    }
};

inline void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

inline size_t count_of(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace fz

#endif
