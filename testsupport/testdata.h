// What several tests make their data from: a small random-number generator
// and the floats it draws, a pure tone, quenlor's bin step and the trace
// quenlor prints before its first block.
#ifndef QUENLOR_TESTSUPPORT_TESTDATA_H
#define QUENLOR_TESTSUPPORT_TESTDATA_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ts {

// The tests' 32-bit linear congruential generator: advances s and returns it.
inline std::uint32_t lcg(std::uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return s;
}

// A float of either sign with a 24-bit mantissa and a magnitude from
// 2^-(span/2) to 2^(span/2); with a pool, in `share` cases of 256 one of the
// pool's values instead (zeros, infinities, NaNs: the schedule tests').
inline float wide_float(std::uint32_t& s, int span, const std::vector<float>* pool = nullptr,
                        std::uint32_t share = 0)
{
    const std::uint32_t pick = lcg(s) >> 24;
    if (pool && pick < share)
        return (*pool)[lcg(s) % pool->size()];
    const float mantissa = static_cast<float>(static_cast<int>(lcg(s) >> 8) - (1 << 23)) / 8388608.0f;
    return std::ldexp(mantissa, static_cast<int>(pick % static_cast<std::uint32_t>(span)) - span / 2);
}

// exp(sign * 2 pi i * p m / nn) for m = 0 .. nn-1, each part rounded to
// single precision, (re, im) interleaved.
inline std::vector<float> tone(int nn, int p, int sign)
{
    std::vector<float> v(2 * static_cast<size_t>(nn));
    for (int m = 0; m < nn; ++m) {
        const double a = sign * 2.0 * M_PI * p * m / nn;
        v[2 * m] = static_cast<float>(std::cos(a));
        v[2 * m + 1] = static_cast<float>(std::sin(a));
    }
    return v;
}

// quenlor's bin step, 1 / (256 dt) rounded to single precision: 125 - 2^-17.
constexpr float kDf = 124.99999237060547f;

// What quenlor prints for input `in` before its first block: up to the
// input's open when `peak` is empty, else through the peak file's open and
// the transform's length.
inline std::string trace(const std::string& in, const std::string& peak = "")
{
    std::string s = "file name is " + in + "\nname is " + in + "\nmode is rb\n";
    if (!peak.empty())
        s += "name is " + peak + "\nmode is w\n# power of two for 256 is 8\n# ntotal is 256\n";
    return s;
}

} // namespace ts

#endif
