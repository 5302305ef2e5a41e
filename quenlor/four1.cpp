// In-place radix-2 complex FFT over single-precision data.
//
// The twiddle factors come from a double-precision recurrence, never from a
// table; the butterfly temporaries and every stored element are rounded to
// single precision. The printed spectra depend on exactly these rounding
// points, so the arithmetic below must not be reformulated.
#include <cmath>
#include <utility>

#include "quenlor.h"

int pwrof2(int a)
{
    if (a <= 1)
        return 1;
    int b = a;
    int steps = 0;
    while (b > 1) {
        b >>= 1;
        ++steps;
    }
    return (b << steps) == a ? 1 : 0;
}

int four1(float* data, int nn, int sign, FILE* err)
{
    if (!pwrof2(nn)) {
        std::fprintf(err, "four1 fft error: nn is not a power of 2\n");
        return 0;
    }

    // Bit-reversal reordering; r runs through the reversed indices of m.
    for (int m = 0, r = 0; m < nn; ++m) {
        if (r > m) {
            std::swap(data[2 * m], data[2 * r]);
            std::swap(data[2 * m + 1], data[2 * r + 1]);
        }
        int bit = nn >> 1;
        while (bit >= 1 && (r & bit)) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }

    for (long h = 1; h < nn; h *= 2) {
        const double theta = kTwoPi / static_cast<double>(sign * 2 * h);
        const double s = std::sin(theta / 2.0);
        const double alpha = (-2.0 * s) * s;
        const double beta = std::sin(theta);
        double ur = 1.0;
        double ui = 0.0;
        for (long k = 0; k < h; ++k) {
            for (long i = k; i < nn; i += 2 * h) {
                float* a = data + 2 * i;
                float* b = data + 2 * (i + h);
                const float tr = static_cast<float>(ur * b[0] - ui * b[1]);
                const float ti = static_cast<float>(ur * b[1] + ui * b[0]);
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] = a[0] + tr;
                a[1] = a[1] + ti;
            }
            const double u0 = ur;
            ur = (ur * alpha - ui * beta) + ur;
            ui = (ui * alpha + u0 * beta) + ui;
        }
    }
    return 1;
}

int wrt_fftdat(const float* data, int count, float x, FILE* out)
{
    std::fprintf(out, "# input data real\n");
    for (int k = 0; k < count; ++k)
        std::fprintf(out, "%f %f\n", static_cast<double>(k) * x, static_cast<double>(data[2 * k]));
    std::fprintf(out, "# input data imaginary\n");
    for (int k = 0; k < count; ++k)
        std::fprintf(out, "%f %f\n", static_cast<double>(k) * x, static_cast<double>(data[2 * k + 1]));
    return 0;
}
