// The loop shared by the SIMD schedules of the transform (four1_sse2.cpp,
// four1_avx.cpp). Each of those files supplies its kernels K:
//   K::width                     butterflies done at once (2 or 4);
//   K::twiddled2(bf, ur0, ui0, ur1, ui1)
//                                (tr, ti) of two complex elements bf, the
//                                first with twiddle (ur0, ui0), the second
//                                with (ur1, ui1), rounded to single precision;
//   K::group(a, b, ur, ui)       width butterflies of one group, a and b
//                                pointing at elements k .. k+width-1;
//   K::first_wide(data, nn)      the first stage as far as the kernels go
//                                wider than two groups; returns the element
//                                index reached.
// Every lane does the plain form's double products, its difference or sum as
// a separate instruction with the operands in the same order, and the same
// roundings to single precision, so the results are four1_plain's bit for bit
// (the first stage, whose only twiddle is (1, 0), does them in float lanes,
// which give the same bits: unit_twiddled). Only the order in which
// independent butterflies are done differs.
//
// Everything here has internal linkage: four1_avx.cpp compiles it with AVX,
// and its copy must never stand in for the other one.
#ifndef QUENLOR_FOUR1_SIMD_H
#define QUENLOR_FOUR1_SIMD_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "four1_impl.h"
#include "simd_add.h"

namespace {

// The butterfly on complex elements a and b with twiddle (ur, ui), the
// plain form's inner statements in the two lanes of one register: (ur re,
// ur im) and (ui im, ui re) in double, their difference and sum with the
// written first operands, rounded to single precision, then a - t and
// a + t. (Written as plain statements, the sums' operand order would be the
// compiler's, and with it the NaN where two meet.)
inline void butterfly(float* a, float* b, double ur, double ui)
{
    const __m128d bd = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    const __m128d p = _mm_mul_pd(_mm_set1_pd(ur), bd);                          // ur*re, ur*im
    const __m128d q = _mm_mul_pd(_mm_set1_pd(ui), _mm_shuffle_pd(bd, bd, 1));  // ui*im, ui*re
    const __m128 tf = _mm_cvtpd_ps(_mm_move_sd(add_first(p, q), _mm_sub_pd(p, q)));
    const __m128 af = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm_castps_si128(_mm_sub_ps(af, tf)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a), _mm_castps_si128(add_first(af, tf)));
}

// Two butterflies of one group: a and b each point at elements k and k+1.
template <class K>
inline void butterfly2(float* a, float* b, double ur0, double ui0, double ur1, double ui1)
{
    const __m128 tf = K::twiddled2(_mm_loadu_ps(b), ur0, ui0, ur1, ui1);
    const __m128 af = _mm_loadu_ps(a);
    _mm_storeu_ps(b, _mm_sub_ps(af, tf));
    _mm_storeu_ps(a, add_first(af, tf));
}

// (tr, ti) of complex elements b (re, im, re, im ...) whose twiddle is
// exactly (1, 0), in float lanes: the plain form's tr = 1 re - 0 im and
// ti = 1 im + 0 re. 1 x is x, and 0 x is a zero with x's sign, x's own NaN,
// or for an infinite x the default NaN, exactly and alike in float and in
// double; so each of tr and ti is one sum of two floats, which a float sum
// gives exactly as the double sum rounded to float gives it: the same
// value, the same zero sign, and the same NaN (the first operand's where
// both are one; a NaN's payload survives widening and narrowing
// unchanged). re - 0 im is formed as re + (-0) im, the same sum: (-0) im is
// -(0 im) for every im but a NaN, which both leave as it is.
inline __m128 unit_twiddled(__m128 b)
{
    const __m128 z = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    return add_first(b, _mm_mul_ps(z, _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1))));
}

#ifdef __AVX__
inline __m256 unit_twiddled(__m256 b)
{
    const __m256 z = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    return add_first(b, _mm256_mul_ps(z, _mm256_permute_ps(b, _MM_SHUFFLE(2, 3, 0, 1))));
}
#endif

// The first stage for two groups at once: g points at four complex elements
// a0 b0 a1 b1, both butterflies with the twiddle (1, 0), in float lanes.
// Whole groups are loaded and stored, so the next stage's loads meet whole
// stores.
inline void butterfly2_first(float* g)
{
    const __m128 lo = _mm_loadu_ps(g);
    const __m128 hi = _mm_loadu_ps(g + 4);
    const __m128 af = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 tf = unit_twiddled(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m128 na = add_first(af, tf);
    const __m128 nb = _mm_sub_ps(af, tf);
    _mm_storeu_ps(g, _mm_shuffle_ps(na, nb, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm_storeu_ps(g + 4, _mm_shuffle_ps(na, nb, _MM_SHUFFLE(3, 2, 3, 2)));
}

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
inline void advance(double& ur, double& ui, const stagecoef& c)
{
    const double u0 = ur;
    ur = (ur * c.alpha - ui * c.beta) + ur;
    ui = (ui * c.alpha + u0 * c.beta) + ui;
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

// The next K::width twiddles of the cursor (cr, ci), which moves on by as
// many steps of the recurrence.
template <class K>
inline void take(double* ur, double* ui, double& cr, double& ci, const stagecoef& c)
{
    for (long j = 0; j < K::width; ++j) {
        ur[j] = cr;
        ui[j] = ci;
        advance(cr, ci, c);
    }
}

// The butterflies of twiddles k .. k+K::width-1 in every group of stage h.
template <class K>
inline void butterflies(float* data, long nn, long h, long k, const double* ur, const double* ui)
{
    for (long i = k; i < nn; i += 2 * h)
        K::group(data + 2 * i, data + 2 * (i + h), ur, ui);
}

// Within a stage the butterflies touch disjoint elements, so they may be
// done in any order and several at once, as long as each gets the twiddle
// that the recurrence, stepped from (1, 0), gives for its k. The recurrence
// is one long dependent chain in the last two stages (nn/2 and nn/4 steps),
// so each of them is walked by two cursors at once: one from k = 0, one from
// k = h/2, whose starting value is found by stepping the same recurrence
// h/2 times during the reordering, where the processor has time to spare.
// Every twiddle is still the recurrence's own value; no table is kept.
template <class K>
inline void simd_schedule(float* data, int nn, int sign)
{
    constexpr long width = K::width;
    const bool split = nn >= 64;
    const long last = nn / 2;  // the last stage's h, then the one before it
    const long before = nn / 4;
    stagecoef clast{};
    stagecoef cbefore{};
    double lr = 1.0, li = 0.0;  // cursors for k = h/2 of those two stages
    double br = 1.0, bi = 0.0;
    if (split) {
        clast = stage_coefficients(last, sign);
        cbefore = stage_coefficients(before, sign);
    }
    reorder(data, nn, [&](int j) {
        if (!split)
            return;
        advance(lr, li, clast);  // nn/4 = last/2 steps in all
        if (j < before / 2)
            advance(br, bi, cbefore);
    });

    for (long h = 1; h < nn; h *= 2) {
        if (h == 1 && nn >= 4) {
            // The first stage's only twiddle is the recurrence's start, (1, 0).
            for (long i = K::first_wide(data, nn); i < nn; i += 4)
                butterfly2_first(data + 2 * i);
            continue;
        }
        const bool halves = split && (h == last || h == before);
        const stagecoef c = !halves ? stage_coefficients(h, sign) : h == last ? clast : cbefore;
        double cr = 1.0;
        double ci = 0.0;
        if (halves) {
            double hr = h == last ? lr : br;
            double hi = h == last ? li : bi;
            for (long k = 0; k < h / 2; k += width) {
                double ur[width], ui[width], vr[width], vi[width];
                take<K>(ur, ui, cr, ci, c);
                take<K>(vr, vi, hr, hi, c);
                butterflies<K>(data, nn, h, k, ur, ui);
                butterflies<K>(data, nn, h, k + h / 2, vr, vi);
            }
            continue;
        }
        long k = 0;
        if (h % width == 0) {
            for (; k < h; k += width) {
                double ur[width], ui[width];
                take<K>(ur, ui, cr, ci, c);
                butterflies<K>(data, nn, h, k, ur, ui);
            }
        }
        for (; k + 1 < h; k += 2) {
            const double ur0 = cr, ui0 = ci;
            advance(cr, ci, c);
            const double ur1 = cr, ui1 = ci;
            advance(cr, ci, c);
            for (long i = k; i < nn; i += 2 * h)
                butterfly2<K>(data + 2 * i, data + 2 * (i + h), ur0, ui0, ur1, ui1);
        }
        for (; k < h; ++k) {  // nn = 2: a single butterfly
            for (long i = k; i < nn; i += 2 * h)
                butterfly(data + 2 * i, data + 2 * (i + h), cr, ci);
            advance(cr, ci, c);
        }
    }
}

// Several blocks, stage by stage: every block's reordering and first stage,
// then each later stage for all blocks at once. The recurrence runs once per
// stage, K::width twiddles at a time, one step ahead of the butterflies that
// use them, and each group of twiddles serves the same butterflies in every
// block; each block gets the operations and roundings of the one-block
// schedule, so its results are four1_plain's bit for bit. The kernels of K
// for this loop:
//   K::tw                        K::width twiddles laid out for K::apply;
//   K::twiddles(ur, ui)          those of ur[0..width-1], ui[0..width-1];
//   K::apply(a, b, t)            the group kernel with prepared twiddles;
//   K::narrow(g, t)              for K::width > 2 only: the second stage
//                                (h = 2) on the 8 elements at g, t holding
//                                the twiddles of k = 0, 1, 0, 1.
// Blocks shorter than 8 elements go through the one-block schedule.
template <class K>
inline void simd_many(float* const* blocks, int count, int nn, int sign)
{
    constexpr long width = K::width;
    if (nn < 8) {
        for (int b = 0; b < count; ++b)
            simd_schedule<K>(blocks[b], nn, sign);
        return;
    }
    for (int b = 0; b < count; ++b) {
        float* d = blocks[b];
        reorder(d, nn, [](int) {});
        for (long i = K::first_wide(d, nn); i < nn; i += 4)
            butterfly2_first(d + 2 * i);
    }
    for (long h = 2; h < nn; h *= 2) {
        const stagecoef c = stage_coefficients(h, sign);
        double cr = 1.0;
        double ci = 0.0;
        double ur[width];
        double ui[width];
        if constexpr (width > 2) {
            if (h == 2) {
                const double r0 = cr, i0 = ci;
                advance(cr, ci, c);
                const double r[4] = {r0, cr, r0, cr};
                const double i[4] = {i0, ci, i0, ci};
                const typename K::tw t = K::twiddles(r, i);
                for (int b = 0; b < count; ++b)
                    for (long g = 0; g < nn; g += 8)
                        K::narrow(blocks[b] + 2 * g, t);
                continue;
            }
        }
        take<K>(ur, ui, cr, ci, c);
        typename K::tw next = K::twiddles(ur, ui);
        for (long k = 0; k < h; k += width) {
            const typename K::tw t = next;
            if (k + width < h) {
                take<K>(ur, ui, cr, ci, c);
                next = K::twiddles(ur, ui);
            }
            for (int b = 0; b < count; ++b) {
                float* d = blocks[b];
                for (long i = k; i < nn; i += 2 * h)
                    K::apply(d + 2 * i, d + 2 * (i + h), t);
            }
        }
    }
}

} // namespace

#endif
