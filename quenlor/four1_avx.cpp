// The transform four butterflies at a time with AVX (this file is compiled
// with -mavx; four1 calls it only on processors that have AVX). Must equal
// four1_plain bit for bit.
#include "four1_simd.h"

namespace {

struct avx {
    static constexpr long width = 4;

    // (tr, ti) of two complex elements bf (re0 im0 re1 im1), all four lanes
    // in one 256-bit double-precision register; r holds (ur0 ur0 ur1 ur1),
    // i (ui0 ui0 ui1 ui1). One addsub forms ur*re - ui*im in the even lanes
    // and ur*im + ui*re in the odd ones, each with the plain form's operand
    // order, which no compiler may swap (it could in a plain sum): where
    // both products are NaN, the result is the first one.
    static __m128 product2(__m128 bf, __m256d r, __m256d i)
    {
        const __m256d bd = _mm256_cvtps_pd(bf);         // re0 im0 re1 im1
        const __m256d bs = _mm256_permute_pd(bd, 0x5);  // im0 re0 im1 re1
        return _mm256_cvtpd_ps(_mm256_addsub_pd(_mm256_mul_pd(r, bd), _mm256_mul_pd(i, bs)));
    }

    static __m128 twiddled2(__m128 bf, double ur0, double ui0, double ur1, double ui1)
    {
        return product2(bf, _mm256_set_pd(ur1, ur1, ur0, ur0), _mm256_set_pd(ui1, ui1, ui0, ui0));
    }

    // Four butterflies of one group: a and b each point at elements k .. k+3.
    static void group(float* a, float* b, const double* ur, const double* ui)
    {
        const __m256 bf = _mm256_loadu_ps(b);
        const __m128 t01 = twiddled2(_mm256_castps256_ps128(bf), ur[0], ui[0], ur[1], ui[1]);
        const __m128 t23 = twiddled2(_mm256_extractf128_ps(bf, 1), ur[2], ui[2], ur[3], ui[3]);
        const __m256 tf = _mm256_insertf128_ps(_mm256_castps128_ps256(t01), t23, 1);
        const __m256 af = _mm256_loadu_ps(a);
        _mm256_storeu_ps(b, _mm256_sub_ps(af, tf));
        _mm256_storeu_ps(a, add_first(af, tf));
    }

    // The first stage for four groups at once: g points at eight complex
    // elements a0 b0 a1 b1 a2 b2 a3 b3, every butterfly with the twiddle
    // (1, 0), in float lanes.
    static void first4(float* g)
    {
        const __m256 lo = _mm256_loadu_ps(g);      // a0 b0 | a1 b1
        const __m256 hi = _mm256_loadu_ps(g + 8);  // a2 b2 | a3 b3
        const __m256 af = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 1, 0));  // a0 a2 | a1 a3
        const __m256 tf = unit_twiddled(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 3, 2)));  // b0 b2 | b1 b3
        const __m256 na = add_first(af, tf);
        const __m256 nb = _mm256_sub_ps(af, tf);
        _mm256_storeu_ps(g, _mm256_shuffle_ps(na, nb, _MM_SHUFFLE(1, 0, 1, 0)));      // a0 b0 | a1 b1
        _mm256_storeu_ps(g + 8, _mm256_shuffle_ps(na, nb, _MM_SHUFFLE(3, 2, 3, 2)));  // a2 b2 | a3 b3
    }

    static long first_wide(float* data, long nn)
    {
        long i = 0;
        for (; i + 8 <= nn; i += 8)
            first4(data + 2 * i);
        return i;
    }

    // Four twiddles for simd_many, laid out for product2.
    struct tw {
        __m256d r01, i01, r23, i23;
    };

    static tw twiddles(const double* ur, const double* ui)
    {
        return {_mm256_set_pd(ur[1], ur[1], ur[0], ur[0]), _mm256_set_pd(ui[1], ui[1], ui[0], ui[0]),
                _mm256_set_pd(ur[3], ur[3], ur[2], ur[2]), _mm256_set_pd(ui[3], ui[3], ui[2], ui[2])};
    }

    static __m256 product4(__m256 bf, const tw& t)
    {
        const __m128 t01 = product2(_mm256_castps256_ps128(bf), t.r01, t.i01);
        const __m128 t23 = product2(_mm256_extractf128_ps(bf, 1), t.r23, t.i23);
        return _mm256_insertf128_ps(_mm256_castps128_ps256(t01), t23, 1);
    }

    static void apply(float* a, float* b, const tw& t)
    {
        const __m256 tf = product4(_mm256_loadu_ps(b), t);
        const __m256 af = _mm256_loadu_ps(a);
        _mm256_storeu_ps(b, _mm256_sub_ps(af, tf));
        _mm256_storeu_ps(a, add_first(af, tf));
    }

    // The second stage on two groups: g holds a0 a1 b0 b1 a2 a3 b2 b3.
    static void narrow(float* g, const tw& t)
    {
        const __m256 lo = _mm256_loadu_ps(g);
        const __m256 hi = _mm256_loadu_ps(g + 8);
        const __m256 af = _mm256_permute2f128_ps(lo, hi, 0x20);  // a0 a1 | a2 a3
        const __m256 tf = product4(_mm256_permute2f128_ps(lo, hi, 0x31), t);
        const __m256 na = add_first(af, tf);
        const __m256 nb = _mm256_sub_ps(af, tf);
        _mm256_storeu_ps(g, _mm256_permute2f128_ps(na, nb, 0x20));      // a0 a1 | b0 b1
        _mm256_storeu_ps(g + 8, _mm256_permute2f128_ps(na, nb, 0x31));  // a2 a3 | b2 b3
    }
};

} // namespace

void four1_avx(float* data, int nn, int sign)
{
    simd_schedule<avx>(data, nn, sign);
}

void four1_many_avx(float* const* blocks, int count, int nn, int sign)
{
    simd_many<avx>(blocks, count, nn, sign);
}
