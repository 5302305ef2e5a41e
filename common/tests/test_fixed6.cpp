// put_f6 against the C library's "%f" and against std::to_chars (fixed,
// precision 6) on many millions of values: every class of double the tools
// can print, and the hard cases of rounding.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "bits.h"
#include "fixed6.h"
#include "testsupport.h"

namespace {

std::string f6(double v)
{
    char buf[fixed6::kMaxLen];
    return std::string(buf, fixed6::put_f6(buf, v));
}

// Compares put_f6 with snprintf("%f") and with std::to_chars on each value
// it is given; reports the first few differences and counts the values.
class same_as_printf {
public:
    ~same_as_printf() { EXPECT_EQ(failed_, 0) << "of " << checked_ << " values"; }
    void operator()(double v)
    {
        char want[fixed6::kMaxLen + 1];
        const int n = std::snprintf(want, sizeof want, "%f", v);
        char got[fixed6::kMaxLen];
        const char* end = fixed6::put_f6(got, v);
        char also[fixed6::kMaxLen];
        const char* also_end = std::to_chars(also, also + sizeof also, v, std::chars_format::fixed, 6).ptr;
        ++checked_;
        if (n < 0 || end - got != n || std::memcmp(got, want, static_cast<size_t>(n)) != 0 ||
            also_end - also != n || std::memcmp(also, want, static_cast<size_t>(n)) != 0) {
            if (failed_++ < 5) {
                char bits[24];
                std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(ts::bits_of(v)));
                ADD_FAILURE() << "bits " << bits << ": printf " << want << ", put_f6 "
                              << std::string(static_cast<const char*>(got), end) << ", to_chars "
                              << std::string(static_cast<const char*>(also), also_end);
            }
        }
    }
    // v and its n neighbours on each side, one unit in the last place apart.
    void around(double v, int n)
    {
        (*this)(v);
        double up = v;
        double down = v;
        for (int i = 0; i < n; ++i) {
            up = std::nextafter(up, HUGE_VAL);
            down = std::nextafter(down, -HUGE_VAL);
            (*this)(up);
            (*this)(down);
        }
    }
    // v and -v.
    void both(double v)
    {
        (*this)(v);
        (*this)(-v);
    }
    long checked() const { return checked_; }

private:
    long checked_ = 0;
    long failed_ = 0;
};

// Worked by hand: a seventh decimal of exactly 5 rounds to the even sixth.
TEST(PutF6, HandWorkedValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct { double v; const char* text; } cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {1.0, "1.000000"},
        {-2.5, "-2.500000"},
        {1.0 / 64, "0.015625"},
        {1.0 / 128, "0.007812"},        // 0.0078125: 2 is even, stays
        {3.0 / 128, "0.023438"},        // 0.0234375: 7 is odd, up to 8
        {7.0 / 128, "0.054688"},        // 0.0546875
        {-5.0 / 128, "-0.039062"},      // -0.0390625
        {0x1p-20, "0.000001"},          // 9.5367431640625e-07
        {0x1p-21, "0.000000"},          // 4.76837158203125e-07, below half
        {-0x1p-21, "-0.000000"},
        {0x1p53, "9007199254740992.000000"},
        {1e15, "1000000000000000.000000"},
        {16000.0, "16000.000000"},
        {-125.0, "-125.000000"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {std::copysign(nan, -1.0), "-nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f6(c.v), c.text);
}

TEST(PutF6, TheLongestTextFillsTheBoundExactly)
{
    // DBL_MAX = (2^53 - 1) * 2^971 has 309 digits.
    const std::string longest = f6(-DBL_MAX);
    EXPECT_EQ(longest.size(), fixed6::kMaxLen);
    EXPECT_EQ(longest.substr(0, 5), "-1797");
    EXPECT_EQ(longest.substr(longest.size() - 7), ".000000");
}

TEST(PutF6, EveryPowerOfTwoAndItsNeighbours)
{
    same_as_printf check;
    for (int e = -1074; e <= 1023; ++e) {
        check.around(std::ldexp(1.0, e), 4);
        check.around(-std::ldexp(1.0, e), 4);
    }
    EXPECT_EQ(check.checked(), 2 * 2098 * 9);
}

// x = M/128 with M odd has exactly seven decimals and its seventh is 5: the
// ties of "%f". Every such value up to 2^14, then random ones up to 2^46,
// each with its neighbours (just above and just below the tie).
TEST(PutF6, TiesAtTheSeventhDecimal)
{
    same_as_printf check;
    for (std::int64_t m = 1; m < (std::int64_t{1} << 21); m += 2)
        check.both(static_cast<double>(m) / 128);
    std::mt19937_64 rng(15);
    for (int i = 0; i < 300000; ++i) {
        const std::int64_t m = static_cast<std::int64_t>(rng() >> 11) | 1;  // odd, below 2^53
        const double x = static_cast<double>(m) / 128;
        check.around(x, 1);
        check.around(-x, 1);
    }
    EXPECT_GE(check.checked(), 3800000);
}

TEST(PutF6, NearPowersOfTenAndWhereRoundingCarries)
{
    same_as_printf check;
    for (int k = -10; k <= 308; ++k) {
        const double p = std::stod("1e" + std::to_string(k));
        check.around(p, 64);
        check.around(-p, 64);
    }
    // 9.9999995, 99.9999995, ...: the sixth decimal carries into a new digit.
    for (int k = 0; k <= 16; ++k) {
        const double p = std::stod("1e" + std::to_string(k)) - 5e-7;
        check.around(p, 300);
        check.around(-p, 300);
    }
    // Around 5e-7, the smallest value printed as 0.000001.
    check.around(5e-7, 3000);
    check.around(-5e-7, 3000);
}

TEST(PutF6, LargeValuesUpToTheLargest)
{
    same_as_printf check;
    check.around(DBL_MAX, 50);
    check.around(-DBL_MAX, 50);
    check.around(1e15, 1000);
    check.around(0x1p53, 1000);
    std::mt19937_64 rng(1023);
    for (int i = 0; i < 250000; ++i) {
        // Random sign and mantissa, exponent 2^50 .. 2^1023.
        const std::uint64_t u = rng();
        const std::uint64_t e = 1023 + 50 + (u >> 52) % 974;
        check(ts::double_from_bits((u & 0x800fffffffffffffULL) | (e << 52)));
    }
}

TEST(PutF6, SubnormalsZerosInfinitiesAndNaNs)
{
    same_as_printf check;
    check.both(0.0);
    check.both(std::numeric_limits<double>::denorm_min());
    check.both(std::nextafter(DBL_MIN, 0.0));
    check.both(DBL_MIN);
    check.both(std::numeric_limits<double>::infinity());
    // NaNs: quiet and signalling, several payloads, both signs.
    for (std::uint64_t payload : {0x8000000000000ULL, 0x8000000000001ULL, 0xfffffffffffffULL, 1ULL,
                                  0x5555555555555ULL, 0x0000000abcdefULL, 0x4000000000000ULL}) {
        check(ts::double_from_bits(0x7ff0000000000000ULL | payload));
        check(ts::double_from_bits(0xfff0000000000000ULL | payload));
    }
    std::mt19937_64 rng(1074);
    for (int i = 0; i < 1000000; ++i)
        check(ts::double_from_bits(rng() & 0x800fffffffffffffULL));
}

// Magnitudes 2^-60 .. 2^66: both sides of every edge where put_f6 changes
// its way of working (2^-47, 2^-11, 2^52 and 2^63).
TEST(PutF6, AcrossTheEdgesOfTheIntegerPath)
{
    same_as_printf check;
    std::mt19937_64 rng(63);
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t u = rng();
        const std::uint64_t e = 1023 - 60 + (u >> 52) % 127;
        check(ts::double_from_bits((u & 0x800fffffffffffffULL) | (e << 52)));
    }
}

// Uniformly random bit patterns: every exponent equally often.
class RandomBits : public testing::TestWithParam<int> {};

TEST_P(RandomBits, SameAsPrintf)
{
    same_as_printf check;
    std::mt19937_64 rng(static_cast<std::uint64_t>(GetParam()) * 7919 + 1);
    for (int i = 0; i < 1000000; ++i)
        check(ts::double_from_bits(rng()));
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomBits, testing::Range(0, 4));

// What the tools print: magnitudes 2^-30 .. 2^60, random mantissas.
class ToolsRange : public testing::TestWithParam<int> {};

TEST_P(ToolsRange, SameAsPrintf)
{
    same_as_printf check;
    std::mt19937_64 rng(static_cast<std::uint64_t>(GetParam()) * 104729 + 3);
    for (int i = 0; i < 3000000; ++i) {
        const std::uint64_t u = rng();
        const std::uint64_t e = 1023 - 30 + (u >> 52) % 91;
        check(ts::double_from_bits((u & 0x800fffffffffffffULL) | (e << 52)));
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ToolsRange, testing::Range(0, 2));

// The tools print floats widened to double: random float bit patterns, every
// float power of two, float subnormals and NaNs, float ties.
TEST(PutF6, FloatsWidened)
{
    same_as_printf check;
    std::mt19937 rng(24);
    for (int i = 0; i < 3000000; ++i)
        check(static_cast<double>(ts::float_from_bits(rng())));
    for (int e = -149; e <= 127; ++e) {
        float p = std::ldexp(1.0f, e);
        for (int i = 0; i < 4; ++i, p = std::nextafter(p, HUGE_VALF))
            check.both(static_cast<double>(p));
        p = std::ldexp(1.0f, e);
        for (int i = 0; i < 4; ++i, p = std::nextafter(p, 0.0f))
            check.both(static_cast<double>(p));
    }
    check.both(static_cast<double>(FLT_MAX));
    check.both(static_cast<double>(std::numeric_limits<float>::infinity()));
    for (std::uint32_t payload : {0x400000U, 0x400001U, 0x7fffffU, 1U, 0x155555U})
        check.both(static_cast<double>(ts::float_from_bits(0x7f800000U | payload)));
    for (std::uint32_t u = 1; u < 0x800000U; u += 97)
        check.both(static_cast<double>(ts::float_from_bits(u)));
    for (std::int32_t m = 1; m < (1 << 24); m += 2 * 13)
        check.both(static_cast<double>(static_cast<float>(m) / 128.0f));
}

// --- the writer ---


TEST(Writer, GivesWhatFprintfGivesAcrossManyFlushes)
{
    // A buffer just large enough for one value: nearly every item flushes.
    const double values[] = {0.0, -1.5, 3.0 / 128, DBL_MAX, -DBL_MAX, 1e15, -0.0, 16000.0,
                             std::numeric_limits<double>::infinity(), 0x1p-21};
    ts::counted_stream got;
    std::string want;
    {
        fixed6::writer<fixed6::kMaxLen> w(got.f);
        for (int round = 0; round < 3; ++round) {
            for (double v : values) {
                w.lit("# value ");
                w.f6(v);
                w.ch(' ');
                w.f6(v / 3);
                w.ch('\n');
                char line[2 * fixed6::kMaxLen + 16];
                std::snprintf(line, sizeof line, "# value %f %f\n", v, v / 3);
                want += line;
            }
        }
        const std::string longer(1000, 'x');  // longer than the buffer: written directly
        w.text(longer.data(), longer.size());
        want += longer;
    }
    EXPECT_EQ(got.bytes, want);
    EXPECT_GT(got.writes, 20);
}

TEST(Writer, WhatFitsGoesOutInOneWrite)
{
    ts::counted_stream got;
    std::string want;
    {
        fixed6::writer<4096> w(got.f);
        for (int k = 0; k < 100; ++k) {
            w.f6(k * 0.125);
            w.ch('\n');
            char line[64];
            std::snprintf(line, sizeof line, "%f\n", k * 0.125);
            want += line;
        }
        EXPECT_EQ(got.writes, 0) << "nothing before the flush";
    }
    EXPECT_EQ(got.bytes, want);
    EXPECT_EQ(got.writes, 1);
}

} // namespace
