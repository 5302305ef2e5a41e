// The per-block arithmetic around the transform: every schedule of
// blockpath.cpp's table against the plain one bit for bit, on random data and
// on data full of special values, the plain peak search against a search
// written differently, and every schedule of the many-block DC removal (and
// the public routines) against subdc_plain on each block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blockpath_impl.h"
#include "four1_impl.h"
#include "quenlor.h"
#include "bits.h"
#include "testdata.h"
#include "testsupport.h"
#include "written_order.h"

namespace {

// Equal bits, or both NaN: when two NaNs meet in a sum, which payload (and
// sign) the result keeps follows the operand order that the compiler picks
// for the plain loop, which the arithmetic does not fix.
::testing::AssertionResult same(float got, float want)
{
    if (ts::bits_of(got) == ts::bits_of(want) || (std::isnan(got) && std::isnan(want)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << got << " (0x" << std::hex << ts::bits_of(got)
                                         << ") against " << want << " (0x" << ts::bits_of(want) << ")";
}

// Mostly finite values over a wide range of magnitudes; with `special`, one
// value in four is a zero of either sign, an infinity, a NaN of either sign
// with some payload, a subnormal or one of a few repeated values (ties).
std::vector<float> values(int count, unsigned& s, bool special)
{
    static const std::vector<float> pool = [] {
        std::vector<float> p = ts::special_floats();
        for (float x : {std::numeric_limits<float>::max(), 1.0f, 3.5f, 3.5f})
            p.push_back(x);
        return p;
    }();
    std::vector<float> v(count);
    for (float& x : v)
        x = ts::wide_float(s, 40, special ? &pool : nullptr, 64);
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
        const int count = 1 + static_cast<int>(ts::lcg(s) % 300);
        std::vector<float> p = values(count, s, round % 2 == 0);
        if (round % 3 == 0)  // negative powers and zeros only, now and then
            for (float& x : p)
                x = -std::fabs(x);
        ASSERT_EQ(peak_plain(p.data(), count), peak_reference(p)) << "round " << round;
    }
}

// The schedules of blockpath.cpp's table that this processor runs.
std::vector<blockpath_schedule> schedules()
{
    int count = 0;
    const blockpath_schedule* all = blockpath_schedules(count);
    return std::vector<blockpath_schedule>(all, all + count);
}

// The per-block path has a schedule for each one-block schedule of the
// transform (test_four1.cpp holds those against the build and the
// processor); AVX-512 serves only the transform of several blocks.
TEST(SpectrumSchedules, TheSameAsTheTransformsForOneBlock)
{
    int count = 0;
    const four1_schedule* four1_all = four1_schedules(count);
    std::vector<std::string> want;
    for (int i = 0; i < count; ++i)
        if (std::string(four1_all[i].name) != "avx512")
            want.push_back(four1_all[i].name);
    std::vector<std::string> got;
    for (const blockpath_schedule& sch : schedules())
        got.push_back(sch.name);
    EXPECT_EQ(got, want);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "plain");
}

TEST(SpectrumSchedules, EveryScheduleEqualsThePlainOne)
{
    const std::vector<blockpath_schedule> all = schedules();
    const blockpath_schedule& plain = all[0];
    for (const blockpath_schedule& sch : all) {
        unsigned s = 20261223u;
        for (int round = 0; round < 3000; ++round) {
            // Every count up to 40, to reach every tail; then up to 300 and 256.
            const int count = round < 80 ? 1 + round % 40 : round % 7 == 0 ? 256 : 1 + static_cast<int>(ts::lcg(s) % 300);
            const bool special = round % 2 == 1;
            const std::vector<float> x = values(2 * count, s, special);

            std::vector<float> a = x;
            std::vector<float> b = x;
            plain.subdc(a.data(), count);
            sch.subdc(b.data(), count);
            for (int i = 0; i < 2 * count; ++i)
                ASSERT_TRUE(same(b[i], a[i])) << sch.name << " subdc round " << round << " value " << i;

            std::vector<float> pa(count + 1, 9.0f);  // the value past the end stays
            std::vector<float> pb(count + 1, 9.0f);
            plain.power(x.data(), count, pa.data());
            sch.power(x.data(), count, pb.data());
            for (int k = 0; k <= count; ++k)
                ASSERT_TRUE(same(pb[k], pa[k])) << sch.name << " power round " << round << " bin " << k;

            // Powers straight from the random values too: negative ones, NaNs
            // of both signs, ties and all-zero spectra.
            std::vector<float> p = special ? values(count, s, true) : pa;
            if (round % 5 == 0)
                for (float& v : p)
                    v = round % 10 == 0 ? 0.0f : -std::fabs(v);
            if (round % 5 == 1 && count > 2)  // the largest twice
                p[count - 1] = p[ts::lcg(s) % count] = std::numeric_limits<float>::max();
            ASSERT_EQ(sch.peak(p.data(), count), plain.peak(p.data(), count)) << sch.name << " peak round " << round;
        }
    }
}

// Every SIMD schedule's DC removal (one block, and the means of several at
// once), subtraction and power against the plain steps with each sum's
// operands in their written order (written_order.h), bit for bit on values
// full of NaNs with payloads: where two NaNs meet, the written first one
// wins.
TEST(SpectrumSchedules, EverySIMDScheduleCarriesTheNaNsOfTheWrittenOrder)
{
#ifndef QUENLOR_WRITTEN_ORDER
    GTEST_SKIP() << "the written order of sums is pinned on x86-64 only";
#else
    const std::vector<blockpath_schedule> all = schedules();
    unsigned s = 20261229u;
    for (int round = 0; round < 400; ++round) {
        const int count = round < 40 ? 1 + round : round % 3 == 0 ? 256 : 1 + static_cast<int>(ts::lcg(s) % 300);
        const int nblocks = 1 + round % 17;
        std::vector<std::vector<float>> x;
        for (int b = 0; b < nblocks; ++b)
            x.push_back(values(2 * count, s, true));
        std::vector<float> want_mean(2 * static_cast<size_t>(nblocks));
        for (int b = 0; b < nblocks; ++b)
            written::means(x[b].data(), count, &want_mean[2 * static_cast<size_t>(b)]);
        std::vector<float> want_sub = x[0];
        subtract_plain(want_sub.data(), count, want_mean[0], want_mean[1]);
        std::vector<float> want_power(count);
        written::power(x[0].data(), count, want_power.data());
        std::vector<const float*> ptr;
        for (const auto& b : x)
            ptr.push_back(b.data());
        for (size_t v = 1; v < all.size(); ++v) {
            const std::string what = std::string(all[v].name) + " round " + std::to_string(round);
            std::vector<float> mean(2 * static_cast<size_t>(nblocks));
            all[v].means_many(ptr.data(), nblocks, count, mean.data());
            for (size_t i = 0; i < mean.size(); ++i)
                ASSERT_EQ(ts::bits_of(mean[i]), ts::bits_of(want_mean[i])) << what << " mean " << i;
            std::vector<float> sub = x[0];
            all[v].subdc(sub.data(), count);
            for (int i = 0; i < 2 * count; ++i)
                ASSERT_EQ(ts::bits_of(sub[i]), ts::bits_of(want_sub[i])) << what << " subdc value " << i;
            std::vector<float> power(count);
            all[v].power(x[0].data(), count, power.data());
            for (int k = 0; k < count; ++k)
                ASSERT_EQ(ts::bits_of(power[k]), ts::bits_of(want_power[k])) << what << " power bin " << k;
        }
    }
#endif
}

// The public routines run the last schedule of the table.
TEST(SpectrumSchedules, ThePublicRoutinesRunTheFastest)
{
    const blockpath_schedule fast = schedules().back();
    unsigned s = 5u;
    for (int round = 0; round < 200; ++round) {
        const int count = 1 + static_cast<int>(ts::lcg(s) % 300);
        const std::vector<float> x = values(2 * count, s, round % 2 == 1);
        std::vector<float> a = x;
        std::vector<float> b = x;
        ts::memout err;
        ASSERT_EQ(subdc(a.data(), count, err.f()), 0);
        fast.subdc(b.data(), count);
        for (int i = 0; i < 2 * count; ++i)
            ASSERT_EQ(ts::bits_of(a[i]), ts::bits_of(b[i])) << "subdc round " << round << " value " << i;
        std::vector<float> pa(count);
        std::vector<float> pb(count);
        ASSERT_EQ(do_power(x.data(), count, pa.data()), 0);
        fast.power(x.data(), count, pb.data());
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(ts::bits_of(pa[k]), ts::bits_of(pb[k])) << "power round " << round << " bin " << k;
        ASSERT_EQ(peak_bin(x.data(), count), fast.peak(x.data(), count)) << "peak round " << round;
        EXPECT_EQ(err.str(), "");
    }
}

TEST(SpectrumSchedules, PeakOfTheSpecialCases)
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
        {{ts::float_from_bits(1), 0, -0.0f}, 0},
    };
    for (const blockpath_schedule& sch : schedules())
        for (const Case& c : cases)
            EXPECT_EQ(sch.peak(c.p.data(), static_cast<int>(c.p.size())), c.peak) << sch.name;
}

// --- the means of several blocks at once ---

using many_fn = void (*)(float* const*, int, int);

// The public routine with a size that it accepts, as a schedule.
void subdc_many_public(float* const* blocks, int nblocks, int count)
{
    ts::memout err;
    ASSERT_EQ(subdc_many(blocks, nblocks, count, err.f()), 0);
    ASSERT_EQ(err.str(), "");
}

struct many_schedule {
    const char* name;
    many_fn run;
};

// Schedule I's means_many, then its subtract on each block: the two halves
// that block_spectra uses apart, as one DC removal.
template <int I>
void means_then_subtract(float* const* blocks, int nblocks, int count)
{
    const blockpath_schedule sch = schedules()[I];
    std::vector<float> mean(2 * static_cast<size_t>(nblocks), 99.0f);
    sch.means_many(blocks, nblocks, count, mean.data());
    for (int b = 0; b < nblocks; ++b)
        sch.subtract(blocks[b], count, mean[2 * b], mean[2 * b + 1]);
}

// dc_means and dc_subtract, the public halves.
void means_then_subtract_public(float* const* blocks, int nblocks, int count)
{
    std::vector<float> mean(2 * static_cast<size_t>(nblocks), 99.0f);
    dc_means(blocks, nblocks, count, mean.data());
    for (int b = 0; b < nblocks; ++b)
        dc_subtract(blocks[b], count, mean[2 * b], mean[2 * b + 1]);
}

// The many-block DC removal of every schedule, the public routine, and
// each schedule's means and subtraction one after the other.
std::vector<many_schedule> many_schedules()
{
    std::vector<many_schedule> v = {{"public", subdc_many_public}, {"public halves", means_then_subtract_public}};
    for (const blockpath_schedule& sch : schedules())
        v.push_back({sch.name, sch.subdc_many});
    const many_fn halves[] = {means_then_subtract<0>, means_then_subtract<1>, means_then_subtract<2>};
    static std::vector<std::string> names;
    const std::vector<blockpath_schedule> all = schedules();
    if (names.empty())
        for (const blockpath_schedule& sch : all)
            names.push_back(std::string(sch.name) + " halves");
    EXPECT_LE(all.size(), 3u) << "a schedule without a halves row here";
    for (size_t i = 0; i < all.size() && i < 3; ++i)
        v.push_back({names[i].c_str(), halves[i]});
    return v;
}

// Blocks of count complex values in one buffer, each starting `gap` floats
// after the end of the one before (so at every alignment), the gaps holding
// a marker that must stay.
struct spaced {
    std::vector<float> buf;
    std::vector<float*> ptr;
    std::vector<size_t> at;
    spaced(const std::vector<std::vector<float>>& blocks, int first_gap)
    {
        size_t size = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            size += static_cast<size_t>(first_gap) + b % 5;
            at.push_back(size);
            size += blocks[b].size();
        }
        buf.assign(size + 3, 7.25f);
        for (size_t b = 0; b < blocks.size(); ++b)
            std::memcpy(buf.data() + at[b], blocks[b].data(), blocks[b].size() * sizeof(float));
        for (size_t b = 0; b < blocks.size(); ++b)
            ptr.push_back(buf.data() + at[b]);
    }
};

// Values of one kind: 0 random over 2^-20 .. 2^20, 1 with special values
// mixed in, 2 huge (up to the largest float, so that sums overflow), 3
// subnormal or nearly.
std::vector<float> kind_values(int count, unsigned& s, int kind)
{
    std::vector<float> v = values(count, s, kind == 1);
    if (kind >= 2)
        for (float& x : v) {
            int e = 0;
            const float m = std::frexp(x, &e);
            x = std::ldexp(m, kind == 2 ? 100 + static_cast<int>(ts::lcg(s) % 29) : -150 + static_cast<int>(ts::lcg(s) % 30));
        }
    return v;
}

TEST(SubdcMany, EveryScheduleEqualsThePlainOneOnEachBlock)
{
    unsigned s = 19u;
    for (const many_schedule& sch : many_schedules()) {
        int round = 0;
        for (int n : {1, 2, 3, 255, 256, 257}) {
            for (int nblocks = 1; nblocks <= 17; ++nblocks) {
                for (int kind = 0; kind < 4; ++kind, ++round) {
                    std::vector<std::vector<float>> blocks;
                    for (int b = 0; b < nblocks; ++b)
                        blocks.push_back(kind_values(2 * n, s, (kind + b) % 4));
                    std::vector<std::vector<float>> want = blocks;
                    for (auto& w : want)
                        subdc_plain(w.data(), n);
                    spaced got(blocks, round % 3);
                    sch.run(got.ptr.data(), nblocks, n);
                    for (int b = 0; b < nblocks; ++b)
                        for (int i = 0; i < 2 * n; ++i)
                            ASSERT_TRUE(same(got.ptr[b][i], want[b][i]))
                                << sch.name << " n " << n << " blocks " << nblocks << " kind " << kind << " block "
                                << b << " value " << i;
                    // Each block in its own allocation of exactly its size too,
                    // where the sanitizers see any read past a block's end.
                    std::vector<float*> own;
                    for (auto& v : blocks)
                        own.push_back(v.data());
                    sch.run(own.data(), nblocks, n);
                    for (int k = 0; k < nblocks; ++k)
                        for (int i = 0; i < 2 * n; ++i)
                            ASSERT_TRUE(same(blocks[k][i], want[k][i])) << sch.name << " own block " << k;
                    size_t b = 0;
                    for (size_t i = 0; i < got.buf.size(); ++i) {
                        if (b < got.at.size() && i == got.at[b]) {
                            i += 2 * static_cast<size_t>(n) - 1;
                            ++b;
                            continue;
                        }
                        ASSERT_EQ(ts::bits_of(got.buf[i]), ts::bits_of(7.25f)) << sch.name << " wrote outside the blocks at " << i;
                    }
                }
            }
        }
    }
}

// Results worked by hand, one kind of block in each lane: all 0.1f (sums
// 25.600061416625977, means 0.10000023990869522, every value -2^-22), all
// 1.0f (zeros), one NaN real part (every real part NaN, the imaginary parts
// 3 - 3), one infinite imaginary part (itself NaN, the others -inf).
TEST(SubdcMany, KeepsEachBlockToItsOwnLane)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const many_schedule& sch : many_schedules()) {
        for (int nblocks : {1, 4, 5, 16, 17}) {
            std::vector<std::vector<float>> blocks;
            for (int b = 0; b < nblocks; ++b) {
                std::vector<float> v(512, b % 4 == 0 ? 0.1f : 1.0f);
                if (b % 4 == 2) {
                    std::fill(v.begin(), v.end(), 3.0f);
                    v[2 * 100] = std::numeric_limits<float>::quiet_NaN();
                }
                if (b % 4 == 3)
                    v[2 * 7 + 1] = inf;
                blocks.push_back(v);
            }
            spaced got(blocks, 1);
            sch.run(got.ptr.data(), nblocks, 256);
            for (int b = 0; b < nblocks; ++b) {
                for (int k = 0; k < 256; ++k) {
                    const float re = got.ptr[b][2 * k];
                    const float im = got.ptr[b][2 * k + 1];
                    const std::string at = std::string(sch.name) + " block " + std::to_string(b) + " k " + std::to_string(k);
                    switch (b % 4) {
                    case 0:
                        ASSERT_EQ(re, -0x1p-22f) << at;
                        ASSERT_EQ(im, -0x1p-22f) << at;
                        break;
                    case 1:
                        ASSERT_EQ(ts::bits_of(re), 0u) << at;
                        ASSERT_EQ(ts::bits_of(im), 0u) << at;
                        break;
                    case 2:
                        ASSERT_TRUE(std::isnan(re)) << at;
                        ASSERT_EQ(ts::bits_of(im), 0u) << at;
                        break;
                    default:
                        ASSERT_EQ(ts::bits_of(re), 0u) << at;
                        if (k == 7)
                            ASSERT_TRUE(std::isnan(im)) << at;
                        else
                            ASSERT_EQ(im, -inf) << at;
                    }
                }
            }
        }
    }
}

TEST(SubdcMany, RefusesANonPositiveSizeOnceAndSkipsNoBlocks)
{
    struct Case {
        int nblocks;
        int n;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {3, 0, 1, "error: array size too small in subdc (0)\n"},
        {17, -5, 1, "error: array size too small in subdc (-5)\n"},
        {0, 0, 1, "error: array size too small in subdc (0)\n"},
        {0, 4, 0, ""},
        {-2, 4, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<float> d(17 * 8, 2.5f);
        d[3] = 9.0f;
        std::vector<float*> ptr;
        for (int b = 0; b < 17; ++b)
            ptr.push_back(d.data() + 8 * b);
        ts::memout err;
        EXPECT_EQ(subdc_many(ptr.data(), c.nblocks, c.n, err.f()), c.status) << c.nblocks << " " << c.n;
        EXPECT_EQ(err.str(), c.message);
        for (size_t i = 0; i < d.size(); ++i)
            ASSERT_EQ(d[i], i == 3 ? 9.0f : 2.5f) << c.nblocks << " " << c.n << " value " << i;
    }
}

} // namespace
