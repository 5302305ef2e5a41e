// The number reader, the mean and r, and whole runs of the tolvar program.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

TEST_F(TolvarRun, PrintsROfTheSecondColumns)
{
    const std::string x5 = "1 1\n2 2\n3 3\n4 4\n5 5\n";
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
