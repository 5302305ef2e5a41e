// The transform's own sine: equal to the C library's sine on every angle the
// stages use, and the correctly rounded value there, judged against sinl in
// the wider long double format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "four1_impl.h"
#include "quenlor.h"
#include "bits.h"
#include "testdata.h"

namespace {

// Every angle of the stages h = 1, 2, 4, ... 2^30, both signs: theta as the
// transform forms it, 2 pi / (sign * 2h), and theta / 2.
std::vector<double> stage_angles()
{
    std::vector<double> a;
    for (int sign : {+1, -1}) {
        for (long h = 1; h <= (1L << 30); h *= 2) {
            const double theta = kTwoPi / static_cast<double>(sign * 2 * h);
            a.push_back(theta);
            a.push_back(theta / 2.0);
        }
    }
    return a;
}

// The C library's sine, called at run time (never folded by the compiler).
double (*volatile libc_sin)(double) = ::sin;

enum class rounding { correct, wrong, too_close_to_tell };

// Whether y is sin(x) rounded to nearest, with sinl(x) as the reference: its
// error (taken as at most 4 units of the last place of a 64-bit significand,
// 2^-61 relative) must leave it clearly nearer to y than to the midpoint
// between y and y's neighbour on the reference's side. That decides all but
// about one arbitrary angle in 200; the stage angles lie at least 0.024 units
// of a double's last place from a midpoint (worked with exact fractions and
// 120 digits of pi), so it decides every one of them.
rounding judge(double x, double y)
{
    const long double ref = sinl(static_cast<long double>(x));
    const long double margin = std::fabs(ref) * 0x1p-61L;
    const double next = std::nextafter(y, ref > y ? INFINITY : -INFINITY);
    const long double half = std::fabs(static_cast<long double>(next) - y) / 2;
    const long double off = std::fabs(ref - y);
    if (off + margin < half)
        return rounding::correct;
    if (off - margin > half)
        return rounding::wrong;
    return rounding::too_close_to_tell;
}

TEST(StageSine, EqualsTheCLibrarysSineOnEveryStageAngle)
{
    const std::vector<double> angles = stage_angles();
    ASSERT_EQ(angles.size(), 124u);
    for (double x : angles)
        EXPECT_TRUE(ts::same_bits(stage_sine(x), libc_sin(x)))
            << "x " << x << ": " << stage_sine(x) << " against " << libc_sin(x);
}

TEST(StageSine, IsCorrectlyRoundedOnEveryStageAngle)
{
    for (double x : stage_angles())
        EXPECT_EQ(judge(x, stage_sine(x)), rounding::correct) << "x " << x;
}

TEST(StageSine, IsASineOverTheWholeHalfTurn)
{
    // Arbitrary angles in [-pi, pi]: correctly rounded wherever the reference
    // can tell, and odd.
    std::uint32_t s = 77u;
    int told = 0;
    for (int i = 0; i < 20000; ++i) {
        const double x = (static_cast<double>(ts::lcg(s)) / 4294967296.0 - 0.5) * kTwoPi;
        const double y = stage_sine(x);
        const rounding r = judge(x, y);
        ASSERT_NE(r, rounding::wrong) << "x " << x;
        told += r == rounding::correct;
        ASSERT_TRUE(ts::same_bits(stage_sine(-x), -y)) << "x " << x;
    }
    EXPECT_GT(told, 19500);
}

TEST(StageSine, KnownValuesAndSpecialArguments)
{
    const double pi = kTwoPi / 2;
    EXPECT_EQ(stage_sine(pi / 2), 1.0);
    EXPECT_EQ(stage_sine(-pi / 2), -1.0);
    EXPECT_EQ(stage_sine(pi / 4), 0.7071067811865475);
    // pi as a double falls short of pi by about 1.2246467991473532e-16.
    EXPECT_EQ(stage_sine(pi), 1.2246467991473532e-16);
    EXPECT_EQ(stage_sine(1e-300), 1e-300);
    EXPECT_TRUE(ts::same_bits(stage_sine(0.0), 0.0));
    EXPECT_TRUE(ts::same_bits(stage_sine(-0.0), -0.0));
    EXPECT_TRUE(std::isnan(stage_sine(INFINITY)));
    EXPECT_TRUE(std::isnan(stage_sine(-INFINITY)));
    EXPECT_TRUE(std::isnan(stage_sine(NAN)));
}

TEST(StageCoefficients, AreTheFormulasValuesOnEveryUseAndEverySign)
{
    for (int round = 0; round < 2; ++round) {
        for (int sign : {+1, -1, +3, -2}) {
            for (long h = 1; h <= (1L << 29); h *= 2) {
                const double theta = kTwoPi / static_cast<double>(sign * 2 * h);
                const double s = libc_sin(theta / 2);
                const stagecoef c = stage_coefficients(h, sign);
                EXPECT_TRUE(ts::same_bits(c.alpha, (-2 * s) * s)) << "h " << h << " sign " << sign;
                EXPECT_TRUE(ts::same_bits(c.beta, libc_sin(theta))) << "h " << h << " sign " << sign;
            }
        }
    }
    // The second stage, worked by hand: theta = pi/2.
    const stagecoef c = stage_coefficients(2, +1);
    EXPECT_EQ(c.alpha, -0.9999999999999998);
    EXPECT_EQ(c.beta, 1.0);
}

} // namespace
