// The per-block arithmetic around the transform in its plain order. Every
// other schedule must give these results bit for bit.
#include "blockpath_impl.h"

void subdc_plain(float* values, int count)
{
    float sumre = 0.0f;
    float sumim = 0.0f;
    for (int k = 0; k < count; ++k) {
        sumre += values[2 * k];
        sumim += values[2 * k + 1];
    }
    const float meanre = sumre / static_cast<float>(count);
    const float meanim = sumim / static_cast<float>(count);
    for (int k = 0; k < count; ++k) {
        values[2 * k] -= meanre;
        values[2 * k + 1] -= meanim;
    }
}

void power_plain(const float* data, int count, float* power)
{
    for (int k = 0; k < count; ++k) {
        const double re = data[2 * k];
        const double im = data[2 * k + 1];
        power[k] = static_cast<float>(re * re + im * im);
    }
}

int peak_plain(const float* power, int count)
{
    float best = 0.0f;
    int peak = -1;
    for (int k = 0; k < count; ++k) {
        if (power[k] > best) {
            best = power[k];
            peak = k;
        }
    }
    return peak;
}

void subdc_many_plain(float* const* blocks, int nblocks, int count)
{
    for (int b = 0; b < nblocks; ++b)
        subdc_plain(blocks[b], count);
}
