// The inner loops of a row's sums with AVX-512, eight bins at a time (this
// file is compiled with -mavx512f and runs only on processors that have
// it). Each lane does the plain loop's widenings and sums in its order.
//
// GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined value, which its own -Wmaybe-uninitialized then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "quenlor_specgram_sum_impl.h"
#include "simd_add.h"

namespace {

inline __m512d wide(const float* p, size_t k)
{
    return _mm512_cvtps_pd(_mm256_loadu_ps(p + k));
}

} // namespace

void sum8_avx512(const float* const* in, size_t n, double* out)
{
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m512d ab = add_first(wide(in[0], k), wide(in[1], k));
        const __m512d cd = add_first(wide(in[2], k), wide(in[3], k));
        const __m512d ef = add_first(wide(in[4], k), wide(in[5], k));
        const __m512d gh = add_first(wide(in[6], k), wide(in[7], k));
        _mm512_storeu_pd(out + k, add_first(add_first(ab, cd), add_first(ef, gh)));
    }
    if (k < n) {
        const float* rest[8];
        for (int j = 0; j < 8; ++j)
            rest[j] = in[j] + k;
        sum8_plain(rest, n - k, out + k);
    }
}

void add_into_avx512(double* to, const double* from, size_t n)
{
    size_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm512_storeu_pd(to + k, add_first(_mm512_loadu_pd(to + k), _mm512_loadu_pd(from + k)));
    if (k < n)
        add_into_plain(to + k, from + k, n - k);
}
