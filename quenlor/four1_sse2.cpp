// The transform two butterflies at a time with SSE2, which every x86-64
// processor has. Must equal four1_plain bit for bit.
#include "four1_simd.h"

namespace {

struct sse2 {
    static constexpr long width = 2;

    // (tr, ti) of one complex element bd (re, im) in double precision.
    static __m128 twiddled1(__m128d bd, double ur, double ui)
    {
        const __m128d p = _mm_mul_pd(_mm_set1_pd(ur), bd);                          // ur*re, ur*im
        const __m128d q = _mm_mul_pd(_mm_set1_pd(ui), _mm_shuffle_pd(bd, bd, 1));  // ui*im, ui*re
        return _mm_cvtpd_ps(_mm_move_sd(_mm_add_pd(p, q), _mm_sub_pd(p, q)));
    }

    static __m128 twiddled2(__m128 bf, double ur0, double ui0, double ur1, double ui1)
    {
        const __m128 t0 = twiddled1(_mm_cvtps_pd(bf), ur0, ui0);
        const __m128 t1 = twiddled1(_mm_cvtps_pd(_mm_movehl_ps(bf, bf)), ur1, ui1);
        return _mm_movelh_ps(t0, t1);
    }

    static void group(float* a, float* b, const double* ur, const double* ui)
    {
        butterfly2<sse2>(a, b, ur[0], ui[0], ur[1], ui[1]);
    }

    static long first_wide(float*, long) { return 0; }
};

} // namespace

void four1_sse2(float* data, int nn, int sign)
{
    simd_schedule<sse2>(data, nn, sign);
}
