// Schedules of the per-block arithmetic around the transform: the removal
// of the two means, the power spectrum and the peak search.
//
// blockpath_plain.cpp holds the defined arithmetic, which the build without
// SIMD runs; blockpath_sse2.cpp does the same with SSE2 (every x86-64
// processor), and blockpath_avx.cpp the power spectrum and the removal of the
// means of several blocks with AVX, giving its results bit for bit.
// blockpath.cpp holds the table of schedules: subdc, subdc_many, do_power and
// dopeak's peak search call the fastest one this build carries and the
// processor runs; the tests hold each against the plain one.
#ifndef QUENLOR_BLOCKPATH_IMPL_H
#define QUENLOR_BLOCKPATH_IMPL_H

#include "cpu.h"

// count > 0: subtracts from the real parts the mean of the real parts, and
// from the imaginary parts that of the imaginary parts; each mean is the
// single-precision running sum in index order over count, in single precision.
void subdc_plain(float* values, int count);
void subdc_sse2(float* values, int count);  // QUENLOR_SIMD_SSE2 (QUENLOR_SIMD=sse2 or avx)

// The two halves of subdc_plain: the means (mean[0] of the real parts,
// mean[1] of the imaginary ones, as subdc_plain forms them), and the
// subtraction of given means, values[2k] - meanre and values[2k + 1] -
// meanim, each rounded to single precision.
void means_plain(const float* values, int count, float* mean);
void subtract_plain(float* values, int count, float meanre, float meanim);
void subtract_sse2(float* values, int count, float meanre, float meanim);
void subtract_avx(float* values, int count, float meanre, float meanim);

// The same for nblocks blocks of count complex values each (nblocks > 0,
// count > 0), which must not overlap: each block gets subdc_plain's results
// bit for bit. The SIMD forms keep the running sums of several blocks in
// separate lanes, each lane adding its block's values in index order.
void subdc_many_plain(float* const* blocks, int nblocks, int count);
void subdc_many_sse2(float* const* blocks, int nblocks, int count);
void subdc_many_avx(float* const* blocks, int nblocks, int count);  // QUENLOR_SIMD_AVX, processors with AVX

// The means alone of nblocks blocks, as subdc_many forms them: mean[2i] and
// mean[2i + 1] for block i, each means_plain's bit for bit.
void means_many_plain(const float* const* blocks, int nblocks, int count, float* mean);
void means_many_sse2(const float* const* blocks, int nblocks, int count, float* mean);
void means_many_avx(const float* const* blocks, int nblocks, int count, float* mean);

// power[k] = re[k]^2 + im[k]^2, formed in double and rounded to single.
void power_plain(const float* data, int count, float* power);
void power_sse2(const float* data, int count, float* power);
void power_avx(const float* data, int count, float* power);  // QUENLOR_SIMD_AVX, processors with AVX

// The bin that a scan in index order picks when it takes every power
// strictly greater than the best so far, the best starting at 0 (a NaN is
// never greater, ties keep the lower bin); -1 when no bin has positive power.
int peak_plain(const float* power, int count);
int peak_sse2(const float* power, int count);

// One schedule of the whole per-block path.
struct blockpath_schedule {
    const char* name;
    void (*subdc)(float* values, int count);
    void (*subdc_many)(float* const* blocks, int nblocks, int count);
    void (*means_many)(const float* const* blocks, int nblocks, int count, float* mean);
    void (*subtract)(float* values, int count, float meanre, float meanim);
    void (*power)(const float* data, int count, float* power);
    int (*peak)(const float* power, int count);
    cpu_needs needs;
};

// The schedules this build carries and this processor runs, the plain one
// first and the one subdc, subdc_many, do_power and peak_bin use last;
// their number in count.
const blockpath_schedule* blockpath_schedules(int& count);

// The peak search of dopeak (peak_plain's result) with that schedule.
int peak_bin(const float* power, int count);

// The means of nblocks > 0 blocks of count > 0 complex values (mean[2i],
// mean[2i + 1] for block i, as subdc forms them), and the subtraction of
// given means, with that schedule: together, subdc_many.
void dc_means(const float* const* blocks, int nblocks, int count, float* mean);
void dc_subtract(float* values, int count, float meanre, float meanim);

#endif
