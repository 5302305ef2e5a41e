// DC removal, power, listing and peak track, and the run constants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quenlor.h"
#include "testsupport.h"
#include "testdata.h"

namespace {

// These tests drive the spectrum routines one stage at a time on small arrays of interleaved real
// and imaginary floats, and compare with results worked out beforehand. Most numeric checks are
// exact, because the order and precision of the rounding is itself under test. Text goes to
// in-memory streams and is compared character by character, so digits and separators count as
// behaviour too. Each test builds its own data; the tone test chains several routines, from
// generator through transform to power.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// 1/(256 * 3.125e-05f) rounded to single precision, worked by hand: 125 - 2^-17.
using ts::kDf;

TEST(RunConstants, MatchTheWorkedValues)
{
    const runconst rc = make_runconst();
    EXPECT_EQ(rc.n, 256);
    EXPECT_EQ(rc.nblocks, 100);
    EXPECT_EQ(rc.p2, 8);
    EXPECT_EQ(rc.ntotal, 256);
    // Neighbouring floats near 3.1e-05 lie about 3.6e-12 apart, so a tolerance of 1e-15 admits a
    // single float and absorbs only the shortened decimal.
    EXPECT_NEAR(static_cast<double>(rc.dt), 3.1250001484e-05, 1e-15);
    EXPECT_EQ(rc.df, kDf);
    // Floats between 64 and 128 are 2^-17 apart, so kDf is the float just below 125. That missing
    // step explains the endings such as 124.999992 in the listings below.
    EXPECT_EQ(static_cast<double>(kDf), 125.0 - std::ldexp(1.0, -17));
    EXPECT_EQ(ts::f6(rc.df), "124.999992");
}

TEST(Subdc, BlocksWhoseSumsAreExactBecomeZero)
{
    // Every partial sum of these values is exact, at most 256 * 3 = 768, so the mean equals the
    // value and nothing is left over.
    for (float v : {0.0f, 1.0f, 0.5f, 3.0f}) {
        std::vector<float> d(512, v);
        ASSERT_EQ(subdc(d.data(), 256, stderr), 0);
        for (float x : d)
            ASSERT_EQ(x, 0.0f) << "value " << v;
    }
}

TEST(Subdc, PointOneBlockKeepsTheSinglePrecisionResidue)
{
    // The single-precision running sum ends at 25.600061416625977, so both
    // means are 0.10000023990869522 and every value becomes -2^-22.
    std::vector<float> d(512, 0.1f);
    // A sum kept in double precision would be exact here and leave zeros, so this residue pins the
    // single-precision accumulation in sample order.
    ASSERT_EQ(subdc(d.data(), 256, stderr), 0);
    for (float x : d)
        ASSERT_EQ(static_cast<double>(x), -2.384185791015625e-07);
}

TEST(Subdc, RealAndImaginaryMeansAreSeparate)
{
    std::vector<float> d(512);
    for (int k = 0; k < 256; ++k) {
        d[2 * k] = 1.0f;
        d[2 * k + 1] = static_cast<float>(k);  // mean 127.5, exact
    }
    ASSERT_EQ(subdc(d.data(), 256, stderr), 0);
    for (int k = 0; k < 256; ++k) {
        // A mean taken over both parts together would leave something here; zero shows that the
        // ramp in the odd slots does not leak into the even ones.
        EXPECT_EQ(d[2 * k], 0.0f);
        EXPECT_EQ(d[2 * k + 1], static_cast<float>(k) - 127.5f);
    }
}

TEST(Subdc, TheMeanIsTheQuotientRoundedOnce)
{
    // Three samples, real parts 1, 2, 4 (sum 7, exact) and imaginary parts
    // 1, 2, 7 (sum 10): 7/3 rounds to 2.3333332538604736 (0x40155555) and
    // 10/3 to 3.3333332538604736 (0x40555555); the reciprocal 1/3 rounded
    // first would give 2.3333334922790527 and 3.3333334922790527. Every
    // difference is exact in single precision.
    float d[6] = {1.0f, 1.0f, 2.0f, 2.0f, 4.0f, 7.0f};
    ASSERT_EQ(subdc(d, 3, stderr), 0);
    const double mre = 2.3333332538604736, mim = 3.3333332538604736;
    EXPECT_EQ(static_cast<double>(d[0]), 1.0 - mre);
    EXPECT_EQ(static_cast<double>(d[2]), 2.0 - mre);
    EXPECT_EQ(static_cast<double>(d[4]), 4.0 - mre);
    EXPECT_EQ(static_cast<double>(d[1]), 1.0 - mim);
    EXPECT_EQ(static_cast<double>(d[3]), 2.0 - mim);
    EXPECT_EQ(static_cast<double>(d[5]), 7.0 - mim);
}

TEST(Subdc, SingleSampleBecomesZero)
{
    // With one sample the mean is the sample itself, so the division by 1 and the subtraction must
    // cancel exactly.
    float d[2] = {7.25f, -1.5f};
    ASSERT_EQ(subdc(d, 1, stderr), 0);
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[1], 0.0f);
}

TEST(Subdc, NonFiniteValuesFlowThrough)
{
    std::vector<float> d(512);
    for (int k = 0; k < 256; ++k)
        d[2 * k + 1] = static_cast<float>(k);
    // Index 6 is the real part of sample 3. Its NaN enters the real sum, so the mean and then all
    // 256 real parts become NaN, while the imaginary mean stays 127.5.
    d[6] = kNaN;
    ASSERT_EQ(subdc(d.data(), 256, stderr), 0);
    for (int k = 0; k < 256; ++k) {
        EXPECT_TRUE(std::isnan(d[2 * k])) << k;
        EXPECT_EQ(d[2 * k + 1], static_cast<float>(k) - 127.5f);
    }

    std::vector<float> e(512, 2.0f);
    // Index 10 is the real part of sample 5. The real mean becomes +inf, so 2 - inf gives -inf
    // everywhere except at sample 5 itself, where inf - inf is NaN.
    e[10] = kInf;
    ASSERT_EQ(subdc(e.data(), 256, stderr), 0);
    for (int k = 0; k < 256; ++k) {
        if (k == 5)
            EXPECT_TRUE(std::isnan(e[2 * k]));
        else
            EXPECT_EQ(e[2 * k], -kInf) << k;
        EXPECT_EQ(e[2 * k + 1], 0.0f);
    }
}

TEST(Subdc, RefusesANonPositiveCount)
{
    // Zero and a negative count take the same refusal: status 1, one message carrying the count,
    // and the data left as it was.
    for (int count : {0, -3}) {
        float d[2] = {1.0f, 2.0f};
        ts::memout err;
        EXPECT_EQ(subdc(d, count, err.f()), 1);
        EXPECT_EQ(err.str(), "error: array size too small in subdc (" + std::to_string(count) + ")\n");
        EXPECT_EQ(d[0], 1.0f);
        EXPECT_EQ(d[1], 2.0f);
    }
}

TEST(DoPower, FormsTheSumInDoublePrecision)
{
    // (1 + 2^-12)^2 + (2^-12)^2 = 1 + 2^-11 + 2^-23 exactly, a float; summing
    // single-precision squares would round it to 1 + 2^-11.
    const float d[6] = {3.0f, -4.0f, 1.0f + 0x1p-12f, 0x1p-12f, 0.0f, 0.0f};
    float p[3];
    EXPECT_EQ(do_power(d, 3, p), 0);
    EXPECT_EQ(p[0], 25.0f);
    EXPECT_EQ(p[1], 1.0f + 0x1p-11f + 0x1p-23f);
    EXPECT_EQ(p[2], 0.0f);
}

TEST(WrtPspect, PositiveHalfThenSeparatorThenNegativeHalf)
{
    const float p[4] = {1.0f, 2.5f, 3.0f, 0.125f};
    ts::memout out;
    // With four bins the upper two stand for negative frequencies: bin 2 is listed at (2 - 4) *
    // kDf = -249.999985.
    EXPECT_EQ(wrt_pspect(p, 4, kDf, out.f()), 0);
    EXPECT_EQ(out.str(),
              "# Power Spectrum\n"
              "0.000000 1.000000\n"
              "124.999992 2.500000\n"
              "#\n"
              "-249.999985 3.000000\n"
              "-124.999992 0.125000\n");
}

TEST(WrtPspect, FullListingFrequenciesAreNotRoundedToSinglePrecision)
{
    std::vector<float> p(256, 0.0f);
    ts::memout out;
    wrt_pspect(p.data(), 256, kDf, out.f());
    const std::vector<std::string> l = ts::lines(out.str());
    // One header, 256 bins and one separator make 258 lines, so bin k is at index k + 1 below 128
    // and at k + 2 from there on.
    ASSERT_EQ(l.size(), 258u);
    EXPECT_EQ(l[0], "# Power Spectrum");
    EXPECT_EQ(l[1], "0.000000 0.000000");
    EXPECT_EQ(l[2], "124.999992 0.000000");
    // 3 * kDf is 374.999977 in double; rounding the product to a float would print 374.999969,
    // which is what the peak track expects for the same bin.
    EXPECT_EQ(l[4], "374.999977 0.000000");
    EXPECT_EQ(l[128], "15874.999031 0.000000");
    EXPECT_EQ(l[129], "#");
    EXPECT_EQ(l[130], "-15999.999023 0.000000");
    EXPECT_EQ(l[257], "-124.999992 0.000000");
}


TEST(WrtPspect, TheLongestListingLeavesInOneWriteAsPrintfSpellsIt)
{
    // The longest lines single precision allows, and the values printf spells.
    std::vector<float> p(256, std::numeric_limits<float>::max());
    p[3] = kInf;
    p[200] = kNaN;
    p[201] = -kNaN;
    p[7] = std::numeric_limits<float>::denorm_min();
    std::string want = "# Power Spectrum\n";
    for (int k = 0; k < 256; ++k) {
        if (k == 128)
            want += "#\n";
        char line[128];
        // The expected text keeps the product in double and leaves the spelling of infinities and
        // signed NaNs to the C library, so the comparison follows the platform's printf.
        std::snprintf(line, sizeof line, "%f %f\n", (k < 128 ? k : k - 256) * static_cast<double>(kDf),
                      static_cast<double>(p[k]));
        want += line;
    }
    ts::counted_stream out;
    EXPECT_EQ(wrt_pspect(p.data(), 256, kDf, out.f), 0);
    EXPECT_EQ(out.bytes, want);
    // Equal bytes alone would not show this: the count fails if the listing is split, even at its
    // longest.
    EXPECT_EQ(out.writes, 1);
}

struct PeakCase {
    const char* name;
    // Bins may be given out of order, which lets the tie and infinity cases name the higher bin
    // first.
    std::vector<std::pair<int, float>> bins;  // bin, power; the rest are 0
    int block;
    // The start time is block * 256 * dt, then comes the signed frequency rounded to a float. For
    // bin 200, -56 * kDf is about -6999.999573, and the nearest float prints as -6999.999512.
    const char* line;
};

TEST(Dopeak, PicksTheStrongestBinAndWritesTimeAndFrequency)
{
    const PeakCase cases[] = {
        {"lone bin 240 as block 1", {{240, 1.0f}}, 1, "0.008000 -1999.999878\n"},
        {"bin 3 is rounded to single precision", {{3, 9.0f}}, 2, "0.016000 374.999969\n"},
        {"bin 16", {{16, 65536.0f}}, 1, "0.008000 1999.999878\n"},
        {"tie keeps the lower bin", {{130, 4.0f}, {2, 4.0f}}, 0, "0.000000 249.999985\n"},
        {"stronger later bin wins", {{2, 4.0f}, {200, 4.5f}}, 0, "0.000000 -6999.999512\n"},
        {"no positive power gives 0", {}, 99, "0.792000 0.000000\n"},
        {"negative powers are never chosen", {{5, -1.0f}}, 0, "0.000000 0.000000\n"},
        {"NaN is never chosen", {{1, kNaN}, {128, 2.0f}}, 50, "0.400000 -15999.999023\n"},
        {"the first infinity wins", {{7, 3.0f}, {255, kInf}, {254, kInf}}, 3, "0.024000 -249.999985\n"},
        {"bin 0 carries frequency 0", {{0, 1e-9f}}, 1, "0.008000 0.000000\n"},
    };
    for (const auto& c : cases) {
        std::vector<float> p(256, 0.0f);
        for (const auto& b : c.bins)
            p[b.first] = b.second;
        ts::memout out, file;
        EXPECT_EQ(dopeak(p.data(), 256, kDf, kDt, file.f(), c.block, out.f()), 0);
        EXPECT_EQ(file.str(), c.line) << c.name;
        // The track line and the listing go to different streams; the listing stream receives the
        // header and no bins.
        EXPECT_EQ(out.str(), "# Power Spectrum\n") << c.name;
    }
}

TEST(Dopeak, BlockStartTimesRunInStepsOfEightMilliseconds)
{
    std::vector<float> p(256, 0.0f);
    for (int block = 0; block < 100; ++block) {
        ts::memout out, file;
        dopeak(p.data(), 256, kDf, kDt, file.f(), block, out.f());
        char want[32];
        // dt is slightly above 1/32000, and this checks that the excess stays invisible at six
        // decimals up to block 99, at 0.792000.
        std::snprintf(want, sizeof want, "0.%03d000 0.000000\n", 8 * block);
        ASSERT_EQ(file.str(), want);
    }
}

TEST(Sinwave, IsA6500HzRealTone)
{
    // The 9.0f filler makes sure that the zero imaginary parts are written, not merely left over.
    std::vector<float> d(512, 9.0f);
    EXPECT_EQ(sinwave(256, d.data()), 0);
    for (int k = 0; k < 256; ++k) {
        // 6500 Hz at 32000 samples/s is 13/64 of a turn per sample.
        EXPECT_NEAR(d[2 * k], std::sin(2.0 * M_PI * 13.0 * k / 64.0), 1e-6) << k;
        EXPECT_EQ(d[2 * k + 1], 0.0f);
    }
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[32], 1.0f);  // sample 16: 3.25 turns
    // 6500 Hz is bin 52 (and its mirror 204, the tone being real).
    ASSERT_EQ(four1(d.data(), 256, +1, stderr), 1);
    std::vector<float> p(256);
    do_power(d.data(), 256, p.data());
    for (int k = 0; k < 256; ++k)
        EXPECT_NEAR(p[k], (k == 52 || k == 204) ? 16384.0 : 0.0, 1.0) << k;
}

TEST(ReadBlock, DropsTheTailAndFillsWithZeros)
{
    // 2 whole samples and 7 bytes of a third.
    std::string bytes = ts::float_bytes({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
    // A sample takes 8 bytes, so 23 bytes are 2 * 8 + 7. The float 5.0f arrives whole, but its
    // partner is cut short, so it is dropped as well.
    bytes.resize(23);
    FILE* in = fmemopen(&bytes[0], bytes.size(), "rb");
    ASSERT_NE(in, nullptr);
    // Starting from NaN shows that every slot after the two samples is really overwritten with
    // zero.
    std::vector<float> d(512, kNaN);
    size_t got = 0;
    EXPECT_EQ(read_block(in, d.data(), 256, &got), 2);
    EXPECT_EQ(got, 23u);  // the dropped 7 bytes are counted
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_EQ(d[3], 4.0f);
    for (int i = 4; i < 512; ++i)
        ASSERT_EQ(d[i], 0.0f) << i;
    // At end of input both the sample count and the byte count are 0, which tells it apart from a
    // short read that still carried bytes.
    EXPECT_EQ(read_block(in, d.data(), 256, &got), 0);
    EXPECT_EQ(got, 0u);
    std::fclose(in);
}

} // namespace
