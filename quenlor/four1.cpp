// In-place radix-2 complex FFT over single-precision data: the checks and
// the choice between the baseline and the AVX build of the arithmetic.
#include "four1_core.h"
#include "fixed6.h"

#if defined(QUENLOR_AVX_DISPATCH) && QUENLOR_SIMD_FFT && !defined(__AVX__)
// four1_avx.cpp: four1_core compiled for processors with AVX.
void four1_avx(float* data, int nn, int sign);

static bool have_avx()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#define QUENLOR_USE_DISPATCH 1
#endif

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
#if QUENLOR_USE_DISPATCH
    if (have_avx()) {
        four1_avx(data, nn, sign);
        return 1;
    }
#endif
    four1_core(data, nn, sign);
    return 1;
}

int wrt_fftdat(const float* data, int count, float x, FILE* out)
{
    fixed6::writer<16384> w(out);
    for (int part = 0; part < 2; ++part) {
        if (part == 0)
            w.lit("# input data real\n");
        else
            w.lit("# input data imaginary\n");
        for (int k = 0; k < count; ++k) {
            w.f6(static_cast<double>(k) * x);
            w.ch(' ');
            w.f6(static_cast<double>(data[2 * k + part]));
            w.ch('\n');
        }
    }
    return 0;
}
