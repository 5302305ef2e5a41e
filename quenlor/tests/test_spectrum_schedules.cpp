// The per-block arithmetic around the transform: the SSE2 schedule against
// the plain one bit for bit, on random data and on data full of special
// values, and the plain peak search against a search written differently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "blockpath_impl.h"

namespace {

#ifdef QUENLOR_FFT_SSE2
std::uint32_t bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Equal bits, or both NaN: when two NaNs meet in a sum, which payload (and
// sign) the result keeps follows the operand order that the compiler picks
// for the plain loop, which the arithmetic does not fix.
::testing::AssertionResult same(float got, float want)
{
    if (bits(got) == bits(want) || (std::isnan(got) && std::isnan(want)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << got << " (0x" << std::hex << bits(got)
                                         << ") against " << want << " (0x" << bits(want) << ")";
}
#endif

float from_bits(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

unsigned next(unsigned& s)
{
    s = s * 1664525u + 1013904223u;
    return s;
}

// Mostly finite values over a wide range of magnitudes; with `special`, one
// value in four is a zero of either sign, an infinity, a NaN of either sign
// with some payload, a subnormal or one of a few repeated values (ties).
std::vector<float> values(int count, unsigned& s, bool special)
{
    static const float pool[] = {0.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 from_bits(0x7fc00000u),
                                 from_bits(0xffc00000u),
                                 from_bits(0x7fc12345u),
                                 from_bits(0xffa00001u),
                                 from_bits(0x00000001u),
                                 from_bits(0x807fffffu),
                                 std::numeric_limits<float>::max(),
                                 1.0f,
                                 3.5f,
                                 3.5f};
    std::vector<float> v(count);
    for (float& x : v) {
        const unsigned pick = next(s) >> 24;
        if (special && pick < 64) {
            x = pool[next(s) % (sizeof pool / sizeof pool[0])];
        } else {
            const float mantissa = static_cast<float>(static_cast<int>(next(s) >> 8) - (1 << 23)) / 8388608.0f;
            x = std::ldexp(mantissa, static_cast<int>(pick % 40) - 20);
        }
    }
    return v;
}

// The bin with the largest positive non-NaN power, the lowest one on ties:
// the plain scan's result found the other way round, from the top down.
int peak_reference(const std::vector<float>& p)
{
    int peak = -1;
    for (int k = static_cast<int>(p.size()) - 1; k >= 0; --k) {
        if (std::isnan(p[k]) || !(p[k] > 0.0f))
            continue;
        if (peak < 0 || p[k] >= p[peak])
            peak = k;
    }
    return peak;
}

TEST(SpectrumPlain, PeakMatchesASearchFromTheTop)
{
    unsigned s = 7u;
    for (int round = 0; round < 2000; ++round) {
        const int count = 1 + static_cast<int>(next(s) % 300);
        std::vector<float> p = values(count, s, round % 2 == 0);
        if (round % 3 == 0)  // negative powers and zeros only, now and then
            for (float& x : p)
                x = -std::fabs(x);
        ASSERT_EQ(peak_plain(p.data(), count), peak_reference(p)) << "round " << round;
    }
}

#ifdef QUENLOR_FFT_SSE2

TEST(SpectrumSse2, EqualsThePlainSchedule)
{
    unsigned s = 20261223u;
    for (int round = 0; round < 3000; ++round) {
        // Every count up to 40, to reach every tail; then up to 300 and 256.
        const int count = round < 80 ? 1 + round % 40 : round % 7 == 0 ? 256 : 1 + static_cast<int>(next(s) % 300);
        const bool special = round % 2 == 1;
        const std::vector<float> x = values(2 * count, s, special);

        std::vector<float> a = x;
        std::vector<float> b = x;
        subdc_plain(a.data(), count);
        subdc_sse2(b.data(), count);
        for (int i = 0; i < 2 * count; ++i)
            ASSERT_TRUE(same(b[i], a[i])) << "subdc round " << round << " value " << i;

        std::vector<float> pa(count + 1, 9.0f);  // the value past the end stays
        std::vector<float> pb(count + 1, 9.0f);
        power_plain(x.data(), count, pa.data());
        power_sse2(x.data(), count, pb.data());
        for (int k = 0; k <= count; ++k)
            ASSERT_TRUE(same(pb[k], pa[k])) << "power round " << round << " bin " << k;

        // Powers straight from the random values too: negative ones, NaNs
        // of both signs, ties and all-zero spectra.
        std::vector<float> p = special ? values(count, s, true) : pa;
        if (round % 5 == 0)
            for (float& v : p)
                v = round % 10 == 0 ? 0.0f : -std::fabs(v);
        if (round % 5 == 1 && count > 2)  // the largest twice
            p[count - 1] = p[next(s) % count] = std::numeric_limits<float>::max();
        ASSERT_EQ(peak_sse2(p.data(), count), peak_plain(p.data(), count)) << "peak round " << round;
    }
}

TEST(SpectrumSse2, PeakOfTheSpecialCases)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> p;
        int peak;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {{-1, -2, -0.0f, 0, -inf, nan, -3, 0, -5}, -1},
        {{nan, nan, nan, nan, nan, nan, nan, nan, nan, nan}, -1},
        {{nan, 1, nan, 2, nan, 2, 1, 0, 2}, 3},
        {{1, 2, 3, inf, 5, inf, 7, 8}, 3},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, 11},
        {{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 7, 7}, 7},
        {{from_bits(1), 0, -0.0f}, 0},
    };
    for (const Case& c : cases) {
        const int count = static_cast<int>(c.p.size());
        EXPECT_EQ(peak_plain(c.p.data(), count), c.peak);
        EXPECT_EQ(peak_sse2(c.p.data(), count), c.peak);
    }
}

#endif

#ifdef QUENLOR_FFT_AVX

TEST(SpectrumAvx, PowerEqualsThePlainSchedule)
{
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "this processor has no AVX";
    unsigned s = 1223u;
    for (int round = 0; round < 3000; ++round) {
        const int count = round < 40 ? 1 + round : round % 7 == 0 ? 256 : 1 + static_cast<int>(next(s) % 300);
        const std::vector<float> x = values(2 * count, s, round % 2 == 1);
        std::vector<float> pa(count + 1, 9.0f);  // the value past the end stays
        std::vector<float> pb(count + 1, 9.0f);
        power_plain(x.data(), count, pa.data());
        power_avx(x.data(), count, pb.data());
        for (int k = 0; k <= count; ++k)
            ASSERT_TRUE(same(pb[k], pa[k])) << "round " << round << " bin " << k;
    }
}

#endif

} // namespace
