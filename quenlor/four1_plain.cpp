// The transform's defined arithmetic, in its plain order: reorder, then stage
// by stage, twiddle by twiddle, group by group. This is what the scalar build
// runs; every other schedule must give these results bit for bit.
#include "four1_impl.h"

void four1_plain(float* data, int nn, int sign)
{
    // Bit-reversal reordering: r is m with its low log2(nn) bits reversed.
    for (int m = 0, r = 0; m < nn; ++m) {
        if (r > m) {
            for (int part = 0; part < 2; ++part) {
                const float t = data[2 * m + part];
                data[2 * m + part] = data[2 * r + part];
                data[2 * r + part] = t;
            }
        }
        // Going to m + 1 flips the low ctz(m + 1) + 1 bits of m, so the
        // same number of top bits of r.
        r ^= nn - (nn >> (__builtin_ctz(static_cast<unsigned>(m + 1)) + 1));
    }

    for (long h = 1; h < nn; h *= 2) {
        const stagecoef c = stage_coefficients(h, sign);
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
            ur = (ur * c.alpha - ui * c.beta) + ur;
            ui = (ui * c.alpha + u0 * c.beta) + ui;
        }
    }
}
