// The transform two butterflies at a time with SSE2, which every x86-64
// processor has. Must equal four1_plain bit for bit.
#include "four1_simd.h"

namespace {

struct sse2 {
    static constexpr long width = 2;

    // (tr, ti) of one complex element bd (re, im) in double precision, r
    // and i holding ur and ui twice.
    static __m128 product1(__m128d bd, __m128d r, __m128d i)
    {
        const __m128d p = _mm_mul_pd(r, bd);                          // ur*re, ur*im
        const __m128d q = _mm_mul_pd(i, _mm_shuffle_pd(bd, bd, 1));  // ui*im, ui*re
        return _mm_cvtpd_ps(_mm_move_sd(add_first(p, q), _mm_sub_pd(p, q)));
    }

    static __m128 twiddled1(__m128d bd, double ur, double ui)
    {
        return product1(bd, _mm_set1_pd(ur), _mm_set1_pd(ui));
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

    // Two twiddles for simd_many: (ur, ur) and (ui, ui) for each.
    struct tw {
        __m128d r0, i0, r1, i1;
    };

    static tw twiddles(const double* ur, const double* ui)
    {
        return {_mm_set1_pd(ur[0]), _mm_set1_pd(ui[0]), _mm_set1_pd(ur[1]), _mm_set1_pd(ui[1])};
    }

    static void apply(float* a, float* b, const tw& t)
    {
        const __m128 bf = _mm_loadu_ps(b);
        const __m128 t0 = product1(_mm_cvtps_pd(bf), t.r0, t.i0);
        const __m128 t1 = product1(_mm_cvtps_pd(_mm_movehl_ps(bf, bf)), t.r1, t.i1);
        const __m128 tf = _mm_movelh_ps(t0, t1);
        const __m128 af = _mm_loadu_ps(a);
        _mm_storeu_ps(b, _mm_sub_ps(af, tf));
        _mm_storeu_ps(a, add_first(af, tf));
    }
};

} // namespace

void four1_sse2(float* data, int nn, int sign)
{
    simd_schedule<sse2>(data, nn, sign);
}

void four1_many_sse2(float* const* blocks, int count, int nn, int sign)
{
    simd_many<sse2>(blocks, count, nn, sign);
}
