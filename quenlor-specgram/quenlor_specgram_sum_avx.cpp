// The inner loops of a row's sums with AVX, four bins at a time (this file
// is compiled with -mavx and runs only on processors that have it).
#include <immintrin.h>

#include "quenlor_specgram_sum_simd.h"

namespace {

struct v256 {
    static constexpr size_t lanes = 4;
    static __m256d wide(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static __m256d load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, __m256d v) { _mm256_storeu_pd(p, v); }
};

} // namespace

void sum8_avx(const float* const* in, size_t n, double* out)
{
    sum8_simd<v256>(in, n, out);
}

void add_into_avx(double* to, const double* from, size_t n)
{
    add_into_simd<v256>(to, from, n);
}
