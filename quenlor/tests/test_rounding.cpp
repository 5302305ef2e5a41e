// Every rounding point of quenlor's arithmetic pinned by printed text: for
// each, data on which the tool's way of rounding and the nearest other way
// print different text. The rows were found by searching random data
// against the model in spectrum_model.h; each row is checked three ways:
// the tool prints the expected text, the model prints it too, and the model
// with the other way switched on prints something else.
//
// Choices that print alike on every input are not tested:
// - subdc's mean of a 256-sample block: dividing by 256 is exact, so
//   whether the quotient is rounded to single precision or kept in double
//   cannot matter there; the rows use counts of 3 (not a power of two) to
//   pin that rounding, and of 4 to pin the sums alone;
// - subdc's difference, dopeak's and do_power's rounding of a double result
//   against the same operation done in single precision: double rounding of
//   a sum, difference or product of two floats is exact;
// - df as 1/(256 dt) in single or double precision: 256 dt is exact either
//   way, and one rounding of the quotient gives the same float;
// - the block time as (count block) dt, count (block dt) or (count dt)
//   block in double: multiplying by 256 is exact, and with other counts the
//   products agree to a double's last place, which the rounding to single
//   precision absorbs (the single-precision chain is a row below);
// - the transform's alpha as (-2 s) s or -2 (s s), and theta as
//   2 pi / (sign 2h) or sign (2 pi / 2h): scaling by 2 and by -1 is exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenlor.h"
#include "spectrum_model.h"
#include "testsupport.h"

namespace {

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> w;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        w.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return w;
}

std::string joined(const std::vector<float>& v)
{
    std::string s;
    for (float x : v)
        s += (s.empty() ? "" : " ") + smodel::f6(x);
    return s;
}

// What wrt_fftdat prints for count complex values whose printed values,
// interleaved (re, im, re, im, ...), are `printed`.
std::string dump_text(const std::string& printed, int count)
{
    const std::vector<std::string> w = words(printed);
    EXPECT_EQ(w.size(), 2u * count);
    std::string text = "# input data real\n";
    for (int k = 0; k < count; ++k)
        text += smodel::f6(k) + " " + w[2 * k] + "\n";
    text += "# input data imaginary\n";
    for (int k = 0; k < count; ++k)
        text += smodel::f6(k) + " " + w[2 * k + 1] + "\n";
    return text;
}

std::string dumped(const std::vector<float>& v, int count)
{
    ts::memout out;
    wrt_fftdat(v.data(), count, 1.0f, out.f());
    return out.str();
}

struct block_row {
    const char* other;  // the way of rounding that this row tells apart
    int count;
    std::vector<float> values;  // (re, im) interleaved
    const char* printed;        // the values afterwards, interleaved, as printed
};

// --- subdc: single-precision running sums, means rounded to single ---

const block_row kSubdcRows[] = {
        {"wide_sums", 4, {-246.600006f, 15.1599998f, -3404000.0f, 288.200012f, 40.9900017f, -19.4099998f, 1504000.0f, 9730.0f},
         "474804.781250 -2488.327637 -2928948.500000 -2215.287598 475092.375000 -2522.897461 1979051.375000 7226.512695"},
        {"wide_sums", 4, {-56.4599991f, -4.55299997f, 18.7600002f, 80290.0f, -9.51500034f, 7108000.0f, 11.2600002f, -9620000.0f},
         "-47.471252 607924.062500 27.748749 688218.625000 -0.526252 7715928.500000 20.248749 -9012071.000000"},
        {"wide_mean", 3, {7107.0f, -7871.0f, 630600.0f, -305.399994f, 145300.0f, 538.0f},
         "-253895.328125 -5324.866699 369597.687500 2240.733398 -115702.328125 3084.133301"},
        {"wide_mean", 3, {-563800.0f, -2572000.0f, 956000.0f, 458.5f, 3791.0f, 561400.0f},
         "-695797.000000 -1901952.750000 824003.000000 670505.687500 -128206.000000 1231447.250000"},
};

TEST(RoundingOfSubdc, EachRowTellsTheToolsWayFromTheNearestOther)
{
    for (const block_row& c : kSubdcRows) {
        std::vector<float> v = c.values;
        ASSERT_EQ(subdc(v.data(), c.count, stderr), 0);
        EXPECT_EQ(dumped(v, c.count), dump_text(c.printed, c.count)) << c.other;
        EXPECT_EQ(joined(smodel::dc(c.values, c.count, {})), c.printed) << c.other;
        smodel::dcway w;
        w.wide_sums = std::string(c.other) == "wide_sums";
        w.wide_mean = std::string(c.other) == "wide_mean";
        EXPECT_TRUE(w.wide_sums || w.wide_mean) << c.other;
        EXPECT_NE(joined(smodel::dc(c.values, c.count, w)), c.printed) << c.other;
    }
}

// --- do_power: the sum of squares in double, rounded once ---

struct power_row {
    float re, im;
    const char* printed;
};

const power_row kPowerRows[] = {
        {-49.9700012f, -0.0670900047f, "2497.005615"},
        {382.299988f, -889.099976f, "936652.062500"},
        {-49.5999985f, 98150.0f, "9633425408.000000"},
};

TEST(RoundingOfPower, SquaresAreSummedInDoubleAndRoundedOnce)
{
    for (const power_row& c : kPowerRows) {
        const float d[4] = {c.re, c.im, 0.0f, 0.0f};
        float p[2];
        do_power(d, 2, p);
        ts::memout out;
        wrt_pspect(p, 2, make_runconst().df, out.f());
        EXPECT_EQ(out.str(), std::string("# Power Spectrum\n0.000000 ") + c.printed +
                                 "\n#\n-124.999992 0.000000\n") << c.re << " " << c.im;
        EXPECT_EQ(smodel::f6(smodel::power(c.re, c.im, false)), c.printed);
        // Single-precision squares summed in single precision print otherwise.
        EXPECT_NE(smodel::f6(smodel::power(c.re, c.im, true)), c.printed);
    }
}

// --- df from the single-precision dt; listing unrounded, peak file rounded ---

struct freq_row {
    const char* other;
    int bin;              // of 256
    const char* listing;  // the frequency as wrt_pspect prints it
    const char* peak;     // the frequency as the peak file prints it
};

const freq_row kFreqRows[] = {
    // One bin step, from df = 1/(256 dt) with dt the single-precision
    // 3.1250001484e-05 and df rounded to single: 125 - 2^-17.
    {"df_double_dt", 1, "124.999992", "124.999992"},
    {"df_double_dt", 128, "-15999.999023", "-15999.999023"},
    {"df_unrounded", 1, "124.999992", "124.999992"},
    {"df_unrounded", 255, "-124.999992", "-124.999992"},
    {"listing_rounded", 3, "374.999977", "374.999969"},
    {"listing_rounded", 127, "15874.999031", "15874.999023"},
    {"peak_unrounded", 3, "374.999977", "374.999969"},
    {"peak_unrounded", 253, "-374.999977", "-374.999969"},
};

TEST(RoundingOfFrequencies, ListingAndPeakFileEachRoundAsTheyShould)
{
    const runconst rc = make_runconst();
    std::vector<float> zero(256, 0.0f);
    ts::memout listing;
    wrt_pspect(zero.data(), 256, rc.df, listing.f());
    const std::vector<std::string> lines = ts::lines(listing.str());
    ASSERT_EQ(lines.size(), 258u);
    for (const freq_row& c : kFreqRows) {
        const int line = c.bin < 128 ? 1 + c.bin : 2 + c.bin;  // after the header and "#"
        EXPECT_EQ(lines[line], std::string(c.listing) + " 0.000000") << c.other << " bin " << c.bin;

        std::vector<float> p(256, 0.0f);
        p[c.bin] = 1.0f;
        ts::memout out, file;
        dopeak(p.data(), 256, rc.df, rc.dt, file.f(), 0, out.f());
        EXPECT_EQ(file.str(), std::string("0.000000 ") + c.peak + "\n") << c.other << " bin " << c.bin;

        const int k = c.bin < 128 ? c.bin : c.bin - 256;
        const double f = k * smodel::df(smodel::dfway::tool);
        EXPECT_EQ(smodel::f6(f), c.listing);
        EXPECT_EQ(smodel::f6(static_cast<float>(f)), c.peak);
        const std::string o = c.other;
        if (o == "df_double_dt" || o == "df_unrounded") {
            const double g = k * smodel::df(o == "df_double_dt" ? smodel::dfway::double_dt
                                                                 : smodel::dfway::unrounded);
            EXPECT_NE(smodel::f6(g), c.listing) << o;
            // Unrounded, df still rounds to the same peak frequency.
            if (o == "df_double_dt") {
                EXPECT_NE(smodel::f6(static_cast<float>(g)), c.peak) << o;
            }
        } else if (o == "listing_rounded") {
            EXPECT_NE(smodel::f6(static_cast<float>(f)), c.listing);
        } else {
            EXPECT_EQ(o, "peak_unrounded");
            EXPECT_NE(smodel::f6(f), c.peak);
        }
    }
}

// --- the block time (count block) dt, rounded to single ---

struct time_row {
    const char* other;
    int count, block;
    const char* printed;
};

const time_row kTimeRows[] = {
        {"int_product", 256, 8388609, "67108.875000"},
        {"int_product", 256, 10000000, "80000.000000"},
        {"double_dt", 256, 4000000, "32000.001953"},
        {"double_dt", 6, 3, "0.000563"},
        {"double_dt", 6, 7, "0.001313"},
        {"unrounded", 256, 12345, "98.760002"},
        {"unrounded", 256, 4000000, "32000.001953"},
        {"unrounded", 256, 8388609, "67108.875000"},
        {"single_chain", 6, 3, "0.000563"},
        {"single_chain", 6, 12345, "2.314688"},
        {"single_chain", 6, 10000000, "1875.000122"},
};

TEST(RoundingOfBlockTime, ProductOfCountAndBlockTimesTheSingleDt)
{
    const runconst rc = make_runconst();
    for (const time_row& c : kTimeRows) {
        std::vector<float> p(c.count, 0.0f);
        ts::memout out, file;
        dopeak(p.data(), c.count, rc.df, rc.dt, file.f(), c.block, out.f());
        EXPECT_EQ(file.str(), std::string(c.printed) + " 0.000000\n") << c.other << " " << c.block;
        EXPECT_EQ(smodel::f6(smodel::blocktime(c.count, c.block, smodel::tway::tool)), c.printed);
        const std::string o = c.other;
        const smodel::tway w = o == "int_product" ? smodel::tway::int_product
                             : o == "double_dt"   ? smodel::tway::double_dt
                             : o == "unrounded"   ? smodel::tway::unrounded
                                                  : smodel::tway::single_chain;
        EXPECT_TRUE(w != smodel::tway::single_chain || o == "single_chain") << o;
        EXPECT_NE(smodel::f6(smodel::blocktime(c.count, c.block, w)), c.printed) << o << " " << c.block;
    }
}

// --- four1: tr, ti and every stored element in single precision, twiddles
//     from the double-precision recurrence ---

const block_row kFour1Rows[] = {
        {"wide_temps", 4, {-15.2300005f, 85.0800018f, -135.699997f, -98830.0f, -9301.0f, 4.97300005f, -7.44499969f, -7.68000031f},
         "-9459.375000 -98747.625000 108108.093750 -48.148003 -9173.085938 98927.734375 -89536.546875 208.362000"},
        {"wide_temps", 8, {0.367199987f, 4.27200031f, -0.224900007f, -10000.0f, 0.710600019f, 0.5176f, -3355.0f, 2.10599995f, 12550.0f, -4722.0f, -341.100006f, -0.839299977f, 0.255600005f, -97800.0f, -24.0300007f, -59.9700012f},
         "8830.978516 -112575.914062 -100727.179688 -4501.958496 22492.375000 96119.460938 89681.078125 9725.869141 16271.687500 -92458.507812 -119973.117188 13955.412109 2606.426758 90044.054688 80820.687500 -274.235840"},
        {"wide_store", 4, {-984.900024f, 947.400024f, -10.6599998f, 1.60100007f, -0.938599944f, 96.4000015f, -154800.0f, 42.6200027f},
         "-155796.500000 1088.020996 -942.942444 155640.343750 153824.812500 999.579041 -1024.980469 -153938.343750"},
        {"wide_store", 8, {5232.0f, 0.262899995f, -0.0822999999f, 64470.0f, -7.21200037f, 11.4200001f, -57.840004f, -957.799988f, -326200.0f, 0.590000033f, 0.63440001f, 6.09399986f, 3.5150001f, -0.83859998f, -745.099976f, -94.2700043f},
         "-321774.062500 63435.457031 285961.031250 46667.878906 -386492.468750 793.763611 286958.468750 -45697.613281 -320169.312500 -63412.589844 376878.468750 -46689.988281 -255436.156250 -813.220642 375930.031250 45718.410156"},
};

TEST(RoundingOfFour1, EachRowTellsTheToolsWayFromTheNearestOther)
{
    for (const block_row& c : kFour1Rows) {
        std::vector<float> v = c.values;
        ASSERT_EQ(four1(v.data(), c.count, +1, stderr), 1);
        EXPECT_EQ(dumped(v, c.count), dump_text(c.printed, c.count)) << c.other;
        EXPECT_EQ(joined(smodel::transform(c.values, +1, {})), c.printed) << c.other;
        const std::string o = c.other;
        smodel::fftway w;
        w.wide_temps = o == "wide_temps";
        w.wide_store = o == "wide_store";
        w.table = o == "table";
        EXPECT_TRUE(w.wide_temps || w.wide_store || w.table) << o;
        EXPECT_NE(joined(smodel::transform(c.values, +1, w)), c.printed) << o;
    }
}

} // namespace
