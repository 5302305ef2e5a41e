// The power spectrum four bins at a time, and the removal of the means of
// several blocks at once, with AVX (this file is compiled with -mavx; it
// runs only on processors that have AVX). Must equal blockpath_plain.cpp
// bit for bit: for the power, each bin's two squares in double, their sum
// with the real part's square first, one rounding to single precision; for
// the means, each block's two single-precision running sums in index order.
#include <immintrin.h>

#include "blockpath_impl.h"
#include "simd_add.h"

namespace {

// Complex element k of values as the two low lanes, the others zero.
inline __m128 element(const float* values, int k)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + 2 * k)));
}

// Elements k and k + 1 of block a in the low half, of block c in the high.
inline __m256d pair(const float* a, const float* c, int k)
{
    return _mm256_castps_pd(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a + 2 * k)),
                                                 _mm_loadu_ps(c + 2 * k), 1));
}

// blockpath_sse2.cpp's subtract and means with 256-bit registers, a
// deliberate copy of their shape: each file holds one instruction set, and
// the tests hold both against the plain schedule.
//
// values[2k] -= meanre, values[2k + 1] -= meanim for k < count.
void subtract(float* values, int count, float meanre, float meanim)
{
    const __m256 mean = _mm256_setr_ps(meanre, meanim, meanre, meanim, meanre, meanim, meanre, meanim);
    int k = 0;
#pragma GCC unroll 4
    for (; k + 4 <= count; k += 4)
        _mm256_storeu_ps(values + 2 * k, _mm256_sub_ps(_mm256_loadu_ps(values + 2 * k), mean));
    const __m128 half = _mm256_castps256_ps128(mean);
    if (k + 2 <= count) {
        _mm_storeu_ps(values + 2 * k, _mm_sub_ps(_mm_loadu_ps(values + 2 * k), half));
        k += 2;
    }
    if (k < count) {
        const __m128 v = _mm_sub_ps(element(values, k), half);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(values + 2 * k), _mm_castps_si128(v));
    }
}

// The running sums of the blocks p[0 .. 4G-1], four blocks to a register
// (re im of p[4j], p[4j + 1], p[4j + 2], p[4j + 3]), G registers side by
// side so that their chains of additions overlap; the means go to
// mean[2i], mean[2i + 1] for block p[i].
template <int G>
void means(const float* const* p, int count, float* mean)
{
    __m256 sum[G];
    for (int j = 0; j < G; ++j)
        sum[j] = _mm256_setzero_ps();
    int k = 0;
    for (; k + 2 <= count; k += 2) {
#pragma GCC unroll 4
        for (int j = 0; j < G; ++j) {
            const float* const* q = p + 4 * j;
            const __m256d ac = pair(q[0], q[2], k);
            const __m256d bd = pair(q[1], q[3], k);
            // element k of the four blocks, then element k + 1
            sum[j] = add_first(sum[j], _mm256_castpd_ps(_mm256_unpacklo_pd(ac, bd)));
            sum[j] = add_first(sum[j], _mm256_castpd_ps(_mm256_unpackhi_pd(ac, bd)));
        }
    }
    if (k < count) {
        for (int j = 0; j < G; ++j) {
            const float* const* q = p + 4 * j;
            const __m128 ab = _mm_movelh_ps(element(q[0], k), element(q[1], k));
            const __m128 cd = _mm_movelh_ps(element(q[2], k), element(q[3], k));
            sum[j] = add_first(sum[j], _mm256_insertf128_ps(_mm256_castps128_ps256(ab), cd, 1));
        }
    }
    const __m256 n = _mm256_set1_ps(static_cast<float>(count));
    for (int j = 0; j < G; ++j)
        _mm256_storeu_ps(mean + 8 * j, _mm256_div_ps(sum[j], n));
}

} // namespace

void means_many_avx(const float* const* blocks, int nblocks, int count, float* mean)
{
    // Sixteen blocks at a time; a last shorter set repeats its last block
    // in the lanes it does not fill, whose sums are then not used.
    constexpr int kSet = 16;
    for (int first = 0; first < nblocks; first += kSet) {
        const int used = nblocks - first < kSet ? nblocks - first : kSet;
        const float* p[kSet];
        for (int i = 0; i < kSet; ++i)
            p[i] = blocks[first + (i < used ? i : used - 1)];
        float set[2 * kSet];
        switch ((used + 3) / 4) {
        case 1: means<1>(p, count, set); break;
        case 2: means<2>(p, count, set); break;
        case 3: means<3>(p, count, set); break;
        default: means<4>(p, count, set); break;
        }
        for (int i = 0; i < 2 * used; ++i)
            mean[2 * first + i] = set[i];
    }
}

void subtract_avx(float* values, int count, float meanre, float meanim)
{
    subtract(values, count, meanre, meanim);
}

void subdc_many_avx(float* const* blocks, int nblocks, int count)
{
    constexpr int kSet = 16;
    for (int first = 0; first < nblocks; first += kSet) {
        const int used = nblocks - first < kSet ? nblocks - first : kSet;
        float mean[2 * kSet];
        means_many_avx(blocks + first, used, count, mean);
        for (int i = 0; i < used; ++i)
            subtract(blocks[first + i], count, mean[2 * i], mean[2 * i + 1]);
    }
}

void power_avx(const float* data, int count, float* power)
{
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(data + 2 * k));      // re0 im0 re1 im1
        const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(data + 2 * k + 4));  // re2 im2 re3 im3
        // hadd: re0^2 + im0^2, re2^2 + im2^2, re1^2 + im1^2, re3^2 + im3^2
        const __m128 p = _mm256_cvtpd_ps(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)));
        _mm_storeu_ps(power + k, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // The last one to three bins one at a time: re^2 + im^2, the real
    // part's square first.
    for (; k < count; ++k) {
        const __m128d v = _mm_cvtps_pd(element(data, k));  // re im
        const __m128d sq = _mm_mul_pd(v, v);
        _mm_store_ss(power + k, _mm_cvtpd_ps(add_first(sq, _mm_unpackhi_pd(sq, sq))));
    }
}
