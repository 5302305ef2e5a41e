// A recording file mapped read-only into memory, for zero-copy views of
// its samples, and the guard that keeps a file that shrinks under its
// mapping from ending the interpreter: a read past the file's new end
// raises SIGBUS, which the guard answers by mapping zeros over the rest of
// the mapping and marking it shrunk; every computation on a shrunk mapping
// then raises OSError instead of returning what the zeros gave.
#ifndef QUENLOR_PY_MAPPING_H
#define QUENLOR_PY_MAPPING_H

#include <memory>
#include <string>

namespace qpy {

// Opens path read-only and returns its descriptor, its size in bytes in
// `bytes`. Throws os_error where it cannot, and where path is not a regular
// file (a directory: EISDIR; a fifo or socket: ESPIPE; a device: ENODEV;
// a fifo is never waited for).
int open_regular(const std::string& path, long long& bytes);

class mapping {
public:
    // Maps the complete samples of the regular file at path (bytes after the
    // last complete sample are left out). Throws os_error: a missing file,
    // a directory, a fifo or device, too many mappings at once.
    static std::shared_ptr<mapping> open(const std::string& path);
    ~mapping();
    mapping(const mapping&) = delete;
    mapping& operator=(const mapping&) = delete;

    // 2 * samples() floats, (real, imaginary) pairs; null when samples() is 0.
    const float* data() const { return static_cast<const float*>(base_); }
    long long samples() const { return samples_; }
    long long file_bytes() const { return file_bytes_; }
    const std::string& path() const { return path_; }

    // True once a read found the file shorter than the mapping, or the file
    // is now shorter than what is mapped.
    bool shrunk() const;
    // Throws os_error (EIO) when shrunk.
    void check() const;

private:
    mapping() = default;
    int fd_ = -1;
    void* base_ = nullptr;
    std::size_t length_ = 0;  // bytes mapped, a whole number of pages
    long long samples_ = 0;
    long long file_bytes_ = 0;
    int slot_ = -1;
    std::string path_;
};

} // namespace qpy

#endif
