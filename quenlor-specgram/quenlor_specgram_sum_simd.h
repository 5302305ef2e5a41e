// The inner loops of a row's sums over a vector of doubles, for
// quenlor_specgram_sum_avx.cpp and quenlor_specgram_sum_avx512.cpp. Each of
// those files supplies its vector V:
//   V::lanes          bins at a time;
//   V::wide(p)        the floats p[0 .. lanes-1] widened to double;
//   V::load(p)        the doubles p[0 .. lanes-1];
//   V::store(p, v)    v into p[0 .. lanes-1].
// Each lane does the plain loop's widenings and sums in its order, each sum
// with its written first operand first (add_first); the last bins go
// through the plain loops.
//
// Everything here has internal linkage: each file compiles it with its own
// instruction set.
#ifndef QUENLOR_SPECGRAM_SUM_SIMD_H
#define QUENLOR_SPECGRAM_SUM_SIMD_H

#include "quenlor_specgram_sum_impl.h"
#include "simd_add.h"

namespace {

template <class V>
void sum8_simd(const float* const* in, size_t n, double* out)
{
    size_t k = 0;
    for (; k + V::lanes <= n; k += V::lanes) {
        const auto ab = add_first(V::wide(in[0] + k), V::wide(in[1] + k));
        const auto cd = add_first(V::wide(in[2] + k), V::wide(in[3] + k));
        const auto ef = add_first(V::wide(in[4] + k), V::wide(in[5] + k));
        const auto gh = add_first(V::wide(in[6] + k), V::wide(in[7] + k));
        V::store(out + k, add_first(add_first(ab, cd), add_first(ef, gh)));
    }
    if (k < n) {
        const float* rest[8];
        for (int j = 0; j < 8; ++j)
            rest[j] = in[j] + k;
        sum8_plain(rest, n - k, out + k);
    }
}

template <class V>
void add_into_simd(double* to, const double* from, size_t n)
{
    size_t k = 0;
    for (; k + V::lanes <= n; k += V::lanes)
        V::store(to + k, add_first(V::load(to + k), V::load(from + k)));
    if (k < n)
        add_into_plain(to + k, from + k, n - k);
}

} // namespace

#endif
