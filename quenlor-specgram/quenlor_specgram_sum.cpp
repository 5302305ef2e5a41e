// The summation rule of a row: runs of 2^j blocks aligned at multiples of
// 2^j from the selection's first block, each summed pairwise, the runs added
// in block order. A pipe's rows, merged in neighbouring pairs as it grows,
// are such runs themselves, so a file and a pipe give the same sums.
#include "quenlor_specgram.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "quenlor_specgram_sum_impl.h"

namespace {

// Most runs a row is made of: at most one of each size rising, one of each
// size falling, and one being joined.
constexpr int kMaxRuns = 2 * 64 + 2;

// A mean of several blocks that is NaN is written "nan", whatever sign the
// NaN the sums carried (which depends on which block's NaN came first and on
// the processor); a one-block row keeps its block's value, as quenlor's
// listing prints it.
float mean_of(double sum, long blocks)
{
    const float m = static_cast<float>(sum / static_cast<double>(blocks));
    return blocks > 1 && std::isnan(m) ? std::numeric_limits<float>::quiet_NaN() : m;
}

// The fastest schedule last: a processor that lacks what it needs runs the
// one before it.
const sgsum_schedule kSchedules[] = {
    {"plain", sum8_plain, add_into_plain, cpu_needs::nothing},
#ifdef QUENLOR_SIMD_AVX
    {"avx", sum8_avx, add_into_avx, cpu_needs::avx},
#endif
#ifdef QUENLOR_SPECGRAM_SUM_AVX512
    {"avx512", sum8_avx512, add_into_avx512, cpu_needs::avx512},
#endif
};

// How many of kSchedules this processor runs, found on first use (a
// function-local static: safe from several threads at once).
int usable()
{
    static const int n = usable_schedules(kSchedules);
    return n;
}

void add_into(double* to, const double* from, int n)
{
    kSchedules[usable() - 1].add_into(to, from, static_cast<size_t>(n));
}

} // namespace

const sgsum_schedule* sgsum_schedules(int& count)
{
    count = usable();
    return kSchedules;
}

void sum8_plain(const float* const* in, size_t n, double* out)
{
    const float* a = in[0];
    const float* b = in[1];
    const float* c = in[2];
    const float* d = in[3];
    const float* e = in[4];
    const float* f = in[5];
    const float* g = in[6];
    const float* h = in[7];
    for (size_t k = 0; k < n; ++k) {
        const double ab = static_cast<double>(a[k]) + static_cast<double>(b[k]);
        const double cd = static_cast<double>(c[k]) + static_cast<double>(d[k]);
        const double ef = static_cast<double>(e[k]) + static_cast<double>(f[k]);
        const double gh = static_cast<double>(g[k]) + static_cast<double>(h[k]);
        out[k] = (ab + cd) + (ef + gh);
    }
}

void add_into_plain(double* to, const double* from, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        to[k] = to[k] + from[k];
}

sgsum::sgsum(int ntotal)
    : ntotal_(ntotal), start_(kMaxRuns), size_(kMaxRuns),
      sums_(static_cast<size_t>(kMaxRuns) * static_cast<size_t>(ntotal)), one_(static_cast<size_t>(ntotal))
{
}

void sgsum::add(const sgpiece& p)
{
    const size_t n = static_cast<size_t>(ntotal_);
    std::memcpy(&sums_[static_cast<size_t>(depth_) * n], p.sum, n * sizeof(double));
    start_[static_cast<size_t>(depth_)] = p.start;
    size_[static_cast<size_t>(depth_)] = p.size;
    ++depth_;
    blocks_ += p.size;
    // Two neighbouring runs of one size whose union is a run: left + right.
    while (depth_ >= 2) {
        const size_t a = static_cast<size_t>(depth_) - 2, b = a + 1;
        if (size_[a] != size_[b] || start_[a] % (2 * size_[a]) != 0 || start_[a] + size_[a] != start_[b])
            break;
        add_into(&sums_[a * n], &sums_[b * n], ntotal_);
        size_[a] *= 2;
        --depth_;
    }
}

void sgsum::add_block(long block, const float* power)
{
    for (int k = 0; k < ntotal_; ++k)
        one_[static_cast<size_t>(k)] = static_cast<double>(power[k]);
    add(sgpiece{block, 1, one_.data()});
}

void sgsum::take(double* sum)
{
    const size_t n = static_cast<size_t>(ntotal_);
    std::memcpy(sum, sums_.data(), n * sizeof(double));
    for (int r = 1; r < depth_; ++r)
        add_into(sum, &sums_[static_cast<size_t>(r) * n], ntotal_);
    depth_ = 0;
    blocks_ = 0;
}

void sgsum::take_mean(float* mean)
{
    const long n = blocks_;
    take(one_.data());
    for (int k = 0; k < ntotal_; ++k)
        mean[k] = mean_of(one_[static_cast<size_t>(k)], n);
}

namespace {

// The rule's sum of a run of z < 8 blocks (1, 2 or 4), bin by bin, each
// power widened to double: p0, p0 + p1, or (p0 + p1) + (p2 + p3).
void sum_small(const float* const* in, long z, size_t n, double* out)
{
    for (size_t k = 0; k < n; ++k) {
        if (z == 1) {
            out[k] = static_cast<double>(in[0][k]);
        } else {
            const double ab = static_cast<double>(in[0][k]) + static_cast<double>(in[1][k]);
            out[k] = z == 2 ? ab : ab + (static_cast<double>(in[2][k]) + static_cast<double>(in[3][k]));
        }
    }
}

} // namespace

int sg_pieces(long begin, long end, long per_row, const float* const* power, int ntotal, double* sums,
              double* work, sgpiece* pieces)
{
    const sgsum_schedule& fast = kSchedules[usable() - 1];
    int count = 0;
    const size_t n = static_cast<size_t>(ntotal);
    double* next = sums;
    long a = begin;
    while (a < end) {
        const long row_end = (a / per_row + 1) * per_row;
        const long b = row_end < end ? row_end : end;
        // The longest run that begins at a multiple of its length.
        long z = 1;
        while (a % (2 * z) == 0 && a + 2 * z <= b)
            z *= 2;
        // Pairwise, left + right level by level: eight blocks at a time
        // for the first three levels (or the whole of a shorter run), then
        // the sums of those eights.
        const float* const* in = power + (a - begin);
        if (z < 8) {
            sum_small(in, z, n, next);
        } else if (z == 8) {
            fast.sum8(in, n, next);
        } else {
            for (long i = 0; i < z; i += 8)
                fast.sum8(in + i, n, work + static_cast<size_t>(i / 8) * n);
            for (long step = 1; step < z / 8; step *= 2)
                for (long i = 0; i < z / 8; i += 2 * step)
                    fast.add_into(work + static_cast<size_t>(i) * n, work + static_cast<size_t>(i + step) * n, n);
            std::memcpy(next, work, n * sizeof(double));
        }
        pieces[count++] = sgpiece{a, z, next};
        next += n;
        a += z;
    }
    return count;
}

sgrows::sgrows(long limit, long per_row, int ntotal)
    : limit_(limit), per_row_(per_row), ntotal_(ntotal), current_(ntotal)
{
    // The rows never grow past the limit: their room is taken once, so that
    // growing never holds twice it (the limit is at most kMaxRows rows).
    rows_.reserve(static_cast<size_t>(limit) * static_cast<size_t>(ntotal));
}

void sgrows::add(const sgpiece& p)
{
    const size_t n = static_cast<size_t>(ntotal_);
    // The row being summed is complete once a run begins past it.
    if (!current_.empty() && p.start >= rows() * per_row_ + per_row_) {
        rows_.resize(rows_.size() + n);
        current_.take(&rows_[rows_.size() - n]);
    }
    // A run that would need one row more: all rows are complete; merge
    // neighbours. An odd last row goes on being summed, as the first run of
    // the row it now begins.
    while (p.start / per_row_ >= limit_) {
        const long rows_now = rows();
        for (long i = 0; 2 * i + 1 < rows_now; ++i) {
            double* to = &rows_[static_cast<size_t>(i) * n];
            std::memmove(to, &rows_[static_cast<size_t>(2 * i) * n], n * sizeof(double));
            add_into(to, &rows_[static_cast<size_t>(2 * i + 1) * n], ntotal_);
        }
        if (rows_now % 2 == 1) {
            current_.add(sgpiece{(rows_now - 1) * per_row_, per_row_, &rows_[static_cast<size_t>(rows_now - 1) * n]});
        }
        rows_.resize(static_cast<size_t>(rows_now / 2) * n);
        per_row_ *= 2;
    }
    current_.add(p);
    blocks_ += p.size;
}

void sgrows::finish()
{
    if (current_.empty())
        return;
    const size_t n = static_cast<size_t>(ntotal_);
    rows_.resize(rows_.size() + n);
    current_.take(&rows_[rows_.size() - n]);
}

void sgrows::mean(long r, float* mean) const
{
    const long last = blocks_ - (rows() - 1) * per_row_;
    const long b = r == rows() - 1 ? last : per_row_;
    const double* sum = &rows_[static_cast<size_t>(r) * static_cast<size_t>(ntotal_)];
    for (int k = 0; k < ntotal_; ++k)
        mean[k] = mean_of(sum[k], b);
}
