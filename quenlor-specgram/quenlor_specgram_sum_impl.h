// The inner loops of a row's sums (quenlor_specgram_sum.cpp) and their
// schedules: sum8, the rule's first three levels over eight blocks' powers,
// and add_into, one sum of two levels' runs. The plain ones are in
// quenlor_specgram_sum.cpp; quenlor_specgram_sum_avx.cpp and
// quenlor_specgram_sum_avx512.cpp do the same with AVX and AVX-512 (x86-64
// builds with QUENLOR_SIMD=avx) over the loops of quenlor_specgram_sum_simd.h,
// each bin's sums in their own lane, so that every value is the plain loop's
// bit for bit. sg_pieces uses the fastest one the processor runs.
#ifndef QUENLOR_SPECGRAM_SUM_IMPL_H
#define QUENLOR_SPECGRAM_SUM_IMPL_H

#include <cstddef>

#include "cpu.h"

// out[k] = ((p0 + p1) + (p2 + p3)) + ((p4 + p5) + (p6 + p7)) for k < n,
// pj = in[j][k] widened to double.
void sum8_plain(const float* const* in, size_t n, double* out);
void sum8_avx(const float* const* in, size_t n, double* out);
void sum8_avx512(const float* const* in, size_t n, double* out);

// to[k] = to[k] + from[k] for k < n.
void add_into_plain(double* to, const double* from, size_t n);
void add_into_avx(double* to, const double* from, size_t n);
void add_into_avx512(double* to, const double* from, size_t n);

struct sgsum_schedule {
    const char* name;
    void (*sum8)(const float* const* in, size_t n, double* out);
    void (*add_into)(double* to, const double* from, size_t n);
    cpu_needs needs;
};

// The schedules this build carries and this processor runs, the plain one
// first and the one sg_pieces uses last; their number in count.
const sgsum_schedule* sgsum_schedules(int& count);

#endif
