// The inner loops of a row's sums with AVX-512, eight bins at a time (this
// file is compiled with -mavx512f and runs only on processors that have
// it).
//
// GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined value, which its own -Wmaybe-uninitialized (-Wuninitialized
// without optimisation) then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "quenlor_specgram_sum_simd.h"

namespace {

struct v512 {
    static constexpr size_t lanes = 8;
    static __m512d wide(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
    static __m512d load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, __m512d v) { _mm512_storeu_pd(p, v); }
};

} // namespace

void sum8_avx512(const float* const* in, size_t n, double* out)
{
    sum8_simd<v512>(in, n, out);
}

void add_into_avx512(double* to, const double* from, size_t n)
{
    add_into_simd<v512>(to, from, n);
}
