// The per-block arithmetic around the transform in its plain order. Every
// other schedule must give these results bit for bit.
#include "blockpath_impl.h"

// Computes block means, their subtraction, powers and the peak bin one element at a time in index
// order. subdc_plain chains means_plain and subtract_plain, and the many-block forms repeat the
// single-block work for each block, so grouping cannot alter a result. Each float addition rounds,
// so reordering the sums could change the bits.
void means_plain(const float* values, int count, float* mean)
{
    float sumre = 0.0f;
    float sumim = 0.0f;
    for (int k = 0; k < count; ++k) {
        sumre += values[2 * k];
        sumim += values[2 * k + 1];
    }
    mean[0] = sumre / static_cast<float>(count);
    mean[1] = sumim / static_cast<float>(count);
}

void subtract_plain(float* values, int count, float meanre, float meanim)
{
    for (int k = 0; k < count; ++k) {
        values[2 * k] -= meanre;
        values[2 * k + 1] -= meanim;
    }
}

void subdc_plain(float* values, int count)
{
    float mean[2];
    // Both means must be complete before the subtraction starts, because it overwrites the values
    // they are summed from.
    means_plain(values, count, mean);
    subtract_plain(values, count, mean[0], mean[1]);
}

void power_plain(const float* data, int count, float* power)
{
    for (int k = 0; k < count; ++k) {
        // The square of a float is exact in double (24-bit significands need at most 48 bits), so
        // only the sum and the final narrowing round.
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
        // Powers 0, 4, NaN, 4 give bin 1: best becomes 4 there, and neither later comparison is
        // true.
        if (power[k] > best) {
            best = power[k];
            peak = k;
        }
    }
    return peak;
}

void means_many_plain(const float* const* blocks, int nblocks, int count, float* mean)
{
    // Block b fills two floats from mean + 2 * b, so mean needs room for 2 * nblocks; block 3
    // lands in mean[6] and mean[7].
    for (int b = 0; b < nblocks; ++b)
        means_plain(blocks[b], count, mean + 2 * b);
}

void subdc_many_plain(float* const* blocks, int nblocks, int count)
{
    for (int b = 0; b < nblocks; ++b)
        subdc_plain(blocks[b], count);
}
