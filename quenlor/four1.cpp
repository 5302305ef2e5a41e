// four1 and four1_many, the in-place radix-2 complex FFT over single-precision
// data: the length check, and the one place where a schedule of the
// arithmetic is chosen (kSchedules). Also wrt_fftdat, which prints the values.
#include "blockpath_impl.h"
#include "fixed6.h"
#include "four1_impl.h"
#include "quenlor.h"


namespace {

// The fastest schedule last: a processor that lacks what it needs runs the
// one before it.
const four1_schedule kSchedules[] = {
    {"plain", four1_plain, four1_many_plain, four1_spectra_plain, cpu_needs::nothing},
#ifdef QUENLOR_SIMD_SSE2
    {"sse2", four1_sse2, four1_many_sse2, four1_spectra_sse2, cpu_needs::nothing},
#endif
#ifdef QUENLOR_SIMD_AVX
    {"avx", four1_avx, four1_many_avx, four1_spectra_avx, cpu_needs::avx},
#endif
#ifdef QUENLOR_SIMD_AVX512
    // One block at a time, AVX is as fast: only the many-block forms differ.
    {"avx512", four1_avx, four1_many_avx512, four1_spectra_avx512, cpu_needs::avx512},
#endif
};

// How many of kSchedules this processor runs, found on first use (a
// function-local static: safe from several threads at once).
int usable()
{
    static const int n = usable_schedules(kSchedules);
    return n;
}

} // namespace

const four1_schedule* four1_schedules(int& count)
{
    count = usable();
    return kSchedules;
}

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
    kSchedules[usable() - 1].run(data, nn, sign);
    return 1;
}

int four1_many(float* const* blocks, int count, int nn, int sign, FILE* err)
{
    if (!pwrof2(nn)) {
        std::fprintf(err, "four1 fft error: nn is not a power of 2\n");
        return 0;
    }
    if (count > 0)
        kSchedules[usable() - 1].many(blocks, count, nn, sign);
    return 1;
}

void four1_many_plain(float* const* blocks, int count, int nn, int sign)
{
    for (int b = 0; b < count; ++b)
        four1_plain(blocks[b], nn, sign);
}

void four1_spectra(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power)
{
    if (count > 0)
        kSchedules[usable() - 1].spectra(blocks, count, nn, sign, means, power);
}

void four1_spectra_plain(float* const* blocks, int count, int nn, int sign, const float* means,
                         float* const* power)
{
    for (int b = 0; b < count; ++b) {
        subtract_plain(blocks[b], nn, means[2 * b], means[2 * b + 1]);
        four1_plain(blocks[b], nn, sign);
        power_plain(blocks[b], nn, power[b]);
    }
}

namespace {

// The three steps one after another over all blocks, with the per-block
// path's fastest subtraction and power and the transform of `many`.
template <void (*Many)(float* const*, int, int, int)>
void spectra_in_steps(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power)
{
    for (int b = 0; b < count; ++b)
        dc_subtract(blocks[b], nn, means[2 * b], means[2 * b + 1]);
    Many(blocks, count, nn, sign);
    for (int b = 0; b < count; ++b)
        do_power(blocks[b], nn, power[b]);
}

} // namespace

#ifdef QUENLOR_SIMD_SSE2
void four1_spectra_sse2(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power)
{
    spectra_in_steps<four1_many_sse2>(blocks, count, nn, sign, means, power);
}
#endif

#ifdef QUENLOR_SIMD_AVX
void four1_spectra_avx(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power)
{
    spectra_in_steps<four1_many_avx>(blocks, count, nn, sign, means, power);
}
#endif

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
