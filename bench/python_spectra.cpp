// The C++ side of bench/python_module.sh's block-spectra figure: one
// recording's 100 block spectra by the routines the Python module calls,
// as it calls them (from a path: open, fstat, pread of 16 blocks at a
// time, block_spectra; from memory: the blocks copied, block_spectra),
// CALLS times; prints the nanoseconds a call took, the median of ROUNDS.
// Usage: python_spectra path|memory RECORDING CALLS ROUNDS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quenlor.h"
#include "quenlor_specgram.h"

namespace {

constexpr int kChunk = 16;

// 100 blocks' spectra into power (100 x 256), read from fd or memory.
void spectra(int fd, const sgmemory* mem, const runconst& rc, float* data, float* power)
{
    float* dptr[kChunk];
    float* pptr[kChunk];
    long got[kChunk];
    for (int i = 0; i < kChunk; ++i)
        dptr[i] = data + static_cast<size_t>(i) * 2 * static_cast<size_t>(rc.ntotal);
    const long long block_bytes = 2LL * rc.n * static_cast<long long>(sizeof(float));
    for (int b = 0; b < rc.nblocks; b += kChunk) {
        const int k = rc.nblocks - b < kChunk ? rc.nblocks - b : kChunk;
        if (mem) {
            sg_memory_blocks(*mem, b * block_bytes, dptr[0], got, k, rc.n);
        } else {
            blocksource src;
            src.fd = fd;
            src.offset = b * block_bytes;
            bool failed = false;
            read_blocks(src, dptr, got, k, rc.n, failed);
        }
        for (int i = 0; i < k; ++i)
            pptr[i] = power + static_cast<size_t>(b + i) * static_cast<size_t>(rc.ntotal);
        block_spectra(dptr, pptr, k, rc, stderr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[1], "path") != 0 && std::strcmp(argv[1], "memory") != 0)) {
        std::fprintf(stderr, "usage: python_spectra path|memory RECORDING CALLS ROUNDS\n");
        return 1;
    }
    const bool from_path = std::strcmp(argv[1], "path") == 0;
    const char* name = argv[2];
    const long calls = std::atol(argv[3]), rounds = std::atol(argv[4]);
    const runconst rc = make_runconst();
    std::vector<float> data(static_cast<size_t>(kChunk) * 2 * static_cast<size_t>(rc.ntotal));
    std::vector<char> bytes(static_cast<size_t>(rc.nblocks) * 2 * static_cast<size_t>(rc.n) * sizeof(float));
    FILE* f = std::fopen(name, "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "python_spectra: cannot read %zu bytes of %s\n", bytes.size(), name);
        return 1;
    }
    std::fclose(f);
    const sgmemory mem{bytes.data(), static_cast<long long>(bytes.size())};
    std::vector<double> ns;
    for (long r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (long c = 0; c < calls; ++c) {
            // A new output each call, as the module returns a new array.
            std::vector<float> power(static_cast<size_t>(rc.nblocks) * static_cast<size_t>(rc.ntotal));
            if (from_path) {
                const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                struct stat st;
                if (fd < 0 || fstat(fd, &st) != 0)
                    return 1;
                spectra(fd, nullptr, rc, data.data(), power.data());
                close(fd);
            } else {
                spectra(-1, &mem, rc, data.data(), power.data());
            }
            if (power[1] != power[1] && power[2] == 12345.0f)
                std::puts("");  // keeps the result alive
        }
        const auto t1 = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(calls));
    }
    std::sort(ns.begin(), ns.end());
    std::printf("%.0f\n", ns[ns.size() / 2]);
    return 0;
}
