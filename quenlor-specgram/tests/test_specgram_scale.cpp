// quenlor-specgram at every scale: exact times on long (sparse) recordings,
// the -s and -d rules on both sides of each edge, a pipe's rows equal to a
// file's on sums whose order shows, averaged NaN cells, the same bytes for
// every -j, and the end of every thread after a failure.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "quenlor.h"
#include "quenlor_specgram.h"
#include "scratch_test.h"
#include "quenlor_specgram_testing.h"
#include "testsupport.h"
#include "bits.h"
#include "testdata.h"

namespace {

// Path of the program under test, set by the build. The tests run it and with_bin writes it into
// the messages they expect.
const std::string kSpec = SPECGRAM_BIN;

// The matrix lines after the frequency line, split into words.
std::vector<std::vector<std::string>> rows_of(const std::string& out)
{
    std::vector<std::vector<std::string>> rows;
    // The first line that is neither empty nor a '#' line is the frequency line. It is skipped
    // once, so element 0 of the result is row 0 of the spectrogram, and word 0 of each row is its
    // time.
    bool freq = false;
    for (const std::string& l : ts::lines(out)) {
        if (l.empty() || l[0] == '#')
            continue;
        if (!freq) {
            freq = true;
            continue;
        }
        rows.push_back(rule::words(l));
    }
    return rows;
}

// Line i of the output, counted from 0 with the title line first. Output too short gives "", so a
// missing line shows up as a failed comparison instead of a read past the end.
std::string comment(const std::string& out, size_t i)
{
    const std::vector<std::string> l = ts::lines(out);
    return i < l.size() ? l[i] : "";
}

// Puts the program's path wherever an expected message says BIN, since the program names itself by
// the path it was started with. Text without BIN, such as the empty string of a run without
// warnings, comes back unchanged.
std::string with_bin(std::string s)
{
    for (size_t p; (p = s.find("BIN")) != std::string::npos;)
        s.replace(p, 3, kSpec);
    return s;
}

using rule::bin_of;
using rule::spectrum;

// Noise whose scale changes from block to block by 2^42, 2^-20, 2^16, 2^42:
// the sums of a row then depend on their order in some bins.
std::vector<float> uneven(int blocks, std::uint32_t seed)
{
    // One entry per block in turn, so block 4 has the scale of block 0 again. A block is 512
    // floats, the two parts of 256 complex samples.
    static const int scale[4] = {42, -20, 16, 42};
    std::vector<float> v(static_cast<size_t>(blocks) * 512);
    std::uint32_t s = seed;
    for (size_t i = 0; i < v.size(); ++i) {
        // 24 random bits divided by 2^24 and moved down by one half give a value in [-0.5, 0.5).
        // It fits a float's 24-bit significand, and ldexp changes only the exponent, so the cast
        // below rounds nothing.
        const double u = static_cast<double>(ts::lcg(s) >> 8) / 16777216.0 - 0.5;
        v[i] = static_cast<float>(std::ldexp(u, scale[(i / 512) % 4]));
    }
    return v;
}

// The fewest digits that read back as the same float, which is how the tests expect cells to be
// printed. to_chars writes no terminating zero, so the string's end comes from r.ptr.
std::string shortest(float v)
{
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Fixture for runs in a scratch directory: put_rec or sparse makes a recording there, and run_sg
// or pipe then names it by its bare file name.
class SpecgramScale : public ts::ScratchTest {
protected:
    ts::result run_sg(const std::string& args) { return run_in(kSpec, args); }
    ts::result sh(const std::string& line) { return ts::run(dir, line); }
    // Feeds the recording through cat, so the program reads a pipe whose length it cannot ask for
    // in advance. The shell reports the status of the last command, which is the program's and not
    // cat's.
    ts::result pipe(const std::string& args, const std::string& rec)
    {
        return sh("cat " + rec + " | " + ts::quote(kSpec) + " " + args + " /dev/stdin");
    }
    void put_rec(const std::string& name, const std::vector<float>& v) { put(name, ts::float_bytes(v)); }
    // Sets the size without writing data, so even 10^9 blocks take almost no disk and read as
    // zeros. On a name already in use it resizes that file. The ASSERT leaves only this helper,
    // not the test that called it.
    void sparse(const std::string& name, long long bytes)
    {
        ASSERT_EQ(sh("truncate -s " + std::to_string(bytes) + " " + name).status, 0);
    }
};

// --- Exact times ---

TEST(SpecgramTimes, BlockAndSampleTimesAreExact)
{
    // Blocks: k * 0.008 s. Samples: k / 32000 s, rounded once to the
    // microsecond, a half to the even digit.
    const struct { long block; const char* text; } blocks[] = {
        {0, "0.000000"}, {1, "0.008000"}, {125, "1.000000"}, {75000, "600.000000"},
        {2500000, "20000.000000"},   // 5 GiB in: printed 20000.000950 with a single-precision step
        {2621440, "20971.520000"},   // the end of 5 GiB
        {999999999, "7999999.992000"}, {1000000000, "8000000.000000"}, {1L << 50, "9007199254740.992000"},
    };
    for (const auto& c : blocks)
        EXPECT_EQ(sg_block_time(c.block), c.text) << c.block;
    // The entries past 8000000 s check that a large whole part costs no digits: 30 samples beyond
    // it are 937.5 us, which goes to the even 938 just as it would near zero.
    const struct { long samples; const char* text; } samples[] = {
        {0, "0.000000"}, {1, "0.000031"},        // 31.25 us
        {2, "0.000062"},                          // 62.5: the even 62
        {6, "0.000188"},                          // 187.5: the even 188
        {3, "0.000094"},                          // 93.75
        {31999, "0.999969"}, {32000, "1.000000"}, {2660, "0.083125"},
        {256000000000, "8000000.000000"}, {256000000001, "8000000.000031"}, {256000000030, "8000000.000938"},
    };
    for (const auto& c : samples)
        EXPECT_EQ(sg_sample_time(c.samples), c.text) << c.samples;
}

TEST(SpecgramTimes, StartAndDurationRulesOnBothSidesOfEachEdge)
{
    // -s: block k from k * 0.008 s - 0.000008 s on; -d: k blocks up to
    // k * 0.008 s + 0.000008 s. Every digit counts, however many.
    const struct { const char* s; long first; } starts[] = {
        {"0.079992", 10}, {"0.079991999999999999999999999", 9}, {"0.0799919", 9},
        {"600", 75000}, {"599.992", 74999}, {"599.999992", 75000}, {"599.99999199999", 74999},
        {"6e2", 75000}, {"0.6E+3", 75000}, {"+600.", 75000}, {".008", 1}, {"-0", 0}, {"0e99999999999", 0},
        {"7999999.991992", 999999999}, {"7999999.991991999", 999999998},
        {"20000", 2500000}, {"19999.999992", 2500000}, {"19999.99999199", 2499999},
        {"0.000000000000000000000000000001", 0}, {"1e400", kMaxBlocks}, {"9007199254740.992", kMaxBlocks},
    };
    // The entries come in pairs about an edge. Block 10 starts at 0.080000 s, so its edge is
    // 0.079992: that text gives 10, and the same time less 1e-27 gives 9. A double could not tell
    // the two apart, so the digits themselves have to be compared.
    for (const auto& c : starts) {
        sgtime t;
        ASSERT_TRUE(sg_read_time(c.s, t)) << c.s;
        EXPECT_EQ(sg_first_block(t), c.first) << c.s;
    }
    // For 1316 blocks the edge is 1316 * 0.008 + 0.000008 = 10.528008 s, and anything above it
    // takes one block more. However short, a duration takes at least one block. Above the edge of
    // 2^50 blocks the count stays at 2^50 and capped is set.
    const struct { const char* d; long blocks; bool capped; } durations[] = {
        {"0.008008", 1, false}, {"0.0080080000000000000001", 2, false}, {"0.0080081", 2, false},
        {"0.008", 1, false}, {"0.000008", 1, false}, {"1e-400", 1, false},
        {"10.528001", 1316, false}, {"10.528008", 1316, false}, {"10.528008000001", 1317, false},
        {"10.520008", 1315, false}, {"10.5200080001", 1316, false},
        {"8000000.000008", 1000000000, false}, {"8000000.0000080000001", 1000000001, false},
        {"9007199254740.992008", 1L << 50, false}, {"9007199254740.9920081", 1L << 50, true},
        {"1e308", 1L << 50, true}, {"1e99999999999999999999", 1L << 50, true},
    };
    for (const auto& c : durations) {
        sgtime t;
        // Starts as the opposite of what is expected, so the check fails if sg_block_count leaves
        // it unset.
        bool capped = !c.capped;
        ASSERT_TRUE(sg_read_time(c.d, t)) << c.d;
        EXPECT_EQ(sg_block_count(t, capped), c.blocks) << c.d;
        EXPECT_EQ(capped, c.capped) << c.d;
    }
    // The whole string has to be a number: blanks, a comma or a missing exponent are refused. So
    // is any negative value, even -1e-400, which would become zero as a double, while the plain -0
    // above is accepted.
    for (const char* bad : {"", ".", "e5", "1e", "1e+", "1.2.3", "--1", "-1e-400", "-0.5", "0x10", "inf", "nan",
                            " 1", "1 ", "1,5"}) {
        sgtime t;
        EXPECT_FALSE(sg_read_time(bad, t)) << bad;
    }
}

// Sparse recordings of 10^4, 10^6 and 10^9 blocks (zeros): the selection
// and every time printed, near their ends.
TEST_F(SpecgramScale, LongRecordingsKeepExactTimes)
{
    // The start goes down to a whole block: 7999.99 / 0.008 is 999998.75, so the rows begin at
    // block 999998, at 7999.984 s. Two blocks remain there of the 125 that one second asks for,
    // hence the warning in that case.
    const struct {
        long long blocks;
        std::string args, blocks_line, rows_line, time_line;
        std::vector<std::string> times;
        std::string err;
    } cases[] = {
        {10000, "", "# blocks 0 to 9999 of 256 complex samples (10000 blocks), 0.000000 s to 80.000000 s",
         "# rows: 1000 in time order, each the mean power of 10 consecutive blocks",
         "(0.000000 s + row * 0.080000 s)", {"0.000000", "0.080000"}, ""},
        {10000, "-s 79.992", "# blocks 9999 to 9999 of 256 complex samples (1 block), 79.992000 s to 80.000000 s",
         "# rows: 1 in time order, each the power spectrum of one block", "(79.992000 s + row * 0.008000 s)",
         {"79.992000"}, ""},
        {1000000, "-s 600 -d 0.008",
         "# blocks 75000 to 75000 of 256 complex samples (1 block), 600.000000 s to 600.008000 s",
         "# rows: 1 in time order, each the power spectrum of one block", "(600.000000 s + row * 0.008000 s)",
         {"600.000000"}, ""},
        {1000000, "-s 599.992 -d 0.016",
         "# blocks 74999 to 75000 of 256 complex samples (2 blocks), 599.992000 s to 600.008000 s",
         "# rows: 2 in time order, each the power spectrum of one block", "(599.992000 s + row * 0.008000 s)",
         {"599.992000", "600.000000"}, ""},
        {1000000, "-s 7999.99 -d 1",
         "# blocks 999998 to 999999 of 256 complex samples (2 blocks), 7999.984000 s to 8000.000000 s",
         "# rows: 2 in time order, each the power spectrum of one block", "(7999.984000 s + row * 0.008000 s)",
         {"7999.984000", "7999.992000"},
         "warning: BIN file big.r1 holds 2 of the 125 blocks asked for; it ends at 8000.000000 s\n"},
        {1000000000, "-s 20000 -d 0.024 -n 2",
         "# blocks 2500000 to 2500002 of 256 complex samples (3 blocks), 20000.000000 s to 20000.024000 s",
         "# rows: 2 in time order, each the mean power of 2 consecutive blocks, the last of 1",
         "(20000.000000 s + row * 0.016000 s)", {"20000.000000", "20000.016000"}, ""},
        {1000000000, "-s 7999999.992",
         "# blocks 999999999 to 999999999 of 256 complex samples (1 block), 7999999.992000 s to 8000000.000000 s",
         "# rows: 1 in time order, each the power spectrum of one block",
         "(7999999.992000 s + row * 0.008000 s)", {"7999999.992000"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, " + c.args);
        // A block is 256 samples of two 4-byte floats, 2048 bytes. The cases are in order of size,
        // so big.r1 only grows, and after the loop it still holds the 10^9 blocks that the last
        // check needs.
        sparse("big.r1", c.blocks * 2048);
        const ts::result r = run_sg(c.args + " big.r1");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, with_bin(c.err));
        EXPECT_EQ(comment(r.out, 1), c.blocks_line);
        EXPECT_EQ(comment(r.out, 2), c.rows_line);
        EXPECT_EQ(comment(r.out, 3), "# time of each row: its first column, the start in s of its first block " + c.time_line);
        const auto rows = rows_of(r.out);
        ASSERT_GE(rows.size(), c.times.size());
        // Only the leading rows are compared; the first case prints 1000 rows and lists two times.
        // Column 5 stands for the cells, which are all zero for a recording of zeros.
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(rows[i][0], c.times[i]);
            EXPECT_EQ(rows[i][5], "0");
        }
    }
    // Past the end, and its length.
    const ts::result r = run_sg("-s 8000000 big.r1");
    // 10^9 blocks end at exactly 8000000 s, so a start equal to the end is already an error, while
    // the last case above, one block earlier, still gives a row.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, with_bin("error: BIN start 8000000 s is past the end of file big.r1 (256000000000 samples, "
                              "8000000.000000 s)\n"));
}

TEST_F(SpecgramScale, DurationEdgesTakeTheBlocksTheRuleGives)
{
    // Longer than the 1317 blocks of the largest case, so the duration alone decides where each
    // selection ends.
    sparse("rec.r1", 1400 * 2048);
    const struct { std::string d; long blocks; std::string end; } cases[] = {
        {"10.528001", 1316, "10.528000"}, {"10.528008", 1316, "10.528000"}, {"10.5280081", 1317, "10.536000"},
        {"10.520008", 1315, "10.520000"}, {"10.5200080000000001", 1316, "10.528000"}, {"0.008008", 1, "0.008000"},
        {"0.0080081", 2, "0.016000"},
    };
    for (const auto& c : cases) {
        // More rows are asked for than there are blocks, so each block has a row of its own and
        // the number of rows is the number of blocks taken.
        const ts::result r = run_sg("-n 2000 -d " + c.d + " rec.r1");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string n = std::to_string(c.blocks);
        EXPECT_EQ(comment(r.out, 1), "# blocks 0 to " + std::to_string(c.blocks - 1) + " of 256 complex samples (" + n +
                                         (c.blocks == 1 ? " block), " : " blocks), ") + "0.000000 s to " + c.end +
                                         " s")
            << c.d;
        EXPECT_EQ(rows_of(r.out).size(), static_cast<size_t>(c.blocks)) << c.d;
    }
}

TEST_F(SpecgramScale, ADurationPastTheMostARunTakesSaysSo)
{
    // Both durations lie above the edge of 2^50 blocks, 9007199254740.992008 s, the second by less
    // than a microsecond. The warning then names the limit instead of a number of blocks asked
    // for, and the run still succeeds.
    sparse("rec.r1", 3 * 2048);
    for (const char* d : {"1e308", "9007199254740.9920081"}) {
        const ts::result r = run_sg(std::string("-d ") + d + " rec.r1");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, with_bin("warning: BIN file rec.r1 holds 3 blocks, and -d asks for more than "
                                  "1125899906842624 (2^50), the most a run takes; it ends at 0.024000 s\n"))
            << d;
    }
}

// --- A pipe's rows are a file's ---

TEST(SpecgramSums, TheIssuesFourPowersGiveThePairwiseMean)
{
    // Bin 93 of four blocks: ((a + b) + c) + d / 4 is 1.8492158e+25,
    // ((a + b) + (c + d)) / 4 is 1.8492159e+25.
    const float power[4] = {0x1.084b32p+84f, 0x1.f015eep-39f, 0x1.4bca62p+32f, 0x1.655624p+85f};
    // In double, b vanishes beside a, and a + d lies exactly halfway between two floats. Added to
    // a, c rounds to 2^32, which is lost again when d is added, so the halfway value goes down to
    // the even float. Added to d first, c rounds to 2^33, which survives in the total and tips it
    // to the float above.
    const double a = power[0], b = power[1], c = power[2], d = power[3];
    ASSERT_EQ(shortest(static_cast<float>((((a + b) + c) + d) / 4.0)), "1.8492158e+25");
    ASSERT_EQ(shortest(static_cast<float>(((a + b) + (c + d)) / 4.0)), "1.8492159e+25");
    std::vector<std::vector<float>> blocks(8, std::vector<float>(256, 1.0f));
    for (int i = 0; i < 4; ++i)
        blocks[static_cast<size_t>(i)][93] = power[i];
    // A file's row of blocks 0-3, block by block.
    sgsum row(256);
    // Blocks go in by their position in the row, in order. take_mean then divides the pairwise sum
    // by the number of blocks added.
    for (long i = 0; i < 4; ++i)
        row.add_block(i, blocks[static_cast<size_t>(i)].data());
    std::vector<float> mean(256);
    row.take_mean(mean.data());
    EXPECT_EQ(shortest(mean[93]), "1.8492159e+25");
    // A pipe's two rows of 8 blocks, merged as it grows.
    sgrows rows(2, 1, 256);
    std::vector<double> one(256);
    for (long i = 0; i < 8; ++i) {
        for (int k = 0; k < 256; ++k)
            one[static_cast<size_t>(k)] = blocks[static_cast<size_t>(i)][static_cast<size_t>(k)];
        // Each piece is one block: its position, a length of 1 and its powers as doubles. The
        // buffer is filled anew for the next block once add has returned.
        rows.add(sgpiece{i, 1, one.data()});
    }
    // Called after the last piece and before the rows are read. Eight blocks in at most two rows
    // make four blocks a row, so row 0 holds the same blocks 0-3 as the sum above.
    rows.finish();
    ASSERT_EQ(rows.rows(), 2);
    rows.mean(0, mean.data());
    EXPECT_EQ(shortest(mean[93]), "1.8492159e+25");
}

TEST_F(SpecgramScale, PipeRowsAreFileRowsWhenTheyHoldTheSameBlocks)
{
    // (recording blocks, options, the selection's first block and length, blocks per row)
    const struct { int blocks; std::string args; long first, selected, per_row; } cases[] = {
        {8, "-n 2", 0, 8, 4},      {64, "-n 4", 0, 64, 16},          {27, "-s 0.024 -n 3", 3, 24, 8},
        {48, "-d 0.384 -n 5", 0, 48, 10}, {40, "-s 0.016 -d 0.2 -n 3", 2, 25, 9}, {7, "-n 2", 0, 7, 4},
        {49, "-s 0.008 -n 3", 1, 48, 16},
    };
    // The blocks per row are the selection divided by -n, rounded up: 25 blocks in 3 rows make 9.
    // The cases without -d all have a power of two here; 10 and 9 occur only with -d.
    int sensitive = 0;  // cells whose sum in plain block order would print otherwise
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, " + c.args);
        const std::vector<float> rec = uneven(c.blocks, 17u + static_cast<std::uint32_t>(c.blocks));
        put_rec("rec.r1", rec);
        const ts::result file = run_sg(c.args + " rec.r1");
        const ts::result p = pipe(c.args, "rec.r1");
        ASSERT_EQ(file.status, 0) << file.err;
        ASSERT_EQ(p.status, 0) << p.err;
        std::string want = file.out;
        // The title line names the recording, which is /dev/stdin for the pipe. It is the only
        // line allowed to differ.
        want.replace(0, want.find('\n'), "# quenlor-specgram: spectrogram of /dev/stdin");
        EXPECT_EQ(p.out, want);
        // Both against the rule, computed here.
        std::vector<std::vector<float>> power;
        // power[0] is the selection's first block, not the recording's. Rows are counted from
        // there, so with -s 0.024 row 0 begins at block 3.
        for (long b = c.first; b < c.first + c.selected; ++b)
            power.push_back(spectrum(rec, b));
        const auto rows = rows_of(file.out);
        const long n = static_cast<long>(rows.size());
        EXPECT_EQ(n, (c.selected + c.per_row - 1) / c.per_row);
        for (long r = 0; r < n; ++r) {
            const long a = r * c.per_row;
            // The last row may be short and is divided by the blocks it really has: 48 blocks in
            // rows of 10 leave 8 for row 4.
            const long b = std::min(a + c.per_row, static_cast<long>(power.size()));
            ASSERT_LT(a, b);
            for (int col = 0; col < 256; ++col) {
                // Columns are in the order printed, and bin_of gives the spectrum's bin for each.
                // The + 1 below steps over the time in word 0.
                const int k = bin_of(col);
                const float rule = static_cast<float>(rule::row_sum(power, a, b, k) / static_cast<double>(b - a));
                EXPECT_EQ(rows[static_cast<size_t>(r)][static_cast<size_t>(col) + 1], shortest(rule)) << r << " " << col;
                double plain = 0.0;
                for (long i = a; i < b; ++i)
                    plain += power[static_cast<size_t>(i)][static_cast<size_t>(k)];
                sensitive += static_cast<float>(plain / static_cast<double>(b - a)) != rule;
            }
        }
    }
    // Without such cells every order of adding would print the same text, and the comparisons
    // above would prove nothing about the order.
    EXPECT_GT(sensitive, 0) << "the recordings do not show the order of the sums";
}

// --- NaN cells ---

TEST_F(SpecgramScale, AnAveragedNaNIsWrittenNanAOneBlockRowAsQuenlorHasIt)
{
    std::vector<float> rec = uneven(4, 3);
    for (float& v : rec)
        v = std::ldexp(v, -40);
    // Every bin of a spectrum depends on every sample of its block, so one NaN sample makes all
    // 256 cells of the block NaN, as the loop below asserts before it looks at the sign.
    rec[512 + 7] = ts::float_from_bits(0xffc00000u);   // block 1: a NaN with its sign bit set
    rec[1024 + 9] = ts::float_from_bits(0x7fc00000u);  // block 2: one without
    put_rec("rec.r1", rec);
    // Each block a row: the block's own NaNs, as quenlor's listing prints them.
    const auto single = rows_of(run_sg("-n 4 rec.r1").out);
    ASSERT_EQ(single.size(), 4u);
    for (int b : {1, 2}) {
        const std::vector<float> p = spectrum(rec, b);
        for (int col = 0; col < 256; ++col) {
            ASSERT_TRUE(std::isnan(p[static_cast<size_t>(bin_of(col))]));
            EXPECT_EQ(single[static_cast<size_t>(b)][static_cast<size_t>(col) + 1],
                      std::signbit(p[static_cast<size_t>(bin_of(col))]) ? "-nan" : "nan");
        }
    }
    // Averaged, from a file and from a pipe: "nan", whichever NaN came first.
    for (const std::string args : {"-n 1", "-n 2", "-s 0.008 -n 1"}) {
        for (const ts::result& r : {run_sg(args + " rec.r1"), pipe(args, "rec.r1")}) {
            const auto rows = rows_of(r.out);
            ASSERT_FALSE(rows.empty()) << args;
            for (int col = 0; col < 256; ++col)
                EXPECT_EQ(rows[0][static_cast<size_t>(col) + 1], "nan") << args << " " << col;
        }
    }
}

// --- Threads ---

TEST_F(SpecgramScale, EveryNumberOfThreadsGivesTheSameBytes)
{
    // 2000 blocks and 100 samples: order-sensitive sums, a NaN, an infinity,
    // subnormal powers, and a last block cut short.
    std::vector<float> rec = uneven(2001, 29);
    // uneven made 2001 blocks; this keeps 200 floats, 100 samples, of the last one.
    rec.resize(2000 * 512 + 200);
    rec[300 * 512 + 5] = std::numeric_limits<float>::quiet_NaN();
    rec[700 * 512 + 8] = std::numeric_limits<float>::infinity();
    // 1101 % 4 is 1, so this block was made at 2^-20, and a further 2^-50 brings it down to the
    // size given below.
    for (size_t i = 1101 * 512; i < 1102 * 512; ++i)
        rec[i] = std::ldexp(rec[i], -50);  // samples near 2^-71: powers below 2^-126
    put_rec("rec.r1", rec);
    // Makes sure the recording really has a subnormal power, as the scaling alone does not
    // guarantee it and the comparisons would pass without one.
    bool subnormal = false;
    for (float v : spectrum(rec, 1101))
        subnormal = subnormal || std::fpclassify(v) == FP_SUBNORMAL;
    ASSERT_TRUE(subnormal);
    for (const std::string args : {"", "-n 7", "-n 100000", "-s 0.1 -d 12 -n 9", "-n 3", "-s 15.9"}) {
        // File and pipe each get a single-threaded run of their own to compare with, as their rows
        // need not hold the same blocks for every option here.
        const ts::result file1 = run_sg("-j 1 " + args + " rec.r1");
        const ts::result pipe1 = pipe("-j 1 " + args, "rec.r1");
        ASSERT_EQ(file1.status, 0) << args << file1.err;
        ASSERT_EQ(pipe1.status, 0) << args << pipe1.err;
        ASSERT_GT(rows_of(file1.out).size(), 0u);
        for (int j : {0, 2, 3, 7, 16}) {
            SCOPED_TRACE("-j " + std::to_string(j) + " " + args);
            const std::string jarg = j == 0 ? "" : "-j " + std::to_string(j) + " ";  // 0: the default
            const ts::result f = run_sg(jarg + args + " rec.r1");
            EXPECT_EQ(f.status, 0);
            // Compared inside EXPECT_TRUE, so a difference prints this short message and not two
            // whole spectrograms.
            EXPECT_TRUE(f.out == file1.out) << "file output differs";
            EXPECT_EQ(f.err, file1.err);
            const ts::result p = pipe(jarg + args, "rec.r1");
            EXPECT_EQ(p.status, 0);
            EXPECT_TRUE(p.out == pipe1.out) << "pipe output differs";
            EXPECT_EQ(p.err, pipe1.err);
        }
    }
    // 0 and 1025 lie just outside the range allowed. Only the first line of the error output is
    // compared.
    for (const char* bad : {"0", "1025", "-1", "x", "2.5"}) {
        const ts::result r = run_sg(std::string("-j ") + bad + " rec.r1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
                  with_bin("BIN: bad number of threads (a whole number, 1 to 1024): ") + bad + "\n");
    }
}

// Worker threads of quenlor-specgram in this process (they are named so).
int workers_now()
{
    // Linux lists each thread of the process as a directory under /proc/self/task, with the
    // thread's name and a newline in its comm file. Entries that begin with a dot are not threads.
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            n += ts::read_file(std::string("/proc/self/task/") + e->d_name + "/comm") == "specgram-work\n";
        }
        closedir(d);
    }
    return n;
}

// A read stream over bytes that fails after `fail_at` of them, and counts
// the worker threads running when it fails.
struct failing {
    std::string bytes;
    size_t at = 0, fail_at = 0;
    // Stays -1 if the failing read is never reached, which tells that apart from a count of 0.
    int workers = -1;
    static ssize_t read(void* c, char* buf, size_t size)
    {
        failing& f = *static_cast<failing*>(c);
        if (f.at >= f.fail_at) {
            f.workers = workers_now();
            errno = EIO;
            return -1;
        }
        // Gives out only the bytes before the failure, so the error comes on the next call, after
        // all good data has been delivered.
        const size_t n = std::min(size, f.fail_at - f.at);
        std::memcpy(buf, f.bytes.data() + f.at, n);
        f.at += n;
        return static_cast<ssize_t>(n);
    }
};

// A write stream that runs `first` once, at its first write.
struct hook_out {
    std::string text;
    std::function<void()> first;
    static ssize_t write(void* c, const char* buf, size_t size)
    {
        hook_out& h = *static_cast<hook_out*>(c);
        // The hook runs before the first bytes are stored and is then cleared, so later writes
        // only append.
        if (h.first) {
            h.first();
            h.first = nullptr;
        }
        h.text.append(buf, size);
        return static_cast<ssize_t>(size);
    }
};

TEST_F(SpecgramScale, AReadErrorMidStreamEndsEveryThread)
{
    for (long j : {1L, 7L}) {
        SCOPED_TRACE("-j " + std::to_string(j));
        failing f;
        f.bytes = ts::float_bytes(uneven(600, 5));
        // 300 whole blocks and 10 bytes of the next, so the error comes halfway through both the
        // recording and a sample.
        f.fail_at = 300 * 2048 + 10;
        cookie_io_functions_t io{&failing::read, nullptr, nullptr, nullptr};
        FILE* in = fopencookie(&f, "r", io);
        ASSERT_NE(in, nullptr);
        ts::memout out, err;
        sgopts o;
        o.recording = "rec.r1";
        o.threads = j;
        EXPECT_EQ(sg_run(o, in, "quenlor-specgram", out.f(), err.f(), -1.0), 1);
        std::fclose(in);
        EXPECT_EQ(err.str(), "error: quenlor-specgram cannot read file rec.r1\n");
        // Not even the header is written, although 300 blocks were read without error.
        EXPECT_EQ(out.str(), "");
        // The calling thread counts as one of the -j threads, so 7 means six workers, and 1 means
        // none.
        EXPECT_EQ(f.workers, j == 1 ? 0 : 6);  // beside the caller's, running when the read failed
        EXPECT_EQ(workers_now(), 0);
    }
}

TEST_F(SpecgramScale, AFileThatShrinksMidRunEndsEveryThread)
{
    // 5000 blocks in rows of 5; at the header's write the file is cut to
    // 1000 blocks and 12 samples: rows 0-199 are whole, the rest is not read.
    const std::vector<float> rec = uneven(5000, 9);
    std::string outputs[2];
    for (long j : {1L, 7L}) {
        SCOPED_TRACE("-j " + std::to_string(j));
        // Written again for each pass, because the pass before cut the file short.
        put_rec("rec.r1", rec);
        const std::string path = dir + "/rec.r1";
        FILE* in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        hook_out h;
        h.first = [&path] { ASSERT_EQ(truncate(path.c_str(), 1000 * 2048 + 100), 0); };
        cookie_io_functions_t io{nullptr, &hook_out::write, nullptr, nullptr};
        FILE* out = fopencookie(&h, "w", io);
        ASSERT_NE(out, nullptr);
        // Without a buffer the header's first bytes reach the hook at once. Otherwise they could
        // wait in the stream while samples were already being read, and the file would be cut at
        // some later point.
        std::setvbuf(out, nullptr, _IONBF, 0);
        ts::memout err;
        sgopts o;
        o.recording = "rec.r1";
        o.threads = j;
        EXPECT_EQ(sg_run(o, in, "quenlor-specgram", out, err.f(), -1.0), 1);
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(err.str(), "error: quenlor-specgram file rec.r1 changed while it was read\n");
        // The 1000 blocks left make 200 rows of 5. Rows already complete are kept even though the
        // run fails, and the comparison after the loop wants them alike for both numbers of
        // threads.
        EXPECT_EQ(rows_of(h.text).size(), 200u);
        EXPECT_EQ(workers_now(), 0);
        outputs[j == 1 ? 0 : 1] = h.text;
    }
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

// --- help ---

TEST_F(SpecgramScale, HelpGoesToStandardOutput)
{
    // Help wins over the other arguments: rec.r1 does not exist in this test, yet the run succeeds
    // with nothing on standard error.
    for (const char* a : {"--help", "-h", "-n 3 --help", "-h rec.r1"}) {
        const ts::result r = run_sg(a);
        EXPECT_EQ(r.status, 0) << a;
        EXPECT_EQ(r.err, "") << a;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
                  with_bin("usage: BIN [-s start] [-d duration] [-n rows] [-j threads] recording\n"))
            << a;
        EXPECT_NE(r.out.find("-j threads"), std::string::npos);
    }
    // After "--" they are names.
    const ts::result r = run_sg("-- --help");
    // The error about opening a file shows that --help was taken as the recording's name.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, with_bin("error: BIN cannot open file --help\n"));
}

} // namespace
