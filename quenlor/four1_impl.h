// The transform's schedules and its stage sines, for four1.cpp and the tests.
//
// four1_plain.cpp holds the defined arithmetic. four1_sse2.cpp and
// four1_avx.cpp hold faster schedules of it, which give its results bit for
// bit, each for one block and for several at once, and four1_avx512.cpp one
// for several blocks; four1.cpp picks one at run time. All of them take nn a
// power of two (every nn <= 1 leaves the data alone) and transform in place.
//
// The transform, of x[m] = data[2m] + i data[2m+1], m = 0 .. nn-1, unscaled:
//     X[k] = sum over m = 0 .. nn-1 of x[m] exp(sign 2 pi i m k / nn),
// so a transform with sign -1 then one with sign +1 gives nn times x.
// The elements are put in bit-reversed order; then each stage h = 1, 2, 4,
// ... < nn joins pairs of transforms of length h, E at i and O at j = i + h
// (k = i mod 2h < h), into one of length 2h:
//     t = w_k O[k],  X[k] = E[k] + t,  X[k + h] = E[k] - t,
// with w_k = exp(i theta k) and theta = 2 pi / (sign 2h) (2 pi the double
// 6.283185307179586, sign 2h an integer), which is sign 2 pi / 2h as sign
// is +1 or -1. t = (tr, ti) is rounded to float, as is every element stored.
//
// The twiddle w_k is not computed afresh: each step multiplies it by
// exp(i theta) = cos theta + i sin theta. With alpha = -2 sin^2(theta/2)
// and beta = sin theta, 1 + alpha = cos theta, so
//     w (1 + alpha + i beta) = w exp(i theta),
// written as w + w (alpha + i beta), in double precision, both parts from
// the old (ur, ui):
//     ur' = (ur alpha - ui beta) + ur,  ui' = (ui alpha + ur beta) + ui.
// alpha = (-2 s) s with s = sin(theta/2), about -theta^2/2, has none of the
// cancellation of cos theta - 1, and the small increment is added to w last,
// so a step loses little. The rounded alpha and beta still leave residues
// (with sign +1, w_1 of stage h = 2 is 2^-52 + i, not i): they are part of
// the results.
#ifndef QUENLOR_FOUR1_IMPL_H
#define QUENLOR_FOUR1_IMPL_H

#include "cpu.h"

// Recurrence coefficients of one stage: with theta = 2 pi / (sign * 2h) and
// s = sin(theta / 2), alpha = (-2 s) s and beta = sin(theta).
struct stagecoef {
    double alpha;
    double beta;
};

// The coefficients of stage h (a power of two). For sign +1 and -1 they are
// computed when (h, sign) is first used and kept for the rest of the run;
// safe to call from several threads at once.
stagecoef stage_coefficients(long h, int sign);

// sin(x) in double-double arithmetic, rounded once to double: correctly
// rounded on the stage angles 2 pi / (+-2^k), k = 1 .. 32, whatever the C
// library. For |x| <= 2^30; a non-finite x gives NaN.
double stage_sine(double x);

void four1_plain(float* data, int nn, int sign);
void four1_sse2(float* data, int nn, int sign);  // QUENLOR_SIMD_SSE2 (QUENLOR_SIMD=sse2 or avx)
void four1_avx(float* data, int nn, int sign);   // QUENLOR_SIMD_AVX, processors with AVX

// The same for count blocks, which must not overlap: each block gets the
// results of the single-block schedule bit for bit. four1_many_plain calls
// four1_plain on each block in turn; the SIMD ones do each stage for all
// blocks at once, every twiddle computed by the recurrence once for all.
void four1_many_plain(float* const* blocks, int count, int nn, int sign);
void four1_many_sse2(float* const* blocks, int count, int nn, int sign);
void four1_many_avx(float* const* blocks, int count, int nn, int sign);
void four1_many_avx512(float* const* blocks, int count, int nn, int sign);  // QUENLOR_SIMD_AVX512

// The per-block step around the transform of count blocks, nn > 1 a power
// of two: from each block its given means subtracted (means[2i] from the
// real parts of block i, means[2i + 1] from the imaginary ones, as
// subtract_plain does), the transform, and the power of each element into
// power[i] (nn floats, as power_plain forms it). Bit for bit what those
// three give one after another; four1_spectra_plain is that, block by
// block, and the SIMD schedules do the three steps over the blocks with
// their own routines or, with AVX-512, in the transform's passes over the
// data.
void four1_spectra_plain(float* const* blocks, int count, int nn, int sign, const float* means,
                         float* const* power);
void four1_spectra_sse2(float* const* blocks, int count, int nn, int sign, const float* means,
                        float* const* power);
void four1_spectra_avx(float* const* blocks, int count, int nn, int sign, const float* means,
                       float* const* power);
void four1_spectra_avx512(float* const* blocks, int count, int nn, int sign, const float* means,
                          float* const* power);

struct four1_schedule {
    const char* name;
    void (*run)(float* data, int nn, int sign);
    void (*many)(float* const* blocks, int count, int nn, int sign);
    void (*spectra)(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power);
    cpu_needs needs;
};

// four1_spectra_* with the schedule four1 uses (nn > 1 a power of two,
// count >= 0).
void four1_spectra(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power);

// The schedules this build carries and this processor runs, the plain one
// first and the one four1 uses last; their number in count.
const four1_schedule* four1_schedules(int& count);

#endif
