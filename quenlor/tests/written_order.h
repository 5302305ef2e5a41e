// The means, the transform and the power of the plain routines with each
// sum's operands pinned in their written order (x86-64 only): where both
// operands of a sum are NaN, an x86-64 processor returns the first, so these
// give the one NaN that the written arithmetic carries. A compiler may swap
// the operands of a plain sum (means_plain's, four1_plain's and
// power_plain's NaNs are its choice); every SIMD schedule fixes the written
// order, and the tests hold them to these, NaN payloads included.
// Differences, quotients, products and the conversions leave a compiler no
// such choice (a product's other operand is a twiddle or a copy of the same
// value, never a different NaN).
#ifndef QUENLOR_TESTS_WRITTEN_ORDER_H
#define QUENLOR_TESTS_WRITTEN_ORDER_H

#if defined(__x86_64__)
#define QUENLOR_WRITTEN_ORDER 1

#include "four1_impl.h"

namespace written {

inline double add(double a, double b)
{
    __asm__("addsd %1, %0" : "+x"(a) : "x"(b));
    return a;
}

inline float add(float a, float b)
{
    __asm__("addss %1, %0" : "+x"(a) : "x"(b));
    return a;
}

// four1_plain's steps, each sum with its written first operand first.
inline void four1(float* data, int nn, int sign)
{
    for (int m = 0, r = 0; m < nn; ++m) {
        if (r > m) {
            for (int part = 0; part < 2; ++part) {
                const float t = data[2 * m + part];
                data[2 * m + part] = data[2 * r + part];
                data[2 * r + part] = t;
            }
        }
        int bit = nn >> 1;
        while (bit > 0 && (r & bit)) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
    for (long h = 1; h < nn; h *= 2) {
        const stagecoef c = stage_coefficients(h, sign);
        double ur = 1.0;
        double ui = 0.0;
        for (long k = 0; k < h; ++k) {
            for (long i = k; i < nn; i += 2 * h) {
                float* a = data + 2 * i;
                float* b = data + 2 * (i + h);
                const double re = b[0];
                const double im = b[1];
                const float tr = static_cast<float>(ur * re - ui * im);
                const float ti = static_cast<float>(add(ur * im, ui * re));
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] = add(a[0], tr);
                a[1] = add(a[1], ti);
            }
            const double u0 = ur;
            ur = (ur * c.alpha - ui * c.beta) + ur;
            ui = (ui * c.alpha + u0 * c.beta) + ui;
        }
    }
}

// means_plain's: each part's single-precision running sum, the sum so far
// first, over count.
inline void means(const float* values, int count, float* mean)
{
    float sumre = 0.0f;
    float sumim = 0.0f;
    for (int k = 0; k < count; ++k) {
        sumre = add(sumre, values[2 * k]);
        sumim = add(sumim, values[2 * k + 1]);
    }
    mean[0] = sumre / static_cast<float>(count);
    mean[1] = sumim / static_cast<float>(count);
}

// power_plain's: re * re + im * im in double, the real part's square first.
inline void power(const float* data, int count, float* power)
{
    for (int k = 0; k < count; ++k) {
        const double re = data[2 * k];
        const double im = data[2 * k + 1];
        power[k] = static_cast<float>(add(re * re, im * im));
    }
}

} // namespace written

#endif
#endif
