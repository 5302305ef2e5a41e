// The power spectrum four bins at a time with AVX (this file is compiled
// with -mavx; it runs only on processors that have AVX). Must equal
// power_plain bit for bit: each bin's two squares in double, their sum with
// the real part's square first, one rounding to single precision.
#include <immintrin.h>

#include "blockpath_impl.h"

void power_avx(const float* data, int count, float* power)
{
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(data + 2 * k));      // re0 im0 re1 im1
        const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(data + 2 * k + 4));  // re2 im2 re3 im3
        // hadd: re0^2 + im0^2, re2^2 + im2^2, re1^2 + im1^2, re3^2 + im3^2
        const __m128 p = _mm256_cvtpd_ps(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)));
        _mm_storeu_ps(power + k, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    for (; k < count; ++k) {
        const double re = data[2 * k];
        const double im = data[2 * k + 1];
        power[k] = static_cast<float>(re * re + im * im);
    }
}
