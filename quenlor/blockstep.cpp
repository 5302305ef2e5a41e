// The block source (read_block, read_blocks: a stream, or pread at an
// offset) and the per-block step (read_spectra, block_spectra), declared in
// blockstep.h.
#include "blockstep.h"

#include <unistd.h>

#include <cerrno>

#include "blockpath_impl.h"
#include "four1_impl.h"
#include "quenlor.h"

int read_spectra(blocksource& src, float* const* data, float* const* power, long* got, int count,
                 const runconst& rc, FILE* err, bool& failed)
{
    const int blocks = read_blocks(src, data, got, count, rc.n, failed);
    block_spectra(data, power, blocks, rc, err);
    return blocks;
}

namespace {

// Reads `count` blocks at src.offset with pread into data[0] onwards, which
// are contiguous: got[i] as read_block gives it. Returns the bytes read, or
// -1 on a read error (got then holds the blocks before it).
long long pread_blocks(blocksource& src, float* data, long* got, int count, int n)
{
    const size_t block = static_cast<size_t>(n) * 2 * sizeof(float);
    const size_t want = block * static_cast<size_t>(count);
    char* p = reinterpret_cast<char*>(data);
    size_t have = 0;
    bool failed = false;
    while (have < want) {
        const ssize_t r = pread(src.fd, p + have, want - have, static_cast<off_t>(src.offset + static_cast<long long>(have)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0)
            break;
        have += static_cast<size_t>(r);
    }
    src.offset += static_cast<long long>(want);
    const size_t samples = have / (2 * sizeof(float));
    for (size_t v = 2 * samples; v < 2 * static_cast<size_t>(n) * static_cast<size_t>(count); ++v)
        data[v] = 0.0f;
    for (int i = 0; i < count; ++i) {
        const long before = static_cast<long>(i) * n;
        const long in_block = static_cast<long>(samples) - before;
        got[i] = in_block <= 0 ? 0 : in_block >= n ? n : in_block;
    }
    return failed ? -1 : static_cast<long long>(have);
}

} // namespace

int read_blocks(blocksource& src, float* const* data, long* got, int count, int n, bool& failed)
{
    failed = false;
    // Contiguous blocks are read from a descriptor in one request.
    bool contiguous = true;
    for (int i = 1; i < count && contiguous; ++i)
        contiguous = data[i] == data[0] + 2 * static_cast<long>(n) * i;
    int blocks = 0;
    if (src.fd >= 0 && contiguous) {
        failed = pread_blocks(src, data[0], got, count, n) < 0;
        while (blocks < count && got[blocks] > 0 && (blocks == 0 || got[blocks - 1] == n))
            ++blocks;
        return blocks;
    }
    for (; blocks < count; ++blocks) {
        long g = 0;
        if (src.fd >= 0) {
            g = pread_blocks(src, data[blocks], &got[blocks], 1, n) < 0 ? -1 : got[blocks];
        } else {
            size_t bytes = 0;
            g = read_block(src.in, data[blocks], n, &bytes);
            src.bytes += static_cast<long long>(bytes);
            got[blocks] = g < 0 ? 0 : g;
        }
        if (g < 0) {
            failed = true;
            break;
        }
        if (got[blocks] == 0)
            break;
        if (got[blocks] < n)
            return blocks + 1;
    }
    return blocks;
}

void block_spectra(float* const* data, float* const* power, int count, const runconst& rc, FILE* err)
{
    // Blocks of a power-of-two length with no padding: the means first, then
    // one pass of the transform's schedule that also subtracts them and
    // forms the powers. Anything else: the routines one after another.
    if (rc.n > 1 && rc.n == rc.ntotal && pwrof2(rc.n)) {
        constexpr int kSet = 16;
        for (int first = 0; first < count; first += kSet) {
            const int used = count - first < kSet ? count - first : kSet;
            float means[2 * kSet];
            dc_means(data + first, used, rc.n, means);
            four1_spectra(data + first, used, rc.ntotal, +1, means, power + first);
        }
        return;
    }
    subdc_many(data, count, rc.n, err);
    do_fft_many(data, count, rc.n, rc.ntotal, err);
    for (int i = 0; i < count; ++i)
        do_power(data[i], rc.ntotal, power[i]);
}

long read_block(FILE* in, float* indat, int n, size_t* bytes)
{
    const size_t want = static_cast<size_t>(n) * 2 * sizeof(float);
    const size_t got = std::fread(indat, 1, want, in);
    if (bytes)
        *bytes = got;
    if (std::ferror(in))
        return -1;
    const size_t samples = got / (2 * sizeof(float));
    for (size_t v = 2 * samples; v < 2 * static_cast<size_t>(n); ++v)
        indat[v] = 0.0f;
    return static_cast<long>(samples);
}
