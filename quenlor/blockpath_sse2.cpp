// The per-block arithmetic around the transform with SSE2. Must equal
// blockpath_plain.cpp bit for bit: every lane does the plain form's
// operation on the same operands, in the same order.
#include <immintrin.h>

#include "blockpath_impl.h"
#include "simd_add.h"

namespace {

// Complex element k of values as the two low lanes, the others zero.
inline __m128 element(const float* values, int k)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + 2 * k)));
}

// The powers of the two complex elements in v (re0 im0 re1 im1), in double.
inline __m128d power2(__m128 v)
{
    const __m128d a = _mm_cvtps_pd(v);                   // re0 im0
    const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(v, v));  // re1 im1
    const __m128d sa = _mm_mul_pd(a, a);
    const __m128d sb = _mm_mul_pd(b, b);
    return add_first(_mm_unpacklo_pd(sa, sb), _mm_unpackhi_pd(sa, sb));
}

// values[2k] -= mean[0], values[2k + 1] -= mean[1] for k < count; mean
// holds (meanre, meanim, meanre, meanim).
void subtract(float* values, int count, __m128 mean)
{
    int k = 0;
    for (; k + 2 <= count; k += 2)
        _mm_storeu_ps(values + 2 * k, _mm_sub_ps(_mm_loadu_ps(values + 2 * k), mean));
    if (k < count) {
        const __m128 v = _mm_sub_ps(element(values, k), mean);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(values + 2 * k), _mm_castps_si128(v));
    }
}

// The running sums of the blocks p[0 .. 2G-1], two blocks to a register
// (re im of p[2j], re im of p[2j + 1]), G registers side by side so that
// their chains of additions overlap; the means go to mean[2i], mean[2i + 1]
// for block p[i].
template <int G>
void means(const float* const* p, int count, float* mean)
{
    __m128 sum[G];
    for (int j = 0; j < G; ++j)
        sum[j] = _mm_setzero_ps();
    int k = 0;
    for (; k + 2 <= count; k += 2) {
#pragma GCC unroll 4
        for (int j = 0; j < G; ++j) {
            const __m128 a = _mm_loadu_ps(p[2 * j] + 2 * k);      // element k, k + 1 of one block
            const __m128 b = _mm_loadu_ps(p[2 * j + 1] + 2 * k);  // and of the next
            sum[j] = add_first(sum[j], _mm_movelh_ps(a, b));
            sum[j] = add_first(sum[j], _mm_movehl_ps(b, a));
        }
    }
    if (k < count)
        for (int j = 0; j < G; ++j)
            sum[j] = add_first(sum[j], _mm_movelh_ps(element(p[2 * j], k), element(p[2 * j + 1], k)));
    const __m128 n = _mm_set1_ps(static_cast<float>(count));
    for (int j = 0; j < G; ++j)
        _mm_storeu_ps(mean + 4 * j, _mm_div_ps(sum[j], n));
}

} // namespace

void subdc_sse2(float* values, int count)
{
    // Both running sums in one register, (sumre, sumim, 0, 0): each lane
    // still adds its values one at a time in index order.
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < count; ++k)
        sum = add_first(sum, element(values, k));
    const __m128 n = _mm_set1_ps(static_cast<float>(count));
    const __m128 mean2 = _mm_div_ps(sum, n);  // meanre meanim 0 0
    subtract(values, count, _mm_movelh_ps(mean2, mean2));
}

void means_many_sse2(const float* const* blocks, int nblocks, int count, float* mean)
{
    // Eight blocks at a time; a last shorter set repeats its last block in
    // the lanes it does not fill, whose sums are then not used.
    constexpr int kSet = 8;
    for (int first = 0; first < nblocks; first += kSet) {
        const int used = nblocks - first < kSet ? nblocks - first : kSet;
        const float* p[kSet];
        for (int i = 0; i < kSet; ++i)
            p[i] = blocks[first + (i < used ? i : used - 1)];
        float set[2 * kSet];
        switch ((used + 1) / 2) {
        case 1: means<1>(p, count, set); break;
        case 2: means<2>(p, count, set); break;
        case 3: means<3>(p, count, set); break;
        default: means<4>(p, count, set); break;
        }
        for (int i = 0; i < 2 * used; ++i)
            mean[2 * first + i] = set[i];
    }
}

void subtract_sse2(float* values, int count, float meanre, float meanim)
{
    subtract(values, count, _mm_setr_ps(meanre, meanim, meanre, meanim));
}

void subdc_many_sse2(float* const* blocks, int nblocks, int count)
{
    constexpr int kSet = 8;
    for (int first = 0; first < nblocks; first += kSet) {
        const int used = nblocks - first < kSet ? nblocks - first : kSet;
        float mean[2 * kSet];
        means_many_sse2(blocks + first, used, count, mean);
        for (int i = 0; i < used; ++i)
            subtract_sse2(blocks[first + i], count, mean[2 * i], mean[2 * i + 1]);
    }
}

void power_sse2(const float* data, int count, float* power)
{
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 lo = _mm_cvtpd_ps(power2(_mm_loadu_ps(data + 2 * k)));
        const __m128 hi = _mm_cvtpd_ps(power2(_mm_loadu_ps(data + 2 * k + 4)));
        _mm_storeu_ps(power + k, _mm_movelh_ps(lo, hi));
    }
    // The last one to three bins the same way, two at a time (the second
    // lane of a last single bin squares zeros and is not stored).
    for (; k < count; k += 2) {
        const __m128 v = k + 2 <= count ? _mm_loadu_ps(data + 2 * k) : element(data, k);
        const __m128 p = _mm_cvtpd_ps(power2(v));
        _mm_store_ss(power + k, p);
        if (k + 1 < count)
            _mm_store_ss(power + k + 1, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    }
}

int peak_sse2(const float* power, int count)
{
    // The scan picks the first bin that holds the largest power, when that
    // is positive: the largest is found first, then its first bin. maxps
    // gives its second operand when the first is a NaN, so NaNs drop out.
    __m128 m0 = _mm_setzero_ps();
    __m128 m1 = _mm_setzero_ps();
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        m0 = _mm_max_ps(_mm_loadu_ps(power + k), m0);
        m1 = _mm_max_ps(_mm_loadu_ps(power + k + 4), m1);
    }
    __m128 m = _mm_max_ps(m0, m1);
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    float best = _mm_cvtss_f32(m);
    for (; k < count; ++k)
        best = power[k] > best ? power[k] : best;
    if (!(best > 0.0f))
        return -1;
    const __m128 b = _mm_set1_ps(best);
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(power + j), b));
        if (hit)
            return j + __builtin_ctz(static_cast<unsigned>(hit));
    }
    for (; j < count; ++j)
        if (power[j] == best)
            return j;
    return -1;
}
