// Every rounding point of quenlor's arithmetic pinned by printed text: for
// each, data on which the tool's way of rounding and the nearest other way
// print different text. The rows were found by searching random data
// against the model in quenlor_model.h (search_rounding.cpp does it); each
// row is checked three ways: the tool prints the expected text, the model
// prints it too, and the model with the other way switched on prints
// something else.
//
// Choices that print alike on every input are not tested:
// - subdc's mean of a 256-sample block: dividing by 256 is exact, so
//   whether the quotient is rounded to single precision or kept in double
//   cannot matter there; the rows use counts of 3 (not a power of two) to
//   pin that rounding, and of 4 to pin the sums alone;
// - one operation on two single-precision values done in double and then
//   rounded, against the same operation in single precision (subdc's
//   subtraction of the mean, the rounding of a single square): a double has
//   more than twice a float's digits, so both give the same float;
// - df as 1/(256 dt) in single or double precision: 256 dt is exact either
//   way, and one rounding of the quotient gives the same float;
// - the block time as (256 block) dt, 256 (block dt) or (256 dt) block in
//   double: scaling by 256 commutes with rounding, so all three are one
//   value (the driver's count is 256; the single-precision chain, which
//   differs, is a row below);
// - the transform's alpha as (-2 s) s or -2 (s s), and theta as
//   2 pi / (sign 2h) or sign (2 pi / 2h): scaling by 2 and by -1 is exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenlor.h"
#include "quenlor_model.h"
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
    {"wide_sum_re", 4,
     {-246.600006f, 15.1599998f, -3404000.0f, 288.200012f, 40.9900017f, -19.4099998f, 1504000.0f,
      9730.0f},
     "474804.781250 -2488.327637 -2928948.500000 -2215.287598 475092.375000 -2522.897461 "
     "1979051.375000 7226.512695"},
    {"wide_sum_re", 4,
     {-56.4599991f, -4.55299997f, 18.7600002f, 80290.0f, -9.51500034f, 7108000.0f, 11.2600002f,
      -9620000.0f},
     "-47.471252 607924.062500 27.748749 688218.625000 -0.526252 7715928.500000 20.248749 "
     "-9012071.000000"},
    {"wide_sum_im", 4,
     {-1128000.0f, -4362000.0f, -58740.0f, -162.899994f, -235200.0f, 1200000.0f, 2.72000003f,
      -66.6900024f},
     "-772515.687500 -3571442.500000 296744.312500 790394.562500 120284.312500 1990557.500000 "
     "355487.031250 790490.750000"},
    {"wide_sum_im", 4,
     {-1357.0f, -988300.0f, -93010.0f, 49.7299995f, -74.4499969f, -76.8000031f, 3.67199993f,
      42.7200012f},
     "22252.445312 -741228.937500 -69400.554688 247120.812500 23534.996094 246994.281250 "
     "23613.117188 247113.796875"},
    {"wide_mean_re", 3, {-240.300003f, -599.700012f, -9849.0f, 9474.0f, -106.599998f, 16.0100002f},
     "3158.333008 -3563.136475 -6450.367188 6510.563477 3292.032959 -2947.426514"},
    {"wide_mean_re", 3,
     {-0.823000014f, 644700.0f, -72.1200027f, 114.199997f, -578.400024f, -9578.0f},
     "216.291336 432954.625000 144.994324 -211631.187500 -361.285706 -221323.390625"},
    {"wide_mean_im", 3, {-7451.0f, -942.700012f, -151100.0f, 9395.0f, -1976.0f, 5.66900015f},
     "46058.000000 -3762.022949 -97591.000000 6575.676758 51533.000000 -2813.654053"},
    {"wide_mean_im", 3, {1.70299995f, 574200.0f, -3832.0f, -1.07299995f, 6233.0f, 30240.0f},
     "-799.197937 372720.375000 -4632.900879 -201480.718750 5432.099121 -171239.640625"},
};

TEST(RoundingOfSubdc, EachRowTellsTheToolsWayFromTheNearestOther)
{
    for (const block_row& c : kSubdcRows) {
        std::vector<float> v = c.values;
        ASSERT_EQ(subdc(v.data(), c.count, stderr), 0);
        EXPECT_EQ(dumped(v, c.count), dump_text(c.printed, c.count)) << c.other;
        EXPECT_EQ(joined(smodel::dc(c.values, c.count, {})), c.printed) << c.other;
        const std::string o = c.other;
        smodel::dcway w;
        w.wide_sums = o == "wide_sum_re" ? 1 : o == "wide_sum_im" ? 2 : 0;
        w.wide_mean = o == "wide_mean_re" ? 1 : o == "wide_mean_im" ? 2 : 0;
        EXPECT_TRUE(w.wide_sums || w.wide_mean) << o;
        EXPECT_NE(joined(smodel::dc(c.values, c.count, w)), c.printed) << c.other;
    }
}

// --- do_power: the sum of squares in double, rounded once ---

struct power_row {
    int single;  // the other way: 1, the real part squared in single precision;
                 // 2, the imaginary part; 3, everything in single precision
    float re, im;
    const char* printed;
};

const power_row kPowerRows[] = {
    {1, 414.700012f, -0.860000014f, "171976.843750"},
    {1, -19180.0f, -5455.0f, "397629440.000000"},
    {2, 2873.0f, -64620.0f, "4183998464.000000"},
    {2, 1.60100007f, -4915.0f, "24157228.000000"},
    {3, -65.6500015f, -31.7600002f, "5318.620117"},
    {3, 5.99900007f, -0.37650001f, "36.129753"},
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
        EXPECT_EQ(smodel::f6(smodel::power(c.re, c.im, 0)), c.printed);
        EXPECT_NE(smodel::f6(smodel::power(c.re, c.im, c.single)), c.printed) << c.single;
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
    {"wide_temps", 4,
     {-15.2300005f, 85.0800018f, -135.699997f, -98830.0f, -9301.0f, 4.97300005f, -7.44499969f,
      -7.68000031f},
     "-9459.375000 -98747.625000 108108.093750 -48.148003 -9173.085938 98927.734375 -89536.546875 "
     "208.362000"},
    {"wide_temps", 8,
     {0.367199987f, 4.27200031f, -0.224900007f, -10000.0f, 0.710600019f, 0.5176f, -3355.0f,
      2.10599995f, 12550.0f, -4722.0f, -341.100006f, -0.839299977f, 0.255600005f, -97800.0f,
      -24.0300007f, -59.9700012f},
     "8830.978516 -112575.914062 -100727.179688 -4501.958496 22492.375000 96119.460938 "
     "89681.078125 9725.869141 16271.687500 -92458.507812 -119973.117188 13955.412109 2606.426758 "
     "90044.054688 80820.687500 -274.235840"},
    {"wide_store", 4,
     {-984.900024f, 947.400024f, -10.6599998f, 1.60100007f, -0.938599944f, 96.4000015f, -154800.0f,
      42.6200027f},
     "-155796.500000 1088.020996 -942.942444 155640.343750 153824.812500 999.579041 -1024.980469 "
     "-153938.343750"},
    {"wide_store", 8,
     {5232.0f, 0.262899995f, -0.0822999999f, 64470.0f, -7.21200037f, 11.4200001f, -57.840004f,
      -957.799988f, -326200.0f, 0.590000033f, 0.63440001f, 6.09399986f, 3.5150001f, -0.83859998f,
      -745.099976f, -94.2700043f},
     "-321774.062500 63435.457031 285961.031250 46667.878906 -386492.468750 793.763611 "
     "286958.468750 -45697.613281 -320169.312500 -63412.589844 376878.468750 -46689.988281 "
     "-255436.156250 -813.220642 375930.031250 45718.410156"},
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

// Folding the recurrence into ur (1 + alpha) - ui beta moves a twiddle by
// a double's last place at most, which reaches a printed digit only where it
// tips a rounding of tr or ti: about once in 10^5 transforms of 256 values.
// These blocks, from smodel::generated_block, are such cases.

struct seed_row {
    int folded;  // the step folded: 1, ur's; 2, ui's; 3, both
    std::uint32_t seed;
    int value;  // index in the interleaved result
    const char* printed;
};

const seed_row kFoldedRows[] = {
    {1, 317334, 158, "58046.574219"},
    {1, 523839, 448, "-25819.644531"},
    {3, 195423, 59, "52057.386719"},
    {3, 199243, 228, "113494.906250"},
    {2, 195423, 378, "6729.996094"},
    {2, 147610, 83, "-105722.921875"},
};

TEST(RoundingOfFour1, TheRecurrenceKeepsItsOwnForm)
{
    for (const seed_row& c : kFoldedRows) {
        const std::vector<float> x = smodel::generated_block(c.seed, 256);
        std::vector<float> v = x;
        ASSERT_EQ(four1(v.data(), 256, +1, stderr), 1);
        const std::string want = joined(smodel::transform(x, +1, {}));
        EXPECT_EQ(dumped(v, 256), dump_text(want, 256)) << c.seed;
        EXPECT_EQ(words(want)[c.value], c.printed) << c.seed;
        smodel::fftway folded;
        folded.folded = c.folded;
        EXPECT_NE(words(joined(smodel::transform(x, +1, folded)))[c.value], c.printed) << c.seed;
    }
}

} // namespace
