// The number reader, the mean and r, and whole runs of the tolvar program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "scratch_test.h"
#include "testsupport.h"
#include "tolvar.h"

namespace {

const std::string kBin = TOLVAR_BIN;

// The numbers read_number takes from `text`, up to the first failure.
std::vector<float> numbers(std::string text)
{
    std::vector<float> v;
    FILE* f = fmemopen(&text[0], text.size(), "r");
    float x;
    while (text.size() && read_number(f, x))
        v.push_back(x);
    if (f)
        std::fclose(f);
    return v;
}

TEST(ReadNumber, FollowsThePlainDecimalForm)
{
    const struct { std::string text; std::vector<float> want; } cases[] = {
        {"1 2 3", {1, 2, 3}},
        {"  \t\n\v\f 7", {7}},
        {"1-2+3", {1, -2, 3}},           // signs run together
        {"1.2.3", {1.2f, 0.3f}},         // the second point starts a new number
        {"5. .5 -.5 +0.25", {5, 0.5f, -0.5f, 0.25f}},
        {"1e3 2E-2 3e+1 4.5e0", {1000, 0.02f, 30, 4.5f}},
        {"1e5e3", {1e5f}},               // "e3" is no number
        {"1e", {}},                      // an exponent mark needs digits
        {"1e+ 2", {}},
        {"100ergs", {}},
        {"2 1E", {2}},
        {".", {}},                       // a lone point
        {"- 1", {}},                     // a sign alone
        {"+", {}},
        {"0x10", {0}},                   // 0, then the letter x ends the series
        {"inf", {}},
        {"nan 1", {}},
        {"-inf", {}},
        {"1,2", {1}},                    // a comma is no separator
        {"# Power Spectrum\n1 2", {}},   // nor is a comment line anything but text
        {"1\r\n2\r\n", {1, 2}},          // carriage returns are dropped
        {"1\r2", {12}},
        {"0.1", {0.1f}},
        {"-0", {-0.0f}},
        {"1e999", {INFINITY}},           // too large for a double: infinity
        {"3.4028235e38", {3.4028235e38f}},
        {"3.5e38", {INFINITY}},          // a double, but too large for a float
        // Converted to double first, then to float: this decimal lies just
        // above the midpoint of two floats, but its nearest double is the
        // midpoint itself, which rounds to the even float 1.
        {"1.00000005960464477539062500000000000000001", {1.0f}},
        {"1.0000000596046448", {1.0f}},
        {"1.00000006", {1.00000012f}},
    };
    for (const auto& c : cases) {
        const std::vector<float> got = numbers(c.text);
        ASSERT_EQ(got.size(), c.want.size()) << "[" << c.text << "]";
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], c.want[i]) << "[" << c.text << "] value " << i;
            EXPECT_EQ(std::signbit(got[i]), std::signbit(c.want[i])) << "[" << c.text << "]";
        }
    }
}

std::string zeros(size_t n)
{
    return std::string(n, '0');
}

void expect_numbers(const std::string& text, const std::vector<float>& want, const std::string& label)
{
    const std::vector<float> got = numbers(text);
    ASSERT_EQ(got.size(), want.size()) << label;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << label << " value " << i;
        EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << label;
    }
}

// The double of the first number in text, as scan_number and to_double make
// it before the rounding to single precision; NaN if there is no number.
double first_double(std::string text)
{
    FILE* f = fmemopen(&text[0], text.size(), "r");
    decimal s;
    const bool ok = f && scan_number(f, s);
    if (f)
        std::fclose(f);
    return ok ? to_double(s) : NAN;
}

// Exact decimals of halfway points of doubles, from Python's integers:
// str((2**53 - 1) * 5**1075) for (2^53 - 1) * 2^-1075, the point halfway
// between the largest subnormal double and 2^-1022, and no double halfway
// point has more significant digits; str((2**53 + 1) * 5**203) for
// 2^-150 * (1 + 2^-53), halfway between the doubles 2^-150 and
// 2^-150 * (1 + 2^-52). Each is written d1.d2 ... dn, the point after the
// first digit; the rows add the exponents, e-308 and e-46.
const std::string kHalfway768 =
    "2.2250738585072011360574097967091319759348195463516456480234261097248222"
    "220210769455165295239081350879141491589130396211068700864386945946455276"
    "572074078206217433799881410632673292535522868813721490129811224514518898"
    "490572223072852551331557550159143974763979834118019993239625482890171070"
    "818506906306666559949382757725720157630626906633326475653000092458883164"
    "330377797918696120494973903778297049050510806099407302629371289589500035"
    "837999672072543043602840788957717961509455167482434710307026091446215722"
    "898802581825451803257070188608721131280795122334262883686223215037756666"
    "225039825343359745688844239002654981983854879482922068947216898310996983"
    "658468140228542433306603398508864458040010349339704275671864433837704860"
    "3786162277173854562306587467901408672332763671875";
const std::string kHalfway158 =
    "7.0064923216240861324955576490922940494093164318981089325668625095948470"
    "510688798561455451962335380581493528907142021196208236943903102655895054"
    "340362548828125";

// The number of digits in text.
size_t digit_count(const std::string& text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// text with its last digit lowered by one and nines appended up to
// significant digit `upto`: just below text's value.
std::string lowered(const std::string& text, size_t upto)
{
    std::string t = text;
    t.back() = static_cast<char>(t.back() - 1);
    return t + std::string(upto - digit_count(text), '9');
}

TEST(ReadNumber, KeepsEnoughDigitsToRoundEveryLengthExactly)
{
    ASSERT_EQ(digit_count(kHalfway768), 768u);
    ASSERT_EQ(digit_count(kHalfway158), 158u);
    // 1 + 2^-24 + 2^-53, written out exactly (54 significant digits): the
    // point halfway between the doubles 1 + 2^-24 (even) and 1 + 2^-24 + 2^-52.
    // Exactly there the double is 1 + 2^-24, itself halfway between the
    // floats 1 and 1 + 2^-23, so the float is the even 1. Any non-zero digit
    // further on gives the upper double and the float 1 + 2^-23.
    const std::string mid = "1.00000005960464488641292746251565404236316680908203125";
    const std::string mdig = "100000005960464488641292746251565404236316680908203125";
    const double dmid = 1 + 0x1p-24;
    const double dup = 1 + 0x1p-24 + 0x1p-52;
    const float up = std::nextafter(1.0f, 2.0f);
    const float tiny = std::ldexp(1.0f, -148);  // 2.5e-45 is 1.78 times the least subnormal
    // Halfway between the largest subnormal double and 2^-1022 (the even
    // one), 768 significant digits: the double is exact only when all 768
    // are kept, and a non-zero digit past them is seen. Cut to fewer, the
    // text reads as below the halfway point (where its next digit is
    // non-zero) or above it (where it is 0, as the lowered text shows). The
    // float is 0 whatever the double, so only the double tells.
    const std::string h768 = kHalfway768 + "e-308";
    const std::string h768digits = kHalfway768.substr(0, 1) + kHalfway768.substr(2);
    const double dsub = 0x1p-1022 - 0x1p-1074;  // the largest subnormal
    // Halfway between the doubles 2^-150 (even) and 2^-150 * (1 + 2^-52),
    // 158 significant digits. 2^-150 is itself halfway between the floats 0
    // (even) and 2^-149, the upper double rounds to 2^-149: here the float
    // tells too.
    const double d150up = 0x1p-150 + 0x1p-202;
    const struct { std::string label, text; double dbl; float want; } cases[] = {
        {"halfway", mid, dmid, 1.0f},
        {"halfway and a 1", mid + "1", dup, up},
        {"1 as digit 800 (kept)", mid + zeros(745) + "1", dup, up},
        {"1 as digit 801 (dropped, sticky)", mid + zeros(746) + "1", dup, up},
        {"1 as digit 5055", mid + zeros(5000) + "1", dup, up},
        {"halfway and 5000 zeros", mid + zeros(5000), dmid, 1.0f},
        {"negative", "-" + mid + zeros(5000) + "1", -dup, -up},
        {"halfway as a long integer part", mdig + zeros(5001) + "e-5054", dmid, 1.0f},
        {"... and a 1", mdig + zeros(5000) + "1e-5054", dup, up},
        {"halfway after 3000 zeros of fraction", "0." + zeros(3000) + mdig + "e3001", dmid, 1.0f},
        {"... and a 1", "0." + zeros(3000) + mdig + zeros(2000) + "1e3001", dup, up},
        {"768-digit halfway", h768, 0x1p-1022, 0.0f},
        {"... and a 1 as digit 769", kHalfway768 + "1e-308", 0x1p-1022, 0.0f},
        {"... and a 1 as digit 800", kHalfway768 + zeros(31) + "1e-308", 0x1p-1022, 0.0f},
        {"... negative", "-" + kHalfway768 + zeros(31) + "1e-308", -0x1p-1022, -0.0f},
        {"... lowered at digit 768, nines to 800", lowered(kHalfway768, 800) + "e-308", dsub, 0.0f},
        {"... and a 1 as digit 789, after 307 zeros of fraction", "0." + zeros(307) + h768digits + zeros(20) + "1", 0x1p-1022, 0.0f},
        {"158-digit halfway", kHalfway158 + "e-46", 0x1p-150, 0.0f},
        {"... and a 1 as digit 200", kHalfway158 + zeros(41) + "1e-46", d150up, 0x1p-149f},
        {"... lowered at digit 158, nines to 200", lowered(kHalfway158, 200) + "e-46", 0x1p-150, 0.0f},
        {"long fraction of zeros", "0." + zeros(2000) + "5e2001", 5.0, 5.0f},
        {"underflow", "0." + zeros(2000) + "1", 0.0, 0.0f},
        {"negative zero", "-0." + zeros(5000), -0.0, -0.0f},
        {"leading zeros", zeros(5000) + "2.5", 2.5, 2.5f},
        {"long integer part", "1" + zeros(2000) + "e-2000", 1.0, 1.0f},
        {"long integer part, negative", "-25" + zeros(3000) + "e-3001", -2.5, -2.5f},
        {"both parts long", "1" + zeros(1000) + "." + zeros(1000) + "e-1000", 1.0, 1.0f},
        {"overflow", "1" + zeros(400), INFINITY, INFINITY},
        {"huge negative exponent", "1e-99999999999999999999999", 0.0, 0.0f},
        {"... negative number", "-1e-99999999999999999999999", -0.0, -0.0f},
        {"huge exponent", "1e99999999999999999999999", INFINITY, INFINITY},
        {"... negative number", "-1e+99999999999999999999999", -INFINITY, -INFINITY},
        {"zero with a huge exponent", "0e99999999999999999999999", 0.0, 0.0f},
        {"exponent with 3000 leading zeros", "1e" + zeros(3000) + "1", 10.0, 10.0f},
        {"long integer part, huge negative exponent", "1" + zeros(2000) + "e-99999999999999999999", 0.0, 0.0f},
        {"double subnormal", "5e-324", 0x1p-1074, 0.0f},
        {"... negative", "-5e-324", -0x1p-1074, -0.0f},
        {"double subnormal", "1e-320", 1e-320, 0.0f},
        {"float subnormal", "2.5e-45", 2.5e-45, tiny},
        {"double overflow", "1e400", INFINITY, INFINITY},
        {"... negative", "-1e400", -INFINITY, -INFINITY},
    };
    for (const auto& c : cases) {
        expect_numbers(c.text + " 7", {c.want, 7.0f}, c.label);
        const double d = first_double(c.text + " 7");
        char got[40], want[40];
        std::snprintf(got, sizeof got, "%a", d);
        std::snprintf(want, sizeof want, "%a", c.dbl);
        EXPECT_STREQ(got, want) << c.label;
        EXPECT_EQ(std::signbit(d), std::signbit(c.dbl)) << c.label;
    }
    // Where a long number ends is where it ended before.
    expect_numbers("1" + zeros(2000) + "e", {}, "exponent mark without digits");
    expect_numbers("3" + zeros(900) + "." + zeros(900) + "x", {INFINITY}, "ends at x");
}

// The double made of the text is that of strtod over the whole of it, and
// the value read is that rounded to float: random decimals of up to 2400
// digits, halfway points of doubles written out exactly, and those with a
// far non-zero digit added or the last digit lowered.
TEST(ReadNumber, AgreesWithTheWholeTextConvertedAtOnce)
{
    std::mt19937_64 gen(20261223);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    std::vector<std::string> texts;
    for (int k = 0; k < 1500; ++k) {
        std::string t = pick(4) == 0 ? "-" : "";
        // Mostly zeros and nines now and then: long runs near the halfway points.
        const std::string alphabet = pick(2) ? "0123456789" : "0009";
        const int na = static_cast<int>(alphabet.size());
        for (int i = pick(3) ? pick(1200) : 0; i > 0; --i)
            t += alphabet[pick(na)];
        if (pick(3)) {
            t += '.';
            for (int i = pick(1200); i > 0; --i)
                t += alphabet[pick(na)];
        }
        if (t.find_first_of("0123456789") == std::string::npos)
            t += '1';
        if (pick(2))
            t += "e" + std::to_string(pick(2000) - 1000);
        texts.push_back(t);
    }
    for (int k = 0; k < 1500; ++k) {
        // A double from random bits, its halfway point to the next, exactly.
        const double d = ts::double_from_bits(gen() & 0x7fefffffffffffffULL);
        const long double m = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
        char buf[1300];
        std::snprintf(buf, sizeof buf, "%.1150Le", m);
        std::string t = buf;
        texts.push_back(t);
        const size_t e = t.find('e');
        texts.push_back(t.substr(0, e) + zeros(pick(300)) + "1" + t.substr(e));
        std::string lower = t.substr(0, e);
        size_t last = lower.find_last_not_of('0');
        if (lower[last] != '.' && lower[last] != '0') {
            lower[last] = static_cast<char>(lower[last] - 1);
            texts.push_back(lower + zeros(pick(300)) + "9" + t.substr(e));
        }
    }
    int checked = 0;
    for (const std::string& t : texts) {
        const double dwant = std::strtod(t.c_str(), nullptr);
        const double dgot = first_double(t);
        if (ts::bits_of(dgot) != ts::bits_of(dwant))
            ADD_FAILURE() << t.substr(0, 200) << "... gave the double " << dgot << ", strtod " << dwant;
        const float want = static_cast<float>(dwant);
        std::string text = t + "x";
        FILE* f = fmemopen(&text[0], text.size(), "r");
        float got = 1234.0f;
        ASSERT_TRUE(read_number(f, got)) << t.substr(0, 80);
        EXPECT_EQ(std::getc(f), 'x') << t.substr(0, 80);
        std::fclose(f);
        if (std::isnan(want) || got != want || std::signbit(got) != std::signbit(want))
            ADD_FAILURE() << t.substr(0, 200) << "... got " << got << " want " << want;
        ++checked;
    }
    EXPECT_GT(checked, 4000);
}

TEST(ReadNumber, LeavesTheStopCharacterInTheStream)
{
    std::string text = "12x";
    FILE* f = fmemopen(&text[0], text.size(), "r");
    float v;
    ASSERT_TRUE(read_number(f, v));
    EXPECT_EQ(v, 12.0f);
    EXPECT_EQ(std::getc(f), 'x');
    std::fclose(f);
}

TEST(Getavg, SumsInSinglePrecision)
{
    // 1e8 + 1 is 1e8 in single precision, so the mean is 0, not 1/3.
    const float v[3] = {1e8f, 1.0f, -1e8f};
    EXPECT_EQ(getavg(v, 3), 0.0f);
    const float w[4] = {1, 2, 3, 4};
    EXPECT_EQ(getavg(w, 4), 2.5f);
    EXPECT_TRUE(std::isnan(getavg(w, 0)));
}

TEST(Docorr, KeepsRunningSumsInSinglePrecision)
{
    // dx = 4096, -4096 and then +-1; dy the same with the small part negated.
    // In single precision every sum stays at 2^25 (2^25 +- 1 rounds back), so
    // r is exactly 1; double sums would give (2^25 - 498) / (2^25 + 498).
    float x[500], y[500];
    x[0] = y[0] = 4096.0f;
    x[1] = y[1] = -4096.0f;
    for (int k = 2; k < 500; ++k) {
        x[k] = k % 2 ? -1.0f : 1.0f;
        y[k] = -x[k];
    }
    EXPECT_EQ(getavg(x, 500), 0.0f);
    EXPECT_EQ(getavg(y, 500), 0.0f);
    EXPECT_EQ(docorr(x, 0.0f, y, 0.0f, 500), 1.0f);
}

TEST(Docorr, PerfectLinesAndTheUndefinedCases)
{
    const float x[5] = {1, 2, 3, 4, 5};
    const float up[5] = {3, 5, 7, 9, 11};
    const float down[5] = {-1, -2, -3, -4, -5};
    const float flat[5] = {5, 5, 5, 5, 5};
    EXPECT_EQ(docorr(x, 3, up, 7, 5), 1.0f);
    EXPECT_EQ(docorr(x, 3, down, -3, 5), -1.0f);
    EXPECT_TRUE(std::isnan(docorr(x, 3, flat, 5, 5)));
    EXPECT_TRUE(std::isnan(docorr(x, 1, up, 3, 1)));
    EXPECT_TRUE(std::isnan(docorr(x, 0, up, 0, 0)));
    // x = 1, 2, 0 against 1, 2, 3: dx = 0, 1, -1; dy = -1, 0, 1: r = -1/2.
    const float a[3] = {1, 2, 0};
    const float b[3] = {1, 2, 3};
    EXPECT_EQ(docorr(a, 1, b, 2, 3), -0.5f);
}

std::string pairs(int n, int offset = 0)
{
    std::string s;
    for (int k = 0; k < n; ++k)
        s += std::to_string(k) + " " + std::to_string(((k + offset) * 7) % 31) + "\n";
    return s;
}

class TolvarRun : public ts::ScratchTest {
protected:
    ts::result tolvar(const std::string& args, ts::sink where = ts::sink::capture)
    {
        return run_in(kBin, args, where);
    }
};

// 2^-120 and 2^-120 * (1 + 2^-24 + 2^-53) written out exactly, from
// Python's str(5**120) and str((2**53 + 2**29 + 1) * 5**173): the second,
// 137 significant digits, is halfway between the doubles 2^-120 * (1 + 2^-24)
// and the next one up, and that double is itself halfway between the floats
// 2^-120 and 2^-120 * (1 + 2^-23).
const std::string kTwoTo120 =
    "7.5231638452626400509999138382223723380394595633413601376560109201818704"
    "6051025390625e-37";
const std::string kHalfway137 =
    "7.5231642936781494701803484376269784097302675578632686678900829152714394"
    "183488666658499677842024573604096104872951400466263294219970703125";

TEST_F(TolvarRun, PrintsROfTheSecondColumns)
{
    const std::string x5 = "1 1\n2 2\n3 3\n4 4\n5 5\n";
    // x = 2^-120 and, read with all its digits, 2^-120 * (1 + 2^-23) (a 1
    // after the halfway point lifts the double, and so the float): mean
    // 2^-120, as 2^-119 * (1 + 2^-24) rounds to even; dx = 0 and 2^-143.
    // Against y = 0, 1 (dy = -1/2, 1/2): sxy = 2^-144, sxx = 2^-286 rounds
    // to 0, so r = 2^-144 / 0 = inf. A reader that dropped the far 1 would
    // see x = 2^-120 twice and print 0/0, a NaN.
    const std::string far137 = "0 " + kTwoTo120 + "\n0 " + kHalfway137 + std::string(50, '0') + "1e-37\n";
    const struct { const char* name; std::string a, b, out; } cases[] = {
        {"y = 2x + 1", x5, "1 3\n2 5\n3 7\n4 9\n5 11\n", "r 1.000000\n"},
        {"y = -x", x5, "1 -1\n2 -2\n3 -3\n4 -4\n5 -5\n", "r -1.000000\n"},
        {"three numbers a line", "1 2 3\n4 5 6\n", "0 1 0 2 0 3", "r 1.000000\n"},
        {"signs run together", "1-2+3-4 5-6", "0 1 0 2 0 3", "r -1.000000\n"},
        {"exponents", "1e0 1E1 2 2e+1 3 3.0e1", "0 1 0 2 0 3", "r 1.000000\n"},
        {"CR LF lines", "0 1\r\n0 2\r\n0 0\r\n", "0 1\r\n0 2\r\n0 3\r\n", "r -0.500000\n"},
        {"LF lines", "0 1\n0 2\n0 0\n", "0 1\n0 2\n0 3\n", "r -0.500000\n"},
        {"0x10 reads as 0, then ends", "0 1\n0 2\n0 0x10\n0 5\n", "0 1\n0 2\n0 3\n0 4\n", "r -0.500000\n"},
        {"3e ends the series", "0 1\n0 2\n0 3e\n0 -100\n", "0 1\n0 2\n0 3\n0 4\n", "r 1.000000\n"},
        {"100ergs ends it", "0 1\n0 2\n0 100ergs\n0 -9\n", "0 1\n0 2\n0 3\n0 4\n", "r 1.000000\n"},
        {"inf ends it", "0 1\n0 2\n0 inf\n0 9\n", "0 1\n0 2\n0 3\n0 4\n", "r 1.000000\n"},
        {"nan ends it", "0 1\n0 2\nnan 3\n0 9\n", "0 1\n0 2\n0 3\n0 4\n", "r 1.000000\n"},
        {"second file shorter", "0 1\n0 2\n0 3\n0 -50\n", "0 2\n0 4\n0 6\n", "r 1.000000\n"},
        {"first file shorter", "0 1\n0 2\n0 3\n", "0 2\n0 4\n0 6\n0 -77\n", "r 1.000000\n"},
        {"comma-separated pairs", "1,2\n3,4\n5,6\n", x5, "r -nan\n"},
        {"comment line first", "# Power Spectrum\n1 1\n2 2\n", x5, "r -nan\n"},
        {"empty first file", "", x5, "r -nan\n"},
        {"empty second file", x5, "", "r -nan\n"},
        {"a single pair", "1 1\n", x5, "r -nan\n"},
        {"equal values", "0 5\n0 5\n0 5\n", x5, "r -nan\n"},
        {"500 pairs", pairs(500), pairs(500), "r 1.000000\n"},
        {"500 pairs and a lone number", pairs(500) + "7\n", pairs(600), "r 1.000000\n"},
        {"a 137-digit halfway point and a far 1", far137, "0 0\n0 1\n", "r inf\n"},
    };
    for (const auto& c : cases) {
        put("a.txt", c.a);
        put("b.txt", c.b);
        const ts::result r = tolvar("a.txt b.txt");
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST_F(TolvarRun, SameFileTwiceCorrelatesToOne)
{
    put("s.txt", "0 10\n1 20\n2 40\n");
    EXPECT_EQ(tolvar("s.txt s.txt").out, "r 1.000000\n");
}

TEST_F(TolvarRun, RefusesBadCommandLinesFilesAndSizes)
{
    put("ok.txt", "1 1\n2 2\n");
    put("big.txt", pairs(501));
    ts::run(dir, "mkdir d.txt");
    const std::string longpath = std::string(60, 'p') + ".txt";
    const struct { std::string args, err; } cases[] = {
        {"", "usage: " + kBin + " file1 file2\n"},
        {"ok.txt", "usage: " + kBin + " file1 file2\n"},
        {"ok.txt ok.txt ok.txt", "usage: " + kBin + " file1 file2\n"},
        {"missing.txt ok.txt", "error: cannot open input file missing.txt\n"},
        {"ok.txt missing.txt", "error: cannot open input file missing.txt\n"},
        {"missing1 missing2", "error: cannot open input file missing1\n"},
        {"big.txt ok.txt", "too many data points\n"},
        {"big.txt missing.txt", "error: cannot open input file missing.txt\n"},
        {"d.txt ok.txt", "error: cannot read input file d.txt\n"},
        {"ok.txt d.txt", "error: cannot read input file d.txt\n"},
        {longpath + " ok.txt", "error: cannot open input file " + longpath + "\n"},
    };
    for (const auto& c : cases) {
        const ts::result r = tolvar(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    put(longpath, "0 3\n0 1\n");
    EXPECT_EQ(tolvar(longpath + " ok.txt").out, "r -1.000000\n");
}

TEST_F(TolvarRun, WriteErrorsAreErrors)
{
    put("ok.txt", "1 1\n2 2\n3 4\n");
    for (ts::sink where : {ts::sink::full, ts::sink::closed}) {
        const ts::result r = tolvar("ok.txt ok.txt", where);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: cannot write standard output\n");
    }
}

// Runs tolvar on two files in dir; returns its exit status, its standard
// output in out and its peak resident memory in KiB.
int run_measured(const std::string& dir, const std::string& a, const std::string& b, std::string& out, long& maxrss_kib)
{
    const std::string outp = dir + "/.out";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int fd = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        execl(kBin.c_str(), "tolvar", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int ws = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &ws, 0, &ru) != pid)
        return -1;
    maxrss_kib = ru.ru_maxrss;
    out = ts::read_file(outp);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// Writes count copies of character c to f without holding them in memory:
// a forked child starts with the test's resident pages.
void put_run(FILE* f, char c, size_t count)
{
    const std::string chunk(1 << 16, c);
    for (; count >= chunk.size(); count -= chunk.size())
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fwrite(chunk.data(), 1, count, f);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(TolvarRun, MemoryIsBoundedByTheNumberNotByTheFile)
{
    // The series 1, 2, 3: 1 written with 50 million zeros in its integer
    // part, 2 with 5 million zeros of fraction before its digit.
    FILE* f = std::fopen((dir + "/big.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("0 1", f);
    put_run(f, '0', 50000000);
    std::fputs("e-50000000\n0 0.", f);
    put_run(f, '0', 5000000);
    std::fputs("2e5000001\n0 3\n", f);
    ASSERT_EQ(std::fclose(f), 0);
    put("ok.txt", "0 1\n0 2\n0 3\n");
    put("short.txt", "0 1\n0 3\n0 2\n");
    std::string out;
    long small = 0;
    long rss = 0;
    // The control: a short series, 1, 3, 2 against 1, 2, 3.
    EXPECT_EQ(run_measured(dir, "short.txt", "ok.txt", out, small), 0);
    EXPECT_EQ(out, "r 0.500000\n");
    EXPECT_EQ(run_measured(dir, "big.txt", "ok.txt", out, rss), 0);
    EXPECT_EQ(out, "r 1.000000\n");
    EXPECT_LT(rss - small, 4 * 1024) << "KiB: " << small << " for the short file, " << rss << " for the long one";
    if (!kSanitized) {
        EXPECT_LT(rss, 20 * 1024) << "KiB";
    }
}

TEST_F(TolvarRun, ReadsTwoPeakFilesOfQuenlor)
{
    // Two recordings whose blocks hold tones in bins p and p + 1: the peak
    // tracks differ by one bin step throughout, so they correlate exactly.
    for (int shift : {0, 1}) {
        std::vector<float> v;
        for (int i = 0; i < 100; ++i) {
            const int p = 1 + (i * 13) % 120 + shift;
            for (int m = 0; m < 256; ++m) {
                v.push_back(static_cast<float>(std::cos(-2 * M_PI * p * m / 256)));
                v.push_back(static_cast<float>(std::sin(-2 * M_PI * p * m / 256)));
            }
        }
        put(shift ? "b.r2" : "a.r1", ts::float_bytes(v));
    }
    const std::string q = ts::quote(QUENLOR_BIN);
    ASSERT_EQ(ts::run(dir, q + " -f a.r1 && " + q + " -f b.r2").status, 0);
    const ts::result r = tolvar("t.r1 t.r2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "r 1.000000\n");
}

} // namespace
