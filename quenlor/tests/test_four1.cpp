// The transform: exact results where the arithmetic can be followed by
// hand, properties where it cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "four1_impl.h"
#include "quenlor.h"
#include "testsupport.h"
#include "bits.h"
#include "quenlor_model.h"
#include "testdata.h"

namespace {

using ts::tone;

// Checks the transform and its helpers with increasingly strict references: hand-worked impulses,
// a direct sum within a tolerance, a recursive model bit for bit, and the plain schedule as the
// reference for the others. Data is interleaved, real part then imaginary part, so nn complex
// values take 2 * nn floats. The transform overwrites its input, so tests that need the input
// again copy it first. four1 returns 1 on success; for a refused length it returns 0, writes a
// message and leaves the data as it was.
TEST(Pwrof2, PowersOfTwoAndEverythingBelowTwo)
{
    // Values below 2, zero and negatives included, count as powers of two. 1 << 30 is the largest
    // power of two an int can hold.
    const struct { int a; int want; } cases[] = {
        {1, 1}, {2, 1}, {4, 1}, {256, 1}, {1 << 30, 1}, {0, 1}, {-1, 1}, {-256, 1},
        {3, 0}, {6, 0}, {12, 0}, {255, 0}, {257, 0}, {(1 << 30) + 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pwrof2(c.a), c.want) << "a = " << c.a;
}

TEST(Four1, LengthOneIsAcceptedAndLeavesDataAlone)
{
    float d[2] = {0.25f, -3.5f};
    ts::memout err;
    EXPECT_EQ(four1(d, 1, +1, err.f()), 1);
    EXPECT_EQ(d[0], 0.25f);
    EXPECT_EQ(d[1], -3.5f);
    EXPECT_EQ(err.str(), "");
}

TEST(Four1, LengthSixIsRefusedAndLeavesDataAlone)
{
    std::vector<float> d(12);
    for (int i = 0; i < 12; ++i)
        d[i] = static_cast<float>(i + 1);
    const std::vector<float> before = d;
    ts::memout err;
    EXPECT_EQ(four1(d.data(), 6, +1, err.f()), 0);
    EXPECT_EQ(d, before);
    EXPECT_EQ(err.str(), "four1 fft error: nn is not a power of 2\n");
}

TEST(Four1, ImpulseAtZeroGivesExactlyOneEverywhere)
{
    // Exact equality is possible because the twiddles multiply only zeros here; the single 1 is
    // merely added to zeros and copied from stage to stage.
    for (int nn = 1; nn <= 1024; nn *= 2) {
        std::vector<float> d(2 * nn, 0.0f);
        d[0] = 1.0f;
        ASSERT_EQ(four1(d.data(), nn, +1, stderr), 1);
        for (int k = 0; k < nn; ++k) {
            ASSERT_EQ(d[2 * k], 1.0f) << "nn " << nn << " k " << k;
            ASSERT_EQ(d[2 * k + 1], 0.0f) << "nn " << nn << " k " << k;
        }
    }
}

TEST(Four1, LengthFourImpulseAtOneKeepsTheRecurrenceResidues)
{
    // Worked by hand: the twiddle for k = 1 of the second stage is
    // (1 + alpha, beta) = (2^-52, 1), which survives as tiny real parts.
    float d[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(four1(d, 4, +1, stderr), 1);
    const float r = 0x1p-52f;
    // Bit reversal moves the impulse from element 1 to element 2, and the first stage copies it to
    // element 3. In the second stage k = 0 gives 1 and -1 in bins 0 and 2, and k = 1 adds and
    // subtracts the twiddle (r, 1), giving (r, 1) in bin 1 and (-r, -1) in bin 3.
    const float want[8] = {1, 0, r, 1, -1, 0, -r, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d[i], want[i]) << "value " << i;
    EXPECT_EQ(static_cast<double>(r), 2.220446049250313e-16);
}

TEST(Four1, PositiveExponentSendsAToneToTheMirroredBin)
{
    // With sign +1, exp(+2 pi i m/nn) lands in bin nn-1 and exp(-2 pi i m/nn) in bin 1.
    const struct { int sign; int bin; } cases[] = {{+1, 255}, {-1, 1}};
    for (const auto& c : cases) {
        std::vector<float> d = tone(256, 1, c.sign);
        ASSERT_EQ(four1(d.data(), 256, +1, stderr), 1);
        for (int k = 0; k < 256; ++k) {
            // The 256 unit terms line up in one bin and cancel in the others. For sign +1 the
            // summed phase is 2 pi m (1 + k) / 256, a whole number of turns for each m only at k =
            // 255.
            const double want = k == c.bin ? 256.0 : 0.0;
            EXPECT_NEAR(d[2 * k], want, 1e-3) << "sign " << c.sign << " k " << k;
            EXPECT_NEAR(d[2 * k + 1], 0.0, 1e-3) << "sign " << c.sign << " k " << k;
        }
    }
}

TEST(Four1, MatchesADirectSumOnArbitraryData)
{
    const int nn = 64;
    std::vector<float> d(2 * nn);
    std::uint32_t s = 12345;
    // The remainder 0 to 2000 becomes a value from -1 to 1 in steps of 0.001.
    for (float& v : d)
        v = static_cast<float>((ts::lcg(s) >> 16) % 2001) / 1000.0f - 1.0f;
    const std::vector<float> x = d;
    for (int sign : {+1, -1}) {
        d = x;
        ASSERT_EQ(four1(d.data(), nn, sign, stderr), 1);
        for (int k = 0; k < nn; ++k) {
            // The definition of the transform, summed in double precision and without twiddle
            // recurrence or reordering. Its rounding differs from four1's, hence a tolerance and
            // not equality.
            std::complex<double> sum = 0;
            for (int m = 0; m < nn; ++m)
                sum += std::complex<double>(x[2 * m], x[2 * m + 1]) *
                       std::polar(1.0, sign * 2.0 * M_PI * m * k / nn);
            EXPECT_NEAR(d[2 * k], sum.real(), 1e-4);
            EXPECT_NEAR(d[2 * k + 1], sum.imag(), 1e-4);
        }
    }
}

// The test model's transform is a second, recursive formulation of the same
// computation: decimation in time with each stage's twiddles from the same
// double-precision recurrence, the product rounded to single precision,
// every sum stored as single precision.
TEST(Four1, BitForBitAgainstARecursiveFormulation)
{
    std::uint32_t s = 987654321u;
    for (int nn = 2; nn <= 512; nn *= 2) {
        for (int sign : {+1, -1}) {
            std::vector<float> d(2 * nn);
            for (int k = 0; k < nn; ++k) {
                // The shift leaves 24 bits, so the integer lies in -2^23 to 2^23 - 1 and converts
                // to float exactly. The divisors give real parts up to about 28 and imaginary
                // parts up to about 1.2.
                d[2 * k] = static_cast<float>(static_cast<int>(ts::lcg(s) >> 8) - (1 << 23)) / 3e5f;
                d[2 * k + 1] = static_cast<float>(static_cast<int>(ts::lcg(s) >> 8) - (1 << 23)) / 7e6f;
            }
            // The model's result and the copy for four1_plain must both be taken before four1
            // overwrites d.
            const std::vector<float> want = smodel::transform(d, sign, {});
            std::vector<float> plain = d;
            ASSERT_EQ(four1(d.data(), nn, sign, stderr), 1);
            four1_plain(plain.data(), nn, sign);
            for (int i = 0; i < 2 * nn; ++i) {
                // Comparing bits also tells -0 from +0, which == on floats would treat as equal.
                ASSERT_EQ(ts::bits_of(d[i]), ts::bits_of(want[i])) << "nn " << nn << " sign " << sign << " value " << i;
                ASSERT_EQ(ts::bits_of(plain[i]), ts::bits_of(want[i]))
                    << "plain nn " << nn << " sign " << sign << " value " << i;
            }
        }
    }
}

// Random floats over a wide range of magnitudes, with some zeros of both signs.
std::vector<float> random_values(int count, std::uint32_t& s)
{
    std::vector<float> v(count);
    for (float& x : v) {
        // The top four bits give 0 to 15: 0 and 1 become the two zeros, about one value in eight,
        // and 2 to 15 scale the mantissa by 2^-18 up to 2^21.
        const unsigned pick = ts::lcg(s) >> 28;
        const float mantissa = static_cast<float>(static_cast<int>(ts::lcg(s) >> 8) - (1 << 23)) / 8388608.0f;
        x = pick == 0 ? 0.0f : pick == 1 ? -0.0f : std::ldexp(mantissa, static_cast<int>(pick) * 3 - 24);
    }
    return v;
}

TEST(Four1Schedules, TheBuildCarriesWhatThisProcessorRuns)
{
    int count = 0;
    const four1_schedule* all = four1_schedules(count);
    // The order matters, since names are compared by position, and plain comes first.
    std::vector<std::string> want = {"plain"};
#ifdef QUENLOR_SIMD_SSE2
    want.push_back("sse2");
#endif
#ifdef QUENLOR_SIMD_AVX
    // Being compiled in is not enough for avx and avx512: the processor must report them too, so
    // the expected list varies between machines running the same build.
    if (__builtin_cpu_supports("avx"))
        want.push_back("avx");
#endif
#ifdef QUENLOR_SIMD_AVX512
    if (__builtin_cpu_supports("avx512f"))
        want.push_back("avx512");
#endif
    ASSERT_EQ(count, static_cast<int>(want.size()));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(all[i].name, want[i]);
}

TEST(Four1Schedules, EveryScheduleEqualsThePlainOneBitForBit)
{
    int count = 0;
    const four1_schedule* all = four1_schedules(count);
    std::uint32_t s = 20240611u;
    for (int nn = 1; nn <= 1024; nn *= 2) {
        for (int sign : {+1, -1}) {
            for (int round = 0; round < 3; ++round) {
                // s runs on through the loops, so each round, sign and length gets new values.
                const std::vector<float> x = random_values(2 * nn, s);
                std::vector<float> want = x;
                four1_plain(want.data(), nn, sign);
                for (int v = 0; v < count; ++v) {
                    std::vector<float> d = x;
                    all[v].run(d.data(), nn, sign);
                    for (int i = 0; i < 2 * nn; ++i)
                        ASSERT_EQ(ts::bits_of(d[i]), ts::bits_of(want[i]))
                            << all[v].name << " nn " << nn << " sign " << sign << " value " << i;
                }
                std::vector<float> d = x;  // and four1 itself, through its check
                ASSERT_EQ(four1(d.data(), nn, sign, stderr), 1);
                ASSERT_EQ(std::memcmp(d.data(), want.data(), d.size() * sizeof(float)), 0) << nn;
            }
        }
    }
}

TEST(Four1, ForwardThenBackwardGivesNnTimesTheInput)
{
    const int nn = 128;
    // This is the real part of element 5. Changing it breaks the pure tone, so the spectrum is no
    // longer a single bin.
    std::vector<float> d = tone(nn, 5, +1);
    d[10] += 0.5f;
    const std::vector<float> x = d;
    ASSERT_EQ(four1(d.data(), nn, -1, stderr), 1);
    ASSERT_EQ(four1(d.data(), nn, +1, stderr), 1);
    // Neither direction divides by the length, so the round trip scales the input by nn, here 128.
    for (int i = 0; i < 2 * nn; ++i)
        EXPECT_NEAR(d[i], nn * x[i], 1e-3) << i;
}

TEST(DoFft, PadsWithZerosUpToTheTransformLength)
{
    // NaNs beyond n would spread into every bin if they were not zeroed.
    std::vector<float> d(2 * 256, std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 2 * 200; ++i)
        d[i] = 0.0f;
    d[0] = 1.0f;
    // Elements 200 to 255 are to be zeroed, leaving an impulse at 0 whose transform is exactly 1
    // in each bin. One NaN left over would fail the comparisons, as NaN equals nothing.
    ASSERT_EQ(do_fft(d.data(), 200, 256, 8, stderr), 1);
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(d[2 * k], 1.0f) << k;
        ASSERT_EQ(d[2 * k + 1], 0.0f) << k;
    }
}

TEST(DoFft, PassesTheTransformsRefusalOn)
{
    std::vector<float> d(2 * 6, 1.0f);
    ts::memout err;
    // With n equal to nn there is nothing to pad, so the result and the message come from the
    // length check alone.
    EXPECT_EQ(do_fft(d.data(), 6, 6, 3, err.f()), 0);
    EXPECT_EQ(err.str(), "four1 fft error: nn is not a power of 2\n");
}

TEST(WrtFftdat, ListsRealThenImaginaryParts)
{
    const float d[4] = {1.5f, -2.0f, 0.25f, 8.0f};
    ts::memout out;
    // The third argument is the step of the first column: element 1 is listed at 0.5. The
    // imaginary list starts again from 0.
    EXPECT_EQ(wrt_fftdat(d, 2, 0.5f, out.f()), 0);
    EXPECT_EQ(out.str(),
              "# input data real\n0.000000 1.500000\n0.500000 0.250000\n"
              "# input data imaginary\n0.000000 -2.000000\n0.500000 8.000000\n");
}

} // namespace
