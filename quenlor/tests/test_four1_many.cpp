// The transform of several blocks at once: every schedule's many-block form
// against the plain transform of each block alone, bit for bit, on every
// block count up to 17 and lengths up to 4096, on ordinary values and on
// values full of NaNs, infinities and subnormals; and the length check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "four1_impl.h"
#include "quenlor.h"
#include "bits.h"
#include "testdata.h"
#include "testsupport.h"
#include "written_order.h"

namespace {

// f as its bits in hexadecimal and as a number.
std::string hex(float f)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x%08x (%a)", static_cast<unsigned>(ts::bits_of(f)), static_cast<double>(f));
    return text;
}

// Values over a wide range of magnitudes; with `special`, about one in
// three is a zero of either sign, an infinity, a NaN of either sign with
// some payload, a subnormal or the largest float.
float value(unsigned& s, bool special)
{
    static const std::vector<float> pool = [] {
        std::vector<float> p = ts::special_floats();
        p.push_back(ts::float_from_bits(0x00400000u));
        p.push_back(std::numeric_limits<float>::max());
        return p;
    }();
    return ts::wide_float(s, 48, special ? &pool : nullptr, 80);
}

// `count` blocks of nn complex values in one buffer, apart from one another
// and out of order (block i lies after block i+1), one complex value off
// the buffer's alignment, with guard values between them that must stay.
struct blockset {
    std::vector<float> store;
    std::vector<float*> ptr;
    int nn;

    blockset(int count, int nn_, unsigned& s, bool special) : nn(nn_)
    {
        const size_t stride = 2 * static_cast<size_t>(nn) + 6;
        store.assign(stride * count + 2, 7.25f);
        for (int i = 0; i < count; ++i) {
            float* b = store.data() + 2 + stride * (count - 1 - i);
            ptr.push_back(b);
            for (int v = 0; v < 2 * nn; ++v)
                b[v] = value(s, special && (i % 3 != 1));  // some blocks ordinary
        }
    }

    std::vector<float> block(int i) const { return std::vector<float>(ptr[i], ptr[i] + 2 * nn); }

    // A copy whose pointers point into its own buffer.
    blockset copy() const
    {
        blockset c = *this;
        for (size_t i = 0; i < ptr.size(); ++i)
            c.ptr[i] = c.store.data() + (ptr[i] - store.data());
        return c;
    }
};

// Results that must agree: with `exact`, bit for bit; without, bit for bit
// or both NaN. Where two different NaNs meet in a sum, which one the result
// carries follows the operand order, which a compiler may swap in a plain
// sum: the plain form fixes no NaN's sign or payload, while each SIMD
// schedule's one-block and many-block forms run the same instructions.
bool agree(float got, float want, bool exact)
{
    return ts::bits_of(got) == ts::bits_of(want) || (!exact && std::isnan(got) && std::isnan(want));
}

// Every block of `got` agreeing with its result in `want`, and the guard
// values between the blocks untouched.
::testing::AssertionResult matches(const blockset& got, const std::vector<std::vector<float>>& want, bool exact)
{
    for (size_t i = 0; i < got.ptr.size(); ++i)
        for (int v = 0; v < 2 * got.nn; ++v)
            if (!agree(got.ptr[i][v], want[i][v], exact))
                return ::testing::AssertionFailure() << "block " << i << " value " << v << ": " << hex(got.ptr[i][v])
                                                     << " against " << hex(want[i][v]);
    const size_t stride = 2 * static_cast<size_t>(got.nn) + 6;
    for (size_t i = 0; i < got.store.size(); ++i) {
        const bool guard = i < 2 || (i - 2) % stride >= 2 * static_cast<size_t>(got.nn);
        if (guard && got.store[i] != 7.25f)
            return ::testing::AssertionFailure() << "guard value " << i << " changed";
    }
    return ::testing::AssertionSuccess();
}

// Each block of x transformed alone by `run`.
std::vector<std::vector<float>> one_by_one(const blockset& x, void (*run)(float*, int, int), int sign)
{
    std::vector<std::vector<float>> r;
    for (size_t i = 0; i < x.ptr.size(); ++i) {
        r.push_back(x.block(static_cast<int>(i)));
        run(r.back().data(), x.nn, sign);
    }
    return r;
}

struct trial {
    int nn;
    int count;
    int sign;
    bool special;
};

std::vector<trial> trials()
{
    std::vector<trial> t;
    for (int nn = 1; nn <= 4096; nn *= 2)
        for (int count = 1; count <= 17; ++count)
            for (int sign : {+1, -1})
                t.push_back({nn, count, sign, (count + nn) % 2 == 1});
    for (int count : {1, 3, 8}) {  // one length beyond, and both kinds of data at every count above
        t.push_back({8192, count, +1, count != 3});
        t.push_back({16, count, +1, true});
        t.push_back({16, count, +1, false});
    }
    return t;
}

TEST(Four1Many, EveryScheduleEqualsThePlainTransformOfEachBlock)
{
    int nsched = 0;
    const four1_schedule* all = four1_schedules(nsched);
    unsigned s = 20261224u;
    for (const trial& t : trials()) {
        const blockset x(t.count, t.nn, s, t.special);
        const std::vector<std::vector<float>> plain = one_by_one(x, four1_plain, t.sign);
        for (int v = 0; v < nsched; ++v) {
            blockset got = x.copy();
            all[v].many(got.ptr.data(), t.count, t.nn, t.sign);
            const std::string what = std::string(all[v].name) + " nn " + std::to_string(t.nn) + " count " +
                                     std::to_string(t.count) + " sign " + std::to_string(t.sign) +
                                     (t.special ? " special values" : "");
            ASSERT_TRUE(matches(got, plain, !t.special)) << what << ", against the plain transform";
            ASSERT_TRUE(matches(got, one_by_one(x, all[v].run, t.sign), true))
                << what << ", against the same schedule block by block";
        }
    }
}

// Blocks of zeros of both signs: every value the transform forms is then a
// zero, and each zero's sign follows from the signs before it through every
// product and sum, so a schedule that forms any one sign otherwise (say
// re + 0 im for re - 0 im with the twiddle (1, 0)) shows in the results,
// which must be the plain transform's bit for bit. Signs drawn afresh for
// each value soon leave only positive zeros after a few stages; signs that
// repeat every 2, 4, 8 or 16 elements keep both signs in every stage. A few
// blocks also hold an infinity, which spreads the one default NaN.
TEST(Four1Many, ZerosOfBothSignsKeepThePlainTransformsSigns)
{
    int nsched = 0;
    const four1_schedule* all = four1_schedules(nsched);
    unsigned s = 20261226u;
    for (int nn : {8, 64, 128, 256, 1024}) {
        for (int count : {1, 3, 16}) {
            for (int sign : {+1, -1}) {
                blockset x(count, nn, s, false);
                for (int i = 0; i < count; ++i) {
                    const int period = i % 5 == 0 ? 0 : 1 << (i % 5);  // 0: no period
                    bool negative[32];
                    for (bool& n : negative)
                        n = ts::lcg(s) >> 31;
                    for (int v = 0; v < 2 * nn; ++v) {
                        const bool neg = period == 0 ? ts::lcg(s) >> 31 : negative[v % (2 * period)];
                        x.ptr[i][v] = neg ? -0.0f : 0.0f;
                    }
                    if (i % 7 == 6)
                        x.ptr[i][ts::lcg(s) % (2 * nn)] = std::numeric_limits<float>::infinity();
                }
                const std::vector<std::vector<float>> plain = one_by_one(x, four1_plain, sign);
                for (int v = 0; v < nsched; ++v) {
                    blockset got = x.copy();
                    all[v].many(got.ptr.data(), count, nn, sign);
                    ASSERT_TRUE(matches(got, plain, true)) << all[v].name << " nn " << nn << " count " << count
                                                           << " sign " << sign;
                }
            }
        }
    }
}

// Every SIMD schedule, one block at a time and several at once, against the
// plain steps with each sum's operands in their written order
// (written_order.h), bit for bit on blocks full of NaNs with payloads,
// infinities, zeros of both signs and subnormals: where two NaNs meet, the
// written first one wins in every schedule, in float lanes as in double.
TEST(Four1Many, EverySIMDScheduleCarriesTheNaNsOfTheWrittenOrder)
{
#ifndef QUENLOR_WRITTEN_ORDER
    GTEST_SKIP() << "the written order of sums is pinned on x86-64 only";
#else
    int nsched = 0;
    const four1_schedule* all = four1_schedules(nsched);
    unsigned s = 20261227u;
    for (int nn = 2; nn <= 2048; nn *= 2) {
        for (int count : {1, 5, 16}) {
            for (int sign : {+1, -1}) {
                const blockset x(count, nn, s, true);
                std::vector<std::vector<float>> want;
                for (int i = 0; i < count; ++i) {
                    want.push_back(x.block(i));
                    written::four1(want.back().data(), nn, sign);
                }
                for (int v = 1; v < nsched; ++v) {
                    const std::string what = std::string(all[v].name) + " nn " + std::to_string(nn) + " count " +
                                             std::to_string(count) + " sign " + std::to_string(sign);
                    blockset got = x.copy();
                    all[v].many(got.ptr.data(), count, nn, sign);
                    ASSERT_TRUE(matches(got, want, true)) << what << ", several blocks at once";
                    ASSERT_TRUE(matches(got, one_by_one(x, all[v].run, sign), true)) << what << ", block by block";
                }
            }
        }
    }
#endif
}

TEST(Four1Many, EqualsFour1CalledOnEachBlock)
{
    unsigned s = 99u;
    for (int nn : {1, 2, 4, 8, 64, 256, 1024}) {
        for (int count : {1, 2, 5, 16, 17}) {
            const blockset x(count, nn, s, count % 2 == 0);
            std::vector<std::vector<float>> want;
            for (int i = 0; i < count; ++i) {
                want.push_back(x.block(i));
                ASSERT_EQ(four1(want.back().data(), nn, +1, stderr), 1);
            }
            blockset got = x.copy();
            ts::memout err;
            ASSERT_EQ(four1_many(got.ptr.data(), count, nn, +1, err.f()), 1);
            ASSERT_TRUE(matches(got, want, true)) << "nn " << nn << " count " << count;
            EXPECT_EQ(err.str(), "");
        }
    }
}

TEST(Four1Many, ImpulsesGiveExactlyOneEverywhereInEveryBlock)
{
    // Each block an impulse at element 0, scaled by its index: every
    // element of block i becomes exactly i + 1 (the twiddles multiply only
    // zeros, and (i + 1) * 1 - 0 is exact).
    for (int nn : {8, 256, 4096}) {
        const int count = 11;
        std::vector<std::vector<float>> d(count, std::vector<float>(2 * nn, 0.0f));
        std::vector<float*> p;
        for (int i = 0; i < count; ++i) {
            d[i][0] = static_cast<float>(i + 1);
            p.push_back(d[i].data());
        }
        ASSERT_EQ(four1_many(p.data(), count, nn, +1, stderr), 1);
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < nn; ++k) {
                ASSERT_EQ(d[i][2 * k], static_cast<float>(i + 1)) << "nn " << nn << " block " << i << " k " << k;
                ASSERT_EQ(d[i][2 * k + 1], 0.0f) << "nn " << nn << " block " << i << " k " << k;
            }
    }
}

TEST(Four1Many, LengthsThatAreNotPowersOfTwoAreRefusedOnceAndTouchNothing)
{
    const struct { int nn; int count; } cases[] = {{6, 3}, {12, 1}, {255, 17}, {257, 2}, {3, 0}};
    unsigned s = 5u;
    for (const auto& c : cases) {
        const blockset x(c.count, c.nn, s, false);
        blockset got = x.copy();
        ts::memout err;
        EXPECT_EQ(four1_many(got.ptr.data(), c.count, c.nn, +1, err.f()), 0) << c.nn;
        EXPECT_EQ(err.str(), "four1 fft error: nn is not a power of 2\n") << c.nn;
        EXPECT_EQ(std::memcmp(got.store.data(), x.store.data(), x.store.size() * sizeof(float)), 0) << c.nn;
    }
}

TEST(Four1Many, NoBlocksIsNothingToDo)
{
    ts::memout err;
    EXPECT_EQ(four1_many(nullptr, 0, 256, +1, err.f()), 1);
    EXPECT_EQ(four1_many(nullptr, -4, 256, +1, err.f()), 1);
    EXPECT_EQ(err.str(), "");
}

} // namespace
