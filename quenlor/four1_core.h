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

#if defined(__AVX__)
// The first stage for four groups at once: g points at eight complex
// elements a0 b0 a1 b1 a2 b2 a3 b3, every butterfly with the twiddle (1, 0).
inline void butterfly4_first(float* g)
{
    const __m256 lo = _mm256_loadu_ps(g);      // a0 b0 | a1 b1
    const __m256 hi = _mm256_loadu_ps(g + 8);  // a2 b2 | a3 b3
    const __m256 af = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 1, 0));  // a0 a2 | a1 a3
    const __m256 bf = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 3, 2));  // b0 b2 | b1 b3
    const __m128 t0 = twiddled2(_mm256_castps256_ps128(bf), 1.0, 0.0, 1.0, 0.0);
    const __m128 t1 = twiddled2(_mm256_extractf128_ps(bf, 1), 1.0, 0.0, 1.0, 0.0);
    const __m256 tf = _mm256_insertf128_ps(_mm256_castps128_ps256(t0), t1, 1);
    const __m256 na = _mm256_add_ps(af, tf);
    const __m256 nb = _mm256_sub_ps(af, tf);
    _mm256_storeu_ps(g, _mm256_shuffle_ps(na, nb, _MM_SHUFFLE(1, 0, 1, 0)));      // a0 b0 | a1 b1
    _mm256_storeu_ps(g + 8, _mm256_shuffle_ps(na, nb, _MM_SHUFFLE(3, 2, 3, 2)));  // a2 b2 | a3 b3
}

// Four butterflies of one group: a and b each point at elements k .. k+3,
// with twiddles (ur0, ui0) .. (ur3, ui3).
inline void butterfly4(float* a, float* b, double ur0, double ui0, double ur1, double ui1, double ur2,
                       double ui2, double ur3, double ui3)
{
    const __m256 bf = _mm256_loadu_ps(b);
    const __m128 t01 = twiddled2(_mm256_castps256_ps128(bf), ur0, ui0, ur1, ui1);
    const __m128 t23 = twiddled2(_mm256_extractf128_ps(bf, 1), ur2, ui2, ur3, ui3);
    const __m256 tf = _mm256_insertf128_ps(_mm256_castps128_ps256(t01), t23, 1);
    const __m256 af = _mm256_loadu_ps(a);
    _mm256_storeu_ps(b, _mm256_sub_ps(af, tf));
    _mm256_storeu_ps(a, _mm256_add_ps(af, tf));
}
#endif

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

// Recurrence coefficients of stage h: two sines, as the transform defines.
struct stagecoef {
    double alpha;
    double beta;
};

inline stagecoef coefficients(long h, int sign)
{
    const double theta = kTwoPi / static_cast<double>(sign * 2 * h);
    const double s = std::sin(theta / 2.0);
    return stagecoef{(-2.0 * s) * s, std::sin(theta)};
}

// Bit-reversal reordering. With half = nn/2, for every even m < half whose
// reversal is r (itself below half): m+1 pairs with r+half, and when r > m,
// m pairs with r and m+half+1 with r+half+1; no other element moves. r steps
// through the reversals of m = 0, 2, 4, ... without a loop: going from
// q = m/2 to q+1 flips the low ctz(q+1)+1 bits of q, which are the top ones
// of r. The loop runs nn/4 times; step(j) is called on each pass j, so that
// independent arithmetic can run in the shadow of the moves.
template <class Step>
inline void reorder(float* data, int nn, Step step)
{
    if (nn < 4)
        return;
    const int half = nn / 2;
    for (int m = 0, r = 0; m < half; m += 2) {
        swap_elements(data, m + 1, r + half);
        if (r > m) {
            swap_elements(data, m, r);
            swap_elements(data, m + half + 1, r + half + 1);
        }
        step(m / 2);
        const int flips = __builtin_ctz(static_cast<unsigned>(m / 2 + 1)) + 1;
        r ^= half - (half >> flips);
    }
}

#if QUENLOR_SIMD_FFT
#if defined(__AVX__)
constexpr long kWidth = 4;  // butterflies done at once
#else
constexpr long kWidth = 2;
#endif

// The next kWidth twiddles of the cursor (cr, ci), which moves on by as many
// steps of the recurrence.
inline void take(double* ur, double* ui, double& cr, double& ci, const stagecoef& c)
{
    for (long j = 0; j < kWidth; ++j) {
        ur[j] = cr;
        ui[j] = ci;
        advance(cr, ci, c.alpha, c.beta);
    }
}

// The butterflies of twiddles k .. k+kWidth-1 in every group of stage h.
inline void butterflies(float* data, long nn, long h, long k, const double* ur, const double* ui)
{
    for (long i = k; i < nn; i += 2 * h)
#if defined(__AVX__)
        butterfly4(data + 2 * i, data + 2 * (i + h), ur[0], ui[0], ur[1], ui[1], ur[2], ui[2], ur[3], ui[3]);
#else
        butterfly2(data + 2 * i, data + 2 * (i + h), ur[0], ui[0], ur[1], ui[1]);
#endif
}

// Reorders and transforms nn complex values in place; nn is a power of two
// (or at most 1), sign the exponent's sign.
//
// Within a stage the butterflies touch disjoint elements, so they may be
// done in any order and several at once, as long as each gets the twiddle
// that the recurrence, stepped from (1, 0), gives for its k. The recurrence
// is one long dependent chain in the last two stages (nn/2 and nn/4 steps),
// so each of them is walked by two cursors at once: one from k = 0, one from
// k = h/2, whose starting value is found by stepping the same recurrence
// h/2 times during the reordering, where the processor has time to spare.
// Every twiddle is still the recurrence's own value; no table is kept.
inline void four1_core(float* data, int nn, int sign)
{
    const bool split = nn >= 64;
    const long last = nn / 2;  // the last stage's h, then the one before it
    const long before = nn / 4;
    stagecoef clast{};
    stagecoef cbefore{};
    double lr = 1.0, li = 0.0;  // cursors for k = h/2 of those two stages
    double br = 1.0, bi = 0.0;
    if (split) {
        clast = coefficients(last, sign);
        cbefore = coefficients(before, sign);
    }
    reorder(data, nn, [&](int j) {
        if (!split)
            return;
        advance(lr, li, clast.alpha, clast.beta);  // nn/4 = last/2 steps in all
        if (j < before / 2)
            advance(br, bi, cbefore.alpha, cbefore.beta);
    });

    for (long h = 1; h < nn; h *= 2) {
        if (h == 1 && nn >= 4) {
            // The first stage's only twiddle is the recurrence's start, (1, 0).
            long i = 0;
#if defined(__AVX__)
            for (; i + 8 <= nn; i += 8)
                butterfly4_first(data + 2 * i);
#endif
            for (; i < nn; i += 4)
                butterfly2_first(data + 2 * i);
            continue;
        }
        const bool halves = split && (h == last || h == before);
        const stagecoef c = !halves ? coefficients(h, sign) : h == last ? clast : cbefore;
        double cr = 1.0;
        double ci = 0.0;
        if (halves) {
            double hr = h == last ? lr : br;
            double hi = h == last ? li : bi;
            for (long k = 0; k < h / 2; k += kWidth) {
                double ur[kWidth], ui[kWidth], vr[kWidth], vi[kWidth];
                take(ur, ui, cr, ci, c);
                take(vr, vi, hr, hi, c);
                butterflies(data, nn, h, k, ur, ui);
                butterflies(data, nn, h, k + h / 2, vr, vi);
            }
            continue;
        }
        long k = 0;
        if (h % kWidth == 0) {
            for (; k < h; k += kWidth) {
                double ur[kWidth], ui[kWidth];
                take(ur, ui, cr, ci, c);
                butterflies(data, nn, h, k, ur, ui);
            }
        }
        for (; k + 1 < h; k += 2) {
            const double ur0 = cr, ui0 = ci;
            advance(cr, ci, c.alpha, c.beta);
            const double ur1 = cr, ui1 = ci;
            advance(cr, ci, c.alpha, c.beta);
            for (long i = k; i < nn; i += 2 * h)
                butterfly2(data + 2 * i, data + 2 * (i + h), ur0, ui0, ur1, ui1);
        }
        for (; k < h; ++k) {  // nn = 2: a single butterfly
            for (long i = k; i < nn; i += 2 * h)
                butterfly(data + 2 * i, data + 2 * (i + h), cr, ci);
            advance(cr, ci, c.alpha, c.beta);
        }
    }
}
#else
// Reorders and transforms nn complex values in place; nn is a power of two
// (or at most 1), sign the exponent's sign. The plain schedule: stage by
// stage, twiddle by twiddle, group by group.
inline void four1_core(float* data, int nn, int sign)
{
    reorder(data, nn, [](int) {});
    for (long h = 1; h < nn; h *= 2) {
        const stagecoef c = coefficients(h, sign);
        double ur = 1.0;
        double ui = 0.0;
        for (long k = 0; k < h; ++k) {
            for (long i = k; i < nn; i += 2 * h)
                butterfly(data + 2 * i, data + 2 * (i + h), ur, ui);
            advance(ur, ui, c.alpha, c.beta);
        }
    }
}
#endif

} // namespace

#endif
