// The transform's arithmetic, shared by the baseline build of four1.cpp and
// by four1_avx.cpp, which compiles the same code for processors with AVX.
// Everything here has internal linkage, so each object keeps its own copy.
//
// The twiddle factors come from a double-precision recurrence, never from a
// table; the butterfly temporaries and every stored element are rounded to
// single precision. The printed spectra depend on exactly these rounding
// points, so the arithmetic must not be reformulated: only the order in
// which independent butterflies are done may change.
#ifndef QUENLOR_FOUR1_CORE_H
#define QUENLOR_FOUR1_CORE_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "quenlor.h"

#if defined(__SSE2__) && !defined(QUENLOR_SCALAR_FFT)
#include <immintrin.h>
#define QUENLOR_SIMD_FFT 1
#else
#define QUENLOR_SIMD_FFT 0
#endif

namespace {

// The butterfly on complex elements a and b with twiddle (ur, ui):
//   tr = ur*re[b] - ui*im[b], ti = ur*im[b] + ui*re[b]  (double, then float)
//   b = a - t, a = a + t                                 (float)
inline void butterfly(float* a, float* b, double ur, double ui)
{
    const float tr = static_cast<float>(ur * b[0] - ui * b[1]);
    const float ti = static_cast<float>(ur * b[1] + ui * b[0]);
    b[0] = a[0] - tr;
    b[1] = a[1] - ti;
    a[0] = a[0] + tr;
    a[1] = a[1] + ti;
}

#if QUENLOR_SIMD_FFT
// The same butterfly for two twiddles at once: af and bf hold two complex
// elements each (re0 im0 re1 im1), a pair of butterflies' a and b sides;
// lane pair 0 uses (ur0, ui0), lane pair 1 (ur1, ui1). Every lane does the
// scalar form's double products, its difference or sum as a separate
// instruction with the operands in the same order, and the same roundings
// to single precision, so the results are bit for bit the scalar ones.
#if defined(__AVX__)
inline __m128 twiddled2(__m128 bf, double ur0, double ui0, double ur1, double ui1)
{
    const __m256d bd = _mm256_cvtps_pd(bf);                // re0 im0 re1 im1
    const __m256d bs = _mm256_permute_pd(bd, 0x5);         // im0 re0 im1 re1
    const __m256d p = _mm256_mul_pd(_mm256_set_pd(ur1, ur1, ur0, ur0), bd);
    const __m256d q = _mm256_mul_pd(_mm256_set_pd(ui1, ui1, ui0, ui0), bs);
    return _mm256_cvtpd_ps(_mm256_blend_pd(_mm256_add_pd(p, q), _mm256_sub_pd(p, q), 0x5));
}
#else
inline __m128 twiddled1(__m128d bd, double ur, double ui)
{
    const __m128d p = _mm_mul_pd(_mm_set1_pd(ur), bd);                          // ur*re, ur*im
    const __m128d q = _mm_mul_pd(_mm_set1_pd(ui), _mm_shuffle_pd(bd, bd, 1));  // ui*im, ui*re
    return _mm_cvtpd_ps(_mm_move_sd(_mm_add_pd(p, q), _mm_sub_pd(p, q)));
}

inline __m128 twiddled2(__m128 bf, double ur0, double ui0, double ur1, double ui1)
{
    const __m128 t0 = twiddled1(_mm_cvtps_pd(bf), ur0, ui0);
    const __m128 t1 = twiddled1(_mm_cvtps_pd(_mm_movehl_ps(bf, bf)), ur1, ui1);
    return _mm_movelh_ps(t0, t1);
}
#endif

// Two butterflies of one group: a and b each point at elements k and k+1.
inline void butterfly2(float* a, float* b, double ur0, double ui0, double ur1, double ui1)
{
    const __m128 tf = twiddled2(_mm_loadu_ps(b), ur0, ui0, ur1, ui1);
    const __m128 af = _mm_loadu_ps(a);
    _mm_storeu_ps(b, _mm_sub_ps(af, tf));
    _mm_storeu_ps(a, _mm_add_ps(af, tf));
}

// The first stage for two groups at once: g points at four complex elements
// a0 b0 a1 b1, both butterflies with the twiddle (1, 0). Whole groups are
// loaded and stored, so the next stage's loads meet whole stores.
inline void butterfly2_first(float* g)
{
    const __m128 lo = _mm_loadu_ps(g);
    const __m128 hi = _mm_loadu_ps(g + 4);
    const __m128 af = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 tf = twiddled2(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 3, 2)), 1.0, 0.0, 1.0, 0.0);
    const __m128 na = _mm_add_ps(af, tf);
    const __m128 nb = _mm_sub_ps(af, tf);
    _mm_storeu_ps(g, _mm_shuffle_ps(na, nb, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm_storeu_ps(g + 4, _mm_shuffle_ps(na, nb, _MM_SHUFFLE(3, 2, 3, 2)));
}
#endif

// Swaps complex elements m and r.
inline void swap_elements(float* data, int m, int r)
{
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, data + 2 * m, sizeof x);
    std::memcpy(&y, data + 2 * r, sizeof y);
    std::memcpy(data + 2 * m, &y, sizeof y);
    std::memcpy(data + 2 * r, &x, sizeof x);
}

// One step of the twiddle recurrence.
inline void advance(double& ur, double& ui, double alpha, double beta)
{
    const double u0 = ur;
    ur = (ur * alpha - ui * beta) + ur;
    ui = (ui * alpha + u0 * beta) + ui;
}

// Reorders and transforms nn complex values in place; nn is a power of two
// (or at most 1), sign the exponent's sign.
inline void four1_core(float* data, int nn, int sign)
{
    // Bit-reversal reordering. With half = nn/2, for every even m < half
    // whose reversal is r (itself below half): m+1 pairs with r+half, and
    // when r > m, m pairs with r and m+half+1 with r+half+1; no other
    // element moves. r steps through the reversals of m = 0, 2, 4, ...
    // without a loop: going from q = m/2 to q+1 flips the low ctz(q+1)+1
    // bits of q, which are the top ones of r.
    if (nn >= 4) {
        const int half = nn / 2;
        for (int m = 0, r = 0; m < half; m += 2) {
            swap_elements(data, m + 1, r + half);
            if (r > m) {
                swap_elements(data, m, r);
                swap_elements(data, m + half + 1, r + half + 1);
            }
            const int flips = __builtin_ctz(static_cast<unsigned>(m / 2 + 1)) + 1;
            r ^= half - (half >> flips);
        }
    }

    for (long h = 1; h < nn; h *= 2) {
        const double theta = kTwoPi / static_cast<double>(sign * 2 * h);
        const double s = std::sin(theta / 2.0);
        const double alpha = (-2.0 * s) * s;
        const double beta = std::sin(theta);
        double ur = 1.0;
        double ui = 0.0;
        long k = 0;
#if QUENLOR_SIMD_FFT
        if (h == 1 && nn >= 4) {
            for (long i = 0; i < nn; i += 4)
                butterfly2_first(data + 2 * i);
            continue;
        }
        // Twiddles k and k+1 are taken in turn from the recurrence, as the
        // scalar loop takes them; within a stage the butterflies touch
        // disjoint elements, so doing two at once changes no result.
        for (; k + 1 < h; k += 2) {
            const double ur0 = ur;
            const double ui0 = ui;
            advance(ur, ui, alpha, beta);
            const double ur1 = ur;
            const double ui1 = ui;
            advance(ur, ui, alpha, beta);
            for (long i = k; i < nn; i += 2 * h)
                butterfly2(data + 2 * i, data + 2 * (i + h), ur0, ui0, ur1, ui1);
        }
#endif
        for (; k < h; ++k) {
            for (long i = k; i < nn; i += 2 * h)
                butterfly(data + 2 * i, data + 2 * (i + h), ur, ui);
            advance(ur, ui, alpha, beta);
        }
    }
}

} // namespace

#endif
