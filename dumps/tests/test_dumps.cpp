// pairdump and realdump: windows, short files, special values, errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dumps.h"
#include "scratch_test.h"
#include "testsupport.h"
#include "bits.h"

namespace {

// Runs both built tools on files in a scratch directory and compares status, output and messages
// exactly. The recordings come from fixture, and pair_text and real_text work out the expected
// text from byte counts alone, without lines_held, so a mistake in the window arithmetic can't
// hide in both. The last test calls lines_held and window_span directly.
const std::string kPair = PAIRDUMP_BIN;
const std::string kReal = REALDUMP_BIN;

// Value i of the fixture: distinct, negative half the time, exact in binary.
float fixture_value(long i)
{
    // Value 2 is 1.125 and value 3 is -0.75: three decimals at most, so six decimals print each
    // exactly, and output shifted by one value shows up as a wrong sign.
    return static_cast<float>(i % 2 ? -(i * 0.25) : i * 0.5 + 0.125);
}

std::string fixture(size_t bytes)
{
    // Rounds up to whole values, then the text is cut to size: 15 bytes make 4 values, and the
    // last loses one byte. This gives files that end inside a value.
    std::vector<float> v((bytes + 3) / 4);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = fixture_value(static_cast<long>(i));
    return ts::float_bytes(v).substr(0, bytes);
}

std::string f6(float v)
{
    // Widened to double as dump_lines does before it prints.
    return ts::f6(static_cast<double>(v));
}

// What each tool prints of a file of `bytes` bytes, worked from byte offsets:
// pairdump line k needs bytes 8k .. 8k+7, realdump line k bytes
// 16000+8k .. 16000+8k+3.
std::string pair_text(size_t bytes)
{
    std::string s;
    for (long k = 0; k < 128 && 8 * k + 8 <= static_cast<long>(bytes); ++k)
        s += f6(fixture_value(2 * k)) + "\t" + f6(fixture_value(2 * k + 1)) + "\n";
    return s;
}

std::string real_text(size_t bytes)
{
    std::string s;
    for (long k = 0; k < 256 && 16000 + 8 * k + 4 <= static_cast<long>(bytes); ++k)
        s += f6(fixture_value(4000 + 2 * k)) + "\n";
    return s;
}

class DumpRun : public ts::ScratchTest {
protected:
    ts::result run(const std::string& bin, const std::string& args, ts::sink where = ts::sink::capture)
    {
        return run_in(bin, args, where);
    }
};

TEST_F(DumpRun, WindowsAroundTheirEdges)
{
    // Sizes sit on both sides of each edge: one byte short of a further line, and exactly enough
    // for it. The larger sizes show that values after the window are not printed. The field whole
    // is the window's full line count and serves only the expected warning.
    const struct { const std::string* bin; size_t bytes; int lines, whole; std::string (*text)(size_t); } cases[] = {
        {&kPair, 8, 1, 128, pair_text},      {&kPair, 15, 1, 128, pair_text},
        {&kPair, 16, 2, 128, pair_text},     {&kPair, 1023, 127, 128, pair_text},
        {&kPair, 1024, 128, 128, pair_text}, {&kPair, 1025, 128, 128, pair_text},
        {&kPair, 18048, 128, 128, pair_text},
        {&kReal, 16004, 1, 256, real_text},  {&kReal, 16011, 1, 256, real_text},
        {&kReal, 16012, 2, 256, real_text},  {&kReal, 18043, 255, 256, real_text},
        {&kReal, 18044, 256, 256, real_text}, {&kReal, 18047, 256, 256, real_text},
        {&kReal, 18048, 256, 256, real_text}, {&kReal, 40000, 256, 256, real_text},
    };
    for (const auto& c : cases) {
        const std::string what = *c.bin + " on " + std::to_string(c.bytes) + " bytes";
        put("rec.dat", fixture(c.bytes));
        const ts::result r = run(*c.bin, "rec.dat");
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, c.text(c.bytes)) << what;
        EXPECT_EQ(static_cast<int>(ts::lines(r.out).size()), c.lines) << what;
        const std::string warning = "warning: file rec.dat holds only " + std::to_string(c.lines) +
                                    " of the window's " + std::to_string(c.whole) + " lines\n";
        // A whole window must leave standard error empty, even when the file goes on after it.
        EXPECT_EQ(r.err, c.lines < c.whole ? warning : "") << what;
    }
}

TEST_F(DumpRun, FilesHoldingNoneOfTheWindowAreErrors)
{
    // These end before the window or inside its first line. At 7 bytes pairdump has one whole
    // value but needs two; at 16003 realdump's first value lacks a byte, and fread counts whole
    // values only.
    const struct { const std::string* bin; size_t bytes; } cases[] = {
        {&kPair, 0}, {&kPair, 7}, {&kReal, 0}, {&kReal, 1023}, {&kReal, 1024},
        {&kReal, 16000}, {&kReal, 16003},
    };
    for (const auto& c : cases) {
        put("rec.dat", fixture(c.bytes));
        const ts::result r = run(*c.bin, "rec.dat");
        EXPECT_EQ(r.status, 1) << *c.bin << " " << c.bytes;
        EXPECT_EQ(r.out, "") << *c.bin << " " << c.bytes;
        EXPECT_EQ(r.err, "file rec.dat is too short: it holds none of the window\n") << *c.bin << " " << c.bytes;
    }
}

TEST_F(DumpRun, SpecialValuesAsTheCLibrarySpellsThem)
{
    const struct { float v; const char* text; } cases[] = {
        {-0.0f, "-0.000000"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
        {ts::float_from_bits(0x7fa00000u), "nan"},  // a signalling NaN
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::denorm_min(), "0.000000"},
        {-std::numeric_limits<float>::denorm_min(), "-0.000000"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.000000"},
        {0.1f, "0.100000"},
        {1e-6f, "0.000001"},
        {4e-7f, "0.000000"},
        {-2.5e-6f, "-0.000002"},  // the float lies just inside 2.5e-6
        {-2.6e-6f, "-0.000003"},
    };
    const int n = sizeof cases / sizeof cases[0];
    // Long enough for realdump to reach every case: 4000 values before its window, then 2 for each
    // of the 14 cases. That leaves 28 values in the window, so (28 - 1) / 2 + 1 = 14 lines, one
    // per case.
    std::vector<float> v(4000 + 2 * n, 1.0f);
    for (int i = 0; i < n; ++i) {
        v[2 * i] = cases[i].v;           // real part of sample i, for pairdump
        // The second column takes the cases in reverse, so each one is printed in both columns. As
        // n is even, no case is paired with itself.
        v[2 * i + 1] = cases[n - 1 - i].v;
        v[4000 + 2 * i] = cases[i].v;    // real part of sample 2000 + i, for realdump
    }
    put("special.dat", ts::float_bytes(v));
    // Only the output is compared here; realdump also warns about its short window on this file.
    const auto pair = ts::lines(run(kPair, "special.dat").out);
    const auto real = ts::lines(run(kReal, "special.dat").out);
    // The sizes are asserted first because the loop below indexes both vectors up to n - 1.
    ASSERT_EQ(real.size(), static_cast<size_t>(n));
    ASSERT_EQ(pair.size(), 128u);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(pair[i], std::string(cases[i].text) + "\t" + cases[n - 1 - i].text) << i;
        EXPECT_EQ(real[i], cases[i].text) << i;
    }
}

TEST_F(DumpRun, UsageOpenAndReadErrors)
{
    put("a.dat", fixture(2048));
    // A directory can be opened for reading on Linux but not read, which takes the run past the
    // open check to the read error.
    ts::run(dir, "mkdir d.dat");
    for (const std::string* bin : {&kPair, &kReal}) {
        // No argument and two arguments both fail the argc test; the usage line names the program
        // by the path it was started with.
        const struct { std::string args, err; } cases[] = {
            {"", "usage: " + *bin + " inputfile\n"},
            {"a.dat a.dat", "usage: " + *bin + " inputfile\n"},
            {"missing.dat", "cannot open file missing.dat\n"},
            {"d.dat", "cannot read file d.dat\n"},
        };
        for (const auto& c : cases) {
            const ts::result r = run(*bin, c.args);
            EXPECT_EQ(r.status, 1) << *bin << " " << c.args;
            EXPECT_EQ(r.out, "") << *bin << " " << c.args;
            EXPECT_EQ(r.err, c.err) << *bin << " " << c.args;
        }
    }
}

TEST_F(DumpRun, WriteErrorsAreErrors)
{
    // 20000 bytes fill both windows (the longer needs 18044), so no short-file warning mixes with
    // the expected message.
    put("a.dat", fixture(20000));
    for (const std::string* bin : {&kPair, &kReal}) {
        for (ts::sink where : {ts::sink::full, ts::sink::closed}) {
            const ts::result r = run(*bin, "a.dat", where);
            EXPECT_EQ(r.status, 1) << *bin;
            EXPECT_EQ(r.err, "cannot write standard output\n") << *bin;
        }
    }
}

TEST(Window, LinesHeldCountsOnlyWholeValues)
{
    const struct { const dumpwindow* w; long held; int lines; } cases[] = {
        {&kPairWindow, 0, 0},   {&kPairWindow, 1, 0},   {&kPairWindow, 2, 1},
        {&kPairWindow, 3, 1},   {&kPairWindow, 255, 127}, {&kPairWindow, 256, 128},
        {&kRealWindow, 0, 0},   {&kRealWindow, 1, 1},   {&kRealWindow, 2, 1},
        {&kRealWindow, 3, 2},   {&kRealWindow, 510, 255}, {&kRealWindow, 511, 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines_held(*c.w, c.held), c.lines) << c.w->format << " " << c.held;
    EXPECT_EQ(window_span(kPairWindow), 256);
    EXPECT_EQ(window_span(kRealWindow), 511);
}

} // namespace
