// quenlor-specgram's per-block step over a whole recording, for several
// blocks at once (block_spectra: the means of the group, then the
// transform's schedule with the subtraction and the powers in its passes)
// or block by block (subdc, then do_fft, which calls four1, and do_power), for
// timing beside bench/quenlor_specgram_fftw.c: blocks of 256 complex samples, read
// 64 at a time as that program does; the means removed, the transform, the
// power (do_power), the powers summed per row in double in block order. Rows of ceil(blocks / 1000) blocks; each row's
// means (sum / blocks, rounded to single) go to standard output as 256 raw
// float32 values in bin order, the same for both transforms byte for byte.
// A last short block is filled with 0+0i, as read_block does.
// Usage: quenlor_specgram_many [--plain] [-g GROUP] RECORDING > MATRIX
//   GROUP: blocks per block_spectra call, 1 to 64, default 16.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quenlor.h"

namespace {

constexpr int kN = kBlockSamples;
constexpr long kRows = 1000;
constexpr long kRead = 64;  // blocks per read

int fail(const char* what)
{
    std::fprintf(stderr, "quenlor_specgram_many: %s\n", what);
    return 1;
}

// Writes the means of the row's `blocks` blocks and clears its sums.
bool flush_row(double* sum, long blocks, FILE* out)
{
    float mean[kN];
    for (int k = 0; k < kN; ++k) {
        mean[k] = static_cast<float>(sum[k] / static_cast<double>(blocks));
        sum[k] = 0.0;
    }
    return std::fwrite(mean, sizeof mean, 1, out) == 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool plain = false;
    long group = 16;
    int a = 1;
    for (; a < argc - 1; ++a) {
        const std::string opt = argv[a];
        if (opt == "--plain") {
            plain = true;
        } else if (opt == "-g" && a + 1 < argc - 1) {
            char* end = nullptr;
            group = std::strtol(argv[++a], &end, 10);
            if (*end != '\0' || group < 1 || group > kRead)
                return fail("-g takes a number from 1 to 64");
        } else {
            return fail("usage: quenlor_specgram_many [--plain] [-g GROUP] RECORDING");
        }
    }
    if (a != argc - 1)
        return fail("usage: quenlor_specgram_many [--plain] [-g GROUP] RECORDING");
    FILE* in = std::fopen(argv[a], "rb");
    if (!in)
        return fail("cannot open the recording");
    struct stat st;
    if (fstat(fileno(in), &st) != 0)
        return fail("cannot read the recording's length");
    const long blocks = static_cast<long>((st.st_size / 8 + kN - 1) / kN);
    const long per_row = blocks / kRows + (blocks % kRows != 0);

    std::vector<float> data(2 * kN * static_cast<size_t>(kRead));
    std::vector<float*> ptr(kRead);
    for (long b = 0; b < kRead; ++b)
        ptr[b] = data.data() + 2 * kN * b;
    std::vector<float> powers(kN * static_cast<size_t>(kRead));
    std::vector<float*> pptr(kRead);
    for (long b = 0; b < kRead; ++b)
        pptr[b] = powers.data() + kN * b;
    const runconst rc = make_runconst();
    double sum[kN] = {};
    long inrow = 0;
    for (;;) {
        const size_t got = std::fread(data.data(), sizeof(float), data.size(), in);
        const size_t samples = got / 2;
        if (samples == 0)
            break;
        const int nblocks = static_cast<int>((samples + kN - 1) / kN);
        std::memset(data.data() + 2 * samples, 0, sizeof(float) * (2 * kN * static_cast<size_t>(nblocks) - 2 * samples));
        if (plain) {
            for (int b = 0; b < nblocks; ++b) {
                subdc(ptr[b], kN, stderr);
                do_fft(ptr[b], kN, kN, 8, stderr);
            }
        } else {
            for (int b = 0; b < nblocks; b += static_cast<int>(group))
                block_spectra(ptr.data() + b, pptr.data() + b, std::min(static_cast<int>(group), nblocks - b), rc,
                              stderr);
        }
        for (int b = 0; b < nblocks; ++b) {
            const float* power = pptr[b];
            if (plain)
                do_power(ptr[b], kN, pptr[b]);
            for (int k = 0; k < kN; ++k)
                sum[k] += static_cast<double>(power[k]);
            if (++inrow == per_row) {
                if (!flush_row(sum, inrow, stdout))
                    return fail("write error");
                inrow = 0;
            }
        }
        if (got < data.size())
            break;
    }
    if (std::ferror(in))
        return fail("read error");
    if (inrow > 0 && !flush_row(sum, inrow, stdout))
        return fail("write error");
    return std::fflush(stdout) == 0 ? 0 : fail("write error");
}
