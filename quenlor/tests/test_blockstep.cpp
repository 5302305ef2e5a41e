// The per-block step: every schedule's fused form of the step around the
// transform (means subtracted, transform, powers) against the plain routines
// one after another, bit for bit, on every block count up to 17, lengths up
// to 4096 and both signs, on ordinary values and values full of NaNs,
// infinities and subnormals; and block_spectra against subdc_many,
// do_fft_many and do_power.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// Values over a wide range of magnitudes; with `special`, about one in
// three is a zero of either sign, an infinity, a NaN with some payload, a
// subnormal or the largest float.
float value(unsigned& s, bool special)
{
    static const std::vector<float> pool = [] {
        std::vector<float> p = ts::special_floats();
        p.push_back(std::numeric_limits<float>::max());
        return p;
    }();
    return ts::wide_float(s, 40, special ? &pool : nullptr, 80);
}

// Equal bits; without `exact`, also both NaN (the plain loops fix no NaN's
// payload where two meet, as test_four1_many.cpp explains).
bool agree(float got, float want, bool exact)
{
    return ts::bits_of(got) == ts::bits_of(want) || (!exact && std::isnan(got) && std::isnan(want));
}

// `count` blocks of nn complex values with a guard value after each, and a
// buffer of nn powers (and a guard) for each.
struct blocks {
    int nn;
    std::vector<std::vector<float>> data, power;
    std::vector<float*> dptr, pptr;
    blocks(int count, int nn_, unsigned& s, bool special) : nn(nn_)
    {
        for (int b = 0; b < count; ++b) {
            std::vector<float> d(2 * static_cast<size_t>(nn) + 1, 7.25f);
            for (int v = 0; v < 2 * nn; ++v)
                d[v] = value(s, special && b % 3 != 1);
            data.push_back(d);
            power.push_back(std::vector<float>(static_cast<size_t>(nn) + 1, 7.25f));
        }
        point();
    }
    blocks(const blocks& o) : nn(o.nn), data(o.data), power(o.power) { point(); }
    void point()
    {
        dptr.clear();
        pptr.clear();
        for (auto& d : data)
            dptr.push_back(d.data());
        for (auto& p : power)
            pptr.push_back(p.data());
    }
};

::testing::AssertionResult matches(const blocks& got, const blocks& want, bool exact)
{
    for (size_t b = 0; b < got.data.size(); ++b) {
        for (size_t v = 0; v < got.data[b].size(); ++v)
            if (!agree(got.data[b][v], want.data[b][v], exact))
                return ::testing::AssertionFailure() << "block " << b << " value " << v << ": " << std::hexfloat
                                                     << got.data[b][v] << " against " << want.data[b][v];
        for (size_t k = 0; k < got.power[b].size(); ++k)
            if (!agree(got.power[b][k], want.power[b][k], exact))
                return ::testing::AssertionFailure() << "block " << b << " power " << k << ": " << std::hexfloat
                                                     << got.power[b][k] << " against " << want.power[b][k];
    }
    return ::testing::AssertionSuccess();
}

// The means of each block as subdc forms them, or values of the test's own
// (a NaN, an infinity, a subnormal, -0 and ordinary ones), so that a mean
// meets each element whatever it holds.
std::vector<float> means_of(const blocks& x, bool own, unsigned& s)
{
    std::vector<float> m(2 * x.data.size());
    for (size_t b = 0; b < x.data.size(); ++b) {
        if (own) {
            m[2 * b] = value(s, true);
            m[2 * b + 1] = value(s, b % 2 == 0);
        } else {
            means_plain(x.data[b].data(), x.nn, &m[2 * b]);
        }
    }
    return m;
}

// The plain routines one after another on each block.
blocks plain_steps(const blocks& x, const std::vector<float>& m, int sign)
{
    blocks r(x);
    for (size_t b = 0; b < r.data.size(); ++b) {
        subtract_plain(r.dptr[b], r.nn, m[2 * b], m[2 * b + 1]);
        four1_plain(r.dptr[b], r.nn, sign);
        power_plain(r.dptr[b], r.nn, r.pptr[b]);
    }
    return r;
}

// The same with a SIMD schedule's own transform of the blocks one by one
// and the per-block path's fastest subtraction and power: exact even on
// NaNs.
blocks schedule_steps(const blocks& x, const std::vector<float>& m, int sign, const four1_schedule& sch)
{
    blocks r(x);
    for (size_t b = 0; b < r.data.size(); ++b) {
        dc_subtract(r.dptr[b], r.nn, m[2 * b], m[2 * b + 1]);
        sch.run(r.dptr[b], r.nn, sign);
        do_power(r.dptr[b], r.nn, r.pptr[b]);
    }
    return r;
}

TEST(BlockStep, EveryScheduleOfTheFusedStepEqualsThePlainRoutinesOneAfterAnother)
{
    int nsched = 0;
    const four1_schedule* all = four1_schedules(nsched);
    unsigned s = 20261225u;
    for (int nn = 2; nn <= 4096; nn *= 2) {
        for (int count : {1, 2, 3, 7, 8, 9, 16, 17}) {
            for (int sign : {+1, -1}) {
                const bool special = (count + nn / 2 + (sign > 0)) % 2 == 1;
                const bool own = count % 3 == 0;
                if (nn > 512 && count > 3 && count != 16)
                    continue;
                const blocks x(count, nn, s, special);
                const std::vector<float> m = means_of(x, own, s);
                const blocks want = plain_steps(x, m, sign);
                for (int v = 0; v < nsched; ++v) {
                    blocks got(x);
                    all[v].spectra(got.dptr.data(), count, nn, sign, m.data(), got.pptr.data());
                    const std::string what = std::string(all[v].name) + " nn " + std::to_string(nn) + " count " +
                                             std::to_string(count) + " sign " + std::to_string(sign) +
                                             (special ? " special values" : "") + (own ? " own means" : "");
                    ASSERT_TRUE(matches(got, want, !special)) << what << ", against the plain routines";
                    // The plain row's own steps are the plain routines (above); a
                    // SIMD row's, its transform with the per-block path's fastest
                    // subtraction and power, whose NaNs it must carry exactly.
                    if (v > 0) {
                        ASSERT_TRUE(matches(got, schedule_steps(x, m, sign, all[v]), true))
                            << what << ", against the schedule's own steps";
                    }
                }
            }
        }
    }
}

// Every SIMD schedule's fused step against the plain steps with each sum's
// operands in their written order (written_order.h; a subtraction's are
// fixed), bit for bit on blocks full of NaNs with payloads, infinities,
// zeros of both signs and subnormals, and means that are such values too.
TEST(BlockStep, EverySIMDScheduleCarriesTheNaNsOfTheWrittenOrder)
{
#ifndef QUENLOR_WRITTEN_ORDER
    GTEST_SKIP() << "the written order of sums is pinned on x86-64 only";
#else
    int nsched = 0;
    const four1_schedule* all = four1_schedules(nsched);
    unsigned s = 20261228u;
    for (int nn = 2; nn <= 1024; nn *= 2) {
        for (int count : {1, 3, 16}) {
            for (int sign : {+1, -1}) {
                const blocks x(count, nn, s, true);
                const std::vector<float> m = means_of(x, count != 3, s);
                blocks want(x);
                for (size_t b = 0; b < want.data.size(); ++b) {
                    subtract_plain(want.dptr[b], nn, m[2 * b], m[2 * b + 1]);
                    written::four1(want.dptr[b], nn, sign);
                    written::power(want.dptr[b], nn, want.pptr[b]);
                }
                for (int v = 1; v < nsched; ++v) {
                    blocks got(x);
                    all[v].spectra(got.dptr.data(), count, nn, sign, m.data(), got.pptr.data());
                    ASSERT_TRUE(matches(got, want, true)) << all[v].name << " nn " << nn << " count " << count
                                                          << " sign " << sign;
                }
            }
        }
    }
#endif
}

// Block i an impulse of height i + 1 at element 0, with the means
// (0.5, -0.25) given: the subtraction leaves a constant (-0.5, 0.25) plus
// (i + 1, 0) at element 0. The constant's transform is nn times it in bin 0
// and exactly zero elsewhere (each stage adds it to itself with the twiddle
// (1, 0) and multiplies only zeros by the others), so bin 0 holds
// (i + 1 - 0.5 nn, 0.25 nn) and every other bin (i + 1, 0), all exact.
TEST(BlockStep, ImpulsesOnAConstantGiveTheirWorkedOutPowers)
{
    int nsched = 0;
    const four1_schedule* all = four1_schedules(nsched);
    for (int v = 0; v < nsched; ++v) {
        for (int nn : {64, 256}) {
            const int count = 5;
            std::vector<std::vector<float>> d(count, std::vector<float>(2 * nn, 0.0f));
            std::vector<std::vector<float>> p(count, std::vector<float>(nn, -1.0f));
            std::vector<float*> dp, pp;
            std::vector<float> m;
            for (int i = 0; i < count; ++i) {
                d[i][0] = static_cast<float>(i + 1);
                dp.push_back(d[i].data());
                pp.push_back(p[i].data());
                m.push_back(0.5f);
                m.push_back(-0.25f);
            }
            all[v].spectra(dp.data(), count, nn, +1, m.data(), pp.data());
            for (int i = 0; i < count; ++i) {
                const double re0 = (i + 1.0) - 0.5 * nn;
                const double im0 = 0.25 * nn;
                ASSERT_EQ(p[i][0], static_cast<float>(re0 * re0 + im0 * im0)) << all[v].name << " block " << i;
                for (int k = 1; k < nn; ++k)
                    ASSERT_EQ(p[i][k], static_cast<float>((i + 1.0) * (i + 1.0)))
                        << all[v].name << " nn " << nn << " block " << i << " bin " << k;
            }
        }
    }
}

TEST(BlockStep, BlockSpectraEqualsTheRoutinesItStandsFor)
{
    unsigned s = 7u;
    for (int n : {1, 2, 8, 64, 256, 1024}) {
        for (int count : {1, 5, 16, 17, 40}) {
            runconst rc = make_runconst();
            rc.n = n;
            rc.ntotal = n;
            const blocks x(count, n, s, count == 5);
            blocks want(x);
            ts::memout err;
            ASSERT_EQ(subdc_many(want.dptr.data(), count, n, err.f()), 0);
            ASSERT_EQ(do_fft_many(want.dptr.data(), count, n, n, err.f()), 1);
            for (int b = 0; b < count; ++b)
                do_power(want.dptr[b], n, want.pptr[b]);
            blocks got(x);
            block_spectra(got.dptr.data(), got.pptr.data(), count, rc, err.f());
            ASSERT_TRUE(matches(got, want, true)) << "n " << n << " count " << count;
            EXPECT_EQ(err.str(), "");
        }
    }
}

TEST(BlockStep, BlockSpectraWithPaddingZeroesThenTransforms)
{
    // n = 200 of ntotal = 256: the routines one after another, padding
    // included (the fused form is only for blocks without padding).
    unsigned s = 11u;
    runconst rc = make_runconst();
    rc.n = 200;
    rc.ntotal = 256;
    const blocks x(3, 256, s, false);
    blocks want(x);
    ts::memout err;
    ASSERT_EQ(subdc_many(want.dptr.data(), 3, 200, err.f()), 0);
    ASSERT_EQ(do_fft_many(want.dptr.data(), 3, 200, 256, err.f()), 1);
    for (int b = 0; b < 3; ++b)
        do_power(want.dptr[b], 256, want.pptr[b]);
    blocks got(x);
    block_spectra(got.dptr.data(), got.pptr.data(), 3, rc, err.f());
    ASSERT_TRUE(matches(got, want, true));
}

} // namespace
