// quenlor-specgram: its rows against quenlor's listing, its averaging
// against plain sums, its selection edges, streams and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "quenlor.h"
#include "scratch_test.h"
#include "quenlor_specgram_testing.h"
#include "quenlor_specgram.h"
#include "testsupport.h"
#include "bits.h"
#include "testdata.h"

namespace {

// The paths of the two programs under test come from the build as macros. Most tests write a
// recording into a scratch directory, run the program there as a child process, split its output
// with parse and compare it with quenlor's listing, with the rule:: functions or with literal
// text. The last tests, and the progress test, call the routines directly. kSpec also serves in
// expected messages, because the program names itself by the path it was started with.
const std::string kSpec = SPECGRAM_BIN;
const std::string kQuenlor = QUENLOR_BIN;
// Follows the messages about bad arguments. Errors about the recording itself begin with "error: "
// and come without it.
const std::string kUsage = "usage: " + kSpec + " [-s start] [-d duration] [-n rows] [-j threads] recording\n";

// `blocks` blocks of pseudo-random samples of amplitude `scale`, with a tone
// whose bin moves from block to block.
std::vector<float> recording(int blocks, float scale, std::uint32_t seed = 7)
{
    // A block is 256 complex samples stored as re, im pairs, so 512 floats.
    std::vector<float> v(static_cast<size_t>(blocks) * 512);
    std::uint32_t s = seed;
    for (int b = 0; b < blocks; ++b) {
        // 37 is odd, so the tone visits all 256 bins before it repeats: block 0 has bin 0, block 1
        // bin 37, block 7 bin 259 % 256 = 3. Neighbouring blocks therefore differ, and a row built
        // from the wrong block shows.
        const int bin = (b * 37) % 256;
        for (int m = 0; m < 256; ++m) {
            // One draw serves both parts of a sample, added to the real part and taken from the
            // imaginary one. The state s runs on through the blocks, so the noise is not repeated
            // from block to block, and a given seed gives the same recording each time.
            const double noise = static_cast<double>(ts::lcg(s) >> 8) / 16777216.0 - 0.5;
            const double a = 2.0 * M_PI * bin * m / 256.0;
            v[b * 512 + 2 * m] = static_cast<float>(scale * (std::cos(a) + 0.2 * noise));
            v[b * 512 + 2 * m + 1] = static_cast<float>(scale * (std::sin(a) - 0.2 * noise));
        }
    }
    return v;
}

using rule::bin_of;
using rule::spectrum;

// A block's start, block * 0.008 s: a whole number of milliseconds, so
// "%f" of block * 8 / 1000 in exact decimal.
std::string tstr(long block)
{
    // Block 13 gives 104 ms and "0.104000"; block 125 gives 1000 ms, where the remainder 0 needs
    // two more zeros in front: "1." + "00" + "0" + "000".
    const long ms = block * 8;
    return std::to_string(ms / 1000) + "." + std::string(ms % 1000 < 100 ? (ms % 1000 < 10 ? "00" : "0") : "") +
           std::to_string(ms % 1000) + "000";
}

// A matrix as quenlor-specgram writes it.
struct matrix {
    std::vector<std::string> comments;
    std::vector<std::string> freqs;               // the frequency line without its first word
    std::vector<std::string> times;               // first column of each row
    // Kept as text and in column order, so a test can check the written form ("0", "65536") as
    // well as the value. Use bin_of to get from a column to its bin.
    std::vector<std::vector<std::string>> rows;   // the powers of each row
};

// Sorts lines by their place: "#" lines are comments, the first other line is the frequency line,
// the rest are rows. Since it returns a value it can use only EXPECT, not ASSERT: a malformed
// matrix is recorded as a failure but still returned, so callers assert the number of rows before
// they index them.
matrix parse(const std::string& out)
{
    matrix m;
    bool freq = false;
    for (const std::string& l : ts::lines(out)) {
        if (!l.empty() && l[0] == '#') {
            EXPECT_FALSE(freq) << "comment after the frequency line: " << l;
            m.comments.push_back(l);
            continue;
        }
        std::vector<std::string> t = rule::words(l);
        // One leading word (the column count or the row's time) and 256 values.
        EXPECT_EQ(t.size(), 257u) << l.substr(0, 60);
        // An empty line has already failed the count above; skipping it keeps t[0] below from
        // reading past the end.
        if (t.empty())
            continue;
        if (!freq) {
            // In gnuplot's nonuniform matrix format the first word of the first line is the number
            // of columns.
            EXPECT_EQ(t[0], "256");
            m.freqs.assign(t.begin() + 1, t.end());
            freq = true;
        } else {
            m.times.push_back(t[0]);
            m.rows.emplace_back(t.begin() + 1, t.end());
        }
    }
    return m;
}

// The value a row's text reads back as.
float back(const std::string& s)
{
    char* end = nullptr;
    // strtof rounds the decimal straight to single precision. Going through a double would round
    // twice and could miss the float that the text was written for.
    const float v = std::strtof(s.c_str(), &end);
    // The whole word must be a number, with nothing left over behind it.
    EXPECT_EQ(*end, '\0') << s;
    return v;
}

// quenlor's listing of block 1: frequency and power text of every bin.
struct listing {
    // Bin order, 0 to 255, unlike the matrix, whose columns begin with bin 128.
    std::vector<std::string> freq, power;  // bin order
};

// Finds the line "i is 1" and takes the 256 bin lines that follow it, cutting each at its first
// space into frequency and power. If the listing is too short both vectors stay empty, which
// expect_listing catches by their size.
listing listing_of(const std::string& out)
{
    const std::vector<std::string> l = ts::lines(out);
    size_t i = 0;
    while (i < l.size() && l[i] != "i is 1")
        ++i;
    // The last line read below is i + 2 + 255 + 1 = i + 258. The loop tests the bound again
    // because EXPECT does not stop the function.
    EXPECT_LT(i + 259, l.size());
    listing s;
    for (int k = 0; k < 256 && i + 259 < l.size(); ++k) {
        // The first bin is two lines below "i is 1", and one more line stands between the halves:
        // bin 127 is at i + 129, bin 128 at i + 131.
        const std::string& line = l[i + 2 + k + (k >= 128 ? 1 : 0)];
        const size_t sp = line.find(' ');
        s.freq.push_back(line.substr(0, sp));
        s.power.push_back(line.substr(sp + 1));
    }
    return s;
}

// Recordings are put in the scratch directory and the programs run there, so tests and expected
// messages can use bare file names.
class Specgram : public ts::ScratchTest {
protected:
    ts::result run_specgram(const std::string& args, ts::sink where = ts::sink::capture)
    {
        return run_in(kSpec, args, where);
    }
    // A shell command line (pipes, redirections) in the scratch directory.
    ts::result sh(const std::string& line, ts::sink where = ts::sink::capture) { return ts::run(dir, line, where); }
    // The file is the raw floats: 8 bytes a sample, 2048 bytes a block.
    void put_rec(const std::string& name, const std::vector<float>& v) { put(name, ts::float_bytes(v)); }

    // Row `row` of the matrix against quenlor's listing of `rec`.
    void expect_listing(const matrix& m, size_t row, const std::string& rec)
    {
        // The ASSERTs here end only this helper; the calling test goes on with its next check.
        const ts::result q = run_in(kQuenlor, "-f " + rec);
        ASSERT_EQ(q.status, 0) << q.err;
        const listing s = listing_of(q.out);
        ASSERT_EQ(s.power.size(), 256u);
        ASSERT_LT(row, m.rows.size());
        for (int c = 0; c < 256; ++c) {
            EXPECT_EQ(m.freqs[c], s.freq[bin_of(c)]) << "column " << c;
            // The listing has six decimals only, so the matrix value is read back and printed the
            // same way before the texts are compared. Exact values are checked against spectrum()
            // instead.
            EXPECT_EQ(ts::f6(back(m.rows[row][c])), s.power[bin_of(c)]) << "column " << c;
        }
    }
};

TEST_F(Specgram, RowOfBlockOneIsQuenlorsListingValueForValue)
{
    // Full scale, and faint (where "%f" would print most bins as 0.000000).
    for (float scale : {1.0f, 3e-4f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::vector<float> rec = recording(100, scale);
        put_rec("rec.r1", rec);
        const ts::result r = run_specgram("rec.r1");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const matrix m = parse(r.out);
        ASSERT_EQ(m.rows.size(), 100u);
        expect_listing(m, 1, "rec.r1");
        // The ends of the axis: column 0 is bin 128, -128 steps of 124.99999237 Hz; column 127 is
        // bin 255, one step below zero; column 128 is bin 0; the last is bin 127, +127 steps.
        EXPECT_EQ(m.freqs.front(), "-15999.999023");
        EXPECT_EQ(m.freqs[127], "-124.999992");
        EXPECT_EQ(m.freqs[128], "0.000000");
        EXPECT_EQ(m.freqs.back(), "15874.999031");
        // Every value of every row reads back as the block's spectrum.
        int quiet = 0;
        for (size_t b = 0; b < m.rows.size(); ++b) {
            EXPECT_EQ(m.times[b], tstr(static_cast<long>(b)));
            const std::vector<float> p = spectrum(rec, static_cast<long>(b));
            for (int c = 0; c < 256; ++c) {
                // Compared bit by bit, which is what the header promises of the written decimals;
                // a tolerance would let a digit too few pass.
                EXPECT_TRUE(ts::same_bits(back(m.rows[b][c]), p[bin_of(c)])) << b << " " << c << " " << m.rows[b][c];
                // Counts powers above zero that six decimals would show as zero, that is, those
                // under about half a millionth.
                quiet += ts::f6(p[bin_of(c)]) == "0.000000" && p[bin_of(c)] > 0.0f;
            }
        }
        if (scale < 1.0f) {
            // Out of 100 * 256 = 25600 values. Without enough such bins the faint recording would
            // not test the shortest-decimal output at all.
            EXPECT_GT(quiet, 1000);  // bins "%f" would have lost
        }
    }
}

TEST_F(Specgram, RowOfBlockKIsTheListingOfTheRecordingFromBlockKMinusOne)
{
    const std::vector<float> rec = recording(300, 1.0f, 99);
    put_rec("rec.r1", rec);
    // 300 rows for 300 blocks keep one block to a row, so row k is block k.
    const ts::result r = run_specgram("-n 300 rec.r1");
    ASSERT_EQ(r.status, 0) << r.err;
    const matrix m = parse(r.out);
    ASSERT_EQ(m.rows.size(), 300u);
    const std::string bytes = get("rec.r1");
    for (long k : {1L, 2L, 57L, 150L, 298L, 299L}) {
        SCOPED_TRACE("block " + std::to_string(k));
        // listing_of reads block 1 only. Cutting the first k - 1 blocks off the file makes block k
        // the tail's block 1: for k = 57 the cut is 2048 * 56 = 114688 bytes. Block 0 cannot be
        // reached this way, so k starts at 1.
        put("tail.r1", bytes.substr(static_cast<size_t>(2048 * (k - 1))));
        expect_listing(m, static_cast<size_t>(k), "tail.r1");
        EXPECT_EQ(m.times[k], tstr(k));
    }
}

// The rows of a file of `blocks` random blocks put into at most `rows` rows.
struct GroupCase {
    int blocks, rows;
    int per_row, nrows;     // worked out by hand: ceil(blocks/rows), ceil(blocks/per_row)
    std::string rows_line;  // the header's rows comment
};

TEST_F(Specgram, RowsAreTheMeansOfConsecutiveBlocksSummedByTheRule)
{
    // For 10 blocks in at most 3 rows: ceil(10 / 3) = 4 blocks a row, ceil(10 / 4) = 3 rows, the
    // last of 10 - 8 = 2 blocks. For 9 blocks in at most 4 rows, 3 a row fill only 3 rows: -n is
    // an upper limit, not the number of rows written.
    const GroupCase cases[] = {
        {10, 3, 4, 3, "# rows: 3 in time order, each the mean power of 4 consecutive blocks, the last of 2"},
        {9, 4, 3, 3, "# rows: 3 in time order, each the mean power of 3 consecutive blocks"},
        {12, 4, 3, 4, "# rows: 4 in time order, each the mean power of 3 consecutive blocks"},
        {7, 7, 1, 7, "# rows: 7 in time order, each the power spectrum of one block"},
        {7, 1000, 1, 7, "# rows: 7 in time order, each the power spectrum of one block"},
        {10, 1, 10, 1, "# rows: 1 in time order, each the mean power of 10 consecutive blocks"},
        {1, 1, 1, 1, "# rows: 1 in time order, each the power spectrum of one block"},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, -n " + std::to_string(c.rows));
        const std::vector<float> rec = recording(c.blocks, 0.7f, 3 + c.blocks);
        put_rec("rec.r1", rec);
        const ts::result r = run_specgram("-n " + std::to_string(c.rows) + " rec.r1");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const matrix m = parse(r.out);
        ASSERT_EQ(m.comments.size(), 7u);
        EXPECT_EQ(m.comments[2], c.rows_line);
        ASSERT_EQ(static_cast<int>(m.rows.size()), c.nrows);
        for (int row = 0; row < c.nrows; ++row) {
            EXPECT_EQ(m.times[row], tstr(static_cast<long>(row) * c.per_row));
            const int b0 = row * c.per_row;
            // The last row may be short: of 10 blocks in rows of 4, row 2 is blocks 8 and 9, and
            // its mean is taken over 2.
            const int b1 = std::min(c.blocks, b0 + c.per_row);
            std::vector<std::vector<float>> p;
            // Filled from block 0, not from b0, because the rule aligns runs by a block's number
            // in the selection. With 3 blocks a row, row 1 is block 3 alone and then the pair 4,
            // 5; numbered from its own start it would be a pair and then a single block.
            for (int b = 0; b < b1; ++b)
                p.push_back(spectrum(rec, b));
            for (int col = 0; col < 256; ++col) {
                const double sum = rule::row_sum(p, b0, b1, bin_of(col));
                // Divided in double and narrowed once, as mean_of does; narrowing the sum first
                // could change the last bit.
                const float want = static_cast<float>(sum / (b1 - b0));
                EXPECT_TRUE(ts::same_bits(back(m.rows[row][col]), want)) << row << " " << col;
            }
        }
    }
}

TEST_F(Specgram, HeaderSaysWhatTheMatrixHolds)
{
    put_rec("rec.r1", recording(3, 1.0f));
    // Three blocks in at most two rows make 2 blocks a row and a last row of 1, so the longest
    // form of the rows line is the one checked.
    const ts::result r = run_specgram("-n 2 rec.r1");
    ASSERT_EQ(r.status, 0);
    const matrix m = parse(r.out);
    const std::vector<std::string> want = {
        "# quenlor-specgram: spectrogram of rec.r1",
        "# blocks 0 to 2 of 256 complex samples (3 blocks), 0.000000 s to 0.024000 s",
        "# rows: 2 in time order, each the mean power of 2 consecutive blocks, the last of 1",
        "# time of each row: its first column, the start in s of its first block (0.000000 s + row * 0.016000 s)",
        "# frequency axis: the next line, 256 and then each column's bin frequency in Hz, -15999.999023 to "
        "15874.999031 in steps of 124.999992",
        "# power: re^2 + im^2 of the unscaled transform after DC removal (a unit tone gives 65536), the shortest "
        "decimal that reads back as the single-precision value",
        "# gnuplot: plot 'FILE' nonuniform matrix using 1:2:3 with image",
    };
    EXPECT_EQ(m.comments, want);
    for (int c = 0; c < 256; ++c) {
        const int k = bin_of(c);
        // The constant is the single-precision value just below 125, which the program holds as
        // its step and widens to double before multiplying. Using 125 here would give
        // -16000.000000 for column 0 instead of -15999.999023.
        EXPECT_EQ(m.freqs[c], ts::f6((k < 128 ? k : k - 256) * static_cast<double>(124.99999237060547)));
    }
}

// START, DURATION and ROWS at their edges, on 10 blocks and 100 samples.
struct EdgeCase {
    std::string args;
    int status;
    long first, blocks, nrows;  // the selection and its rows
    // BIN stands for the program's path, which is known only at run time.
    std::string err;            // after the program's name
};

TEST_F(Specgram, SelectionEdges)
{
    const std::vector<float> rec = recording(11, 1.0f, 5);
    // 10 blocks and 200 floats, that is 100 samples: 2660 samples in all, or 2660 / 32000 =
    // 0.083125 s, the figures in the messages below.
    const std::vector<float> cut(rec.begin(), rec.begin() + 10 * 512 + 200);
    put_rec("rec.r1", cut);
    const std::string partial =
        " file rec.r1 ends inside block 10 (100 of its 256 samples); the rest of the block is taken as 0+0i\n";
    // A start is taken down to the block that holds it, a duration up to whole blocks: 0.0123 s
    // lies in block 1 (0.008 to 0.016 s), and 0.0085 s needs 2 blocks. "-s 0.05 -d 1" begins at
    // block 6 and asks for 125 blocks, of which 6 to 10 are there. "-n 5" puts ceil(11 / 5) = 3
    // blocks in a row, which gives 4 rows.
    const EdgeCase cases[] = {
        {"-n 100", 0, 0, 11, 11, "warning: BIN" + partial},
        {"-s 0 -d 0.008", 0, 0, 1, 1, ""},
        {"-s 0.008 -d 0.008", 0, 1, 1, 1, ""},
        {"-s 0.0123 -d 0.0001", 0, 1, 1, 1, ""},
        {"-d 0.0085", 0, 0, 2, 2, ""},
        {"-s 0.072 -d 0.008", 0, 9, 1, 1, ""},
        {"-s 0.08", 0, 10, 1, 1, "warning: BIN" + partial},
        {"-s 0.079999 -d 0.001", 0, 10, 1, 1, "warning: BIN" + partial},  // a rounded block start
        {"-s 0.0799", 0, 9, 2, 2, "warning: BIN" + partial},
        {"-s 0.05 -d 1", 0, 6, 5, 5,
         "warning: BIN file rec.r1 holds 5 of the 125 blocks asked for; it ends at 0.083125 s\nwarning: BIN" +
             partial},
        {"-n 1", 0, 0, 11, 1, "warning: BIN" + partial},
        {"-n 5", 0, 0, 11, 4, "warning: BIN" + partial},
        {"-s0.016 -d0.016 -n1", 0, 2, 2, 1, ""},
        {"-s 0.088", 1, 0, 0, 0,
         "error: BIN start 0.088 s is past the end of file rec.r1 (2660 samples, 0.083125 s)\n"},
        {"-s 1e6 -d 1", 1, 0, 0, 0,
         "error: BIN start 1e6 s is past the end of file rec.r1 (2660 samples, 0.083125 s)\n"},
        // The start as it is used, every digit.
        {"-s 600.103999", 1, 0, 0, 0,
         "error: BIN start 600.103999 s is past the end of file rec.r1 (2660 samples, 0.083125 s)\n"},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.args);
        const ts::result r = run_specgram(c.args + " rec.r1");
        EXPECT_EQ(r.status, c.status);
        std::string err = c.err;
        // Replaces one BIN a round until none is left, as a case can expect two warnings.
        for (size_t p; (p = err.find("BIN")) != std::string::npos;)
            err.replace(p, 3, kSpec);
        EXPECT_EQ(r.err, err);
        if (c.status != 0) {
            // A refused selection writes nothing to standard output, not even the header, so there
            // is no matrix to parse.
            EXPECT_EQ(r.out, "");
            continue;
        }
        const matrix m = parse(r.out);
        ASSERT_GE(m.comments.size(), 2u);
        EXPECT_EQ(m.comments[1], "# blocks " + std::to_string(c.first) + " to " +
                                     std::to_string(c.first + c.blocks - 1) + " of 256 complex samples (" +
                                     std::to_string(c.blocks) + (c.blocks == 1 ? " block), " : " blocks), ") +
                                     tstr(c.first) + " s to " +
                                     tstr(c.first + c.blocks) + " s");
        ASSERT_EQ(static_cast<long>(m.rows.size()), c.nrows);
        // Worked back from the expected rows: 11 blocks in 4 rows are (11 + 3) / 4 = 3 a row.
        // Values are compared here only where a row is one block.
        const long per_row = (c.blocks + c.nrows - 1) / c.nrows;
        EXPECT_EQ(m.times[0], tstr(c.first));
        if (per_row == 1) {
            for (long i = 0; i < c.blocks; ++i) {
                // Block 10 holds 100 samples: spectrum() pads it with zeros.
                const std::vector<float> p = spectrum(cut, c.first + i);
                for (int col = 0; col < 256; ++col)
                    EXPECT_TRUE(ts::same_bits(back(m.rows[i][col]), p[bin_of(col)])) << i << " " << col;
            }
        }
    }
}

TEST_F(Specgram, StreamsGiveWhatTheFileGives)
{
    const std::vector<float> rec = recording(40, 1.0f, 11);
    put_rec("rec.r1", rec);
    // The last but one case is 25 blocks in at most 7 rows, 4 a row. A pipe whose rows double also
    // arrives at 4; a count that is no power of two, such as 3, is out of reach of doubling.
    const struct {
        std::string args;
    } cases[] = {{""}, {"-s 0.1"}, {"-s 0.1 -d 0.05"}, {"-d 0.2 -n 7"}, {"-n 40"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ts::result file = run_specgram(c.args + " rec.r1");
        // Through cat, standard input is a pipe, which cannot be sought in or asked for its
        // length.
        const ts::result pipe = sh("cat rec.r1 | " + ts::quote(kSpec) + " " + c.args + " /dev/stdin");
        ASSERT_EQ(file.status, 0);
        ASSERT_EQ(pipe.status, 0) << pipe.err;
        EXPECT_EQ(pipe.err, "");
        std::string want = file.out;
        // The first line names the recording and is the one line allowed to differ.
        want.replace(0, want.find('\n'), "# quenlor-specgram: spectrogram of /dev/stdin");
        EXPECT_EQ(pipe.out, want);
    }
    // Redirected from the file, /dev/stdin is the file itself.
    const ts::result redirected = sh(ts::quote(kSpec) + " -s 0.1 /dev/stdin < rec.r1");
    const std::string file = run_specgram("-s 0.1 rec.r1").out;
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(redirected.out.substr(redirected.out.find('\n')), file.substr(file.find('\n')));
    // "-" is standard input, a pipe or a file; "./-" is a file named "-".
    for (const std::string how : {"cat rec.r1 | ", "< rec.r1 "}) {
        const ts::result dash = sh(how + ts::quote(kSpec) + " -s 0.1 -");
        ASSERT_EQ(dash.status, 0) << how << dash.err;
        EXPECT_EQ(dash.out, "# quenlor-specgram: spectrogram of -" + file.substr(file.find('\n'))) << how;
    }
    put_rec("-", rec);
    // Standard input is empty here, so taking "./-" for standard input would end in an error, not
    // in the expected rows.
    const ts::result named = sh(ts::quote(kSpec) + " -s 0.1 ./- < /dev/null");
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "# quenlor-specgram: spectrogram of ./-" + file.substr(file.find('\n')));
}

TEST_F(Specgram, PipeOfUnknownLengthDoublesItsRowsAsItGoes)
{
    // Impulses of amplitude 2^j at the start of each block: after DC removal
    // each power is exactly 0 (bin 0) or 5 * 4^j, so every sum is exact and
    // the order of summing cannot show.
    const int blocks = 23;
    std::vector<float> rec(blocks * 512, 0.0f);
    for (int b = 0; b < blocks; ++b) {
        // Real part 2^j and imaginary part 2^(j+1) give the power 4^j + 4 * 4^j = 5 * 4^j; for
        // block 3 that is 64 + 256 = 320.
        rec[b * 512] = std::ldexp(1.0f, b % 5);
        rec[b * 512 + 1] = std::ldexp(2.0f, b % 5);
    }
    put_rec("rec.r1", rec);
    for (int rows : {1, 2, 3, 5, 6, 11, 22, 23, 24}) {
        SCOPED_TRACE("-n " + std::to_string(rows));
        int per_row = 1;  // the smallest power of two that keeps the rows within `rows`
        // For at most 5 rows, 23 blocks make 23, 12, 6 and then 3 rows as per_row goes 1, 2, 4, 8,
        // so it stops at 8 with 3 rows, fewer than asked for.
        while ((blocks + per_row - 1) / per_row > rows)
            per_row *= 2;
        const int nrows = (blocks + per_row - 1) / per_row;
        const ts::result r = sh("cat rec.r1 | " + ts::quote(kSpec) + " -n " + std::to_string(rows) + " /dev/stdin");
        ASSERT_EQ(r.status, 0) << r.err;
        const matrix m = parse(r.out);
        ASSERT_EQ(static_cast<int>(m.rows.size()), nrows);
        for (int row = 0; row < nrows; ++row) {
            EXPECT_EQ(m.times[row], tstr(row * per_row));
            double sum = 0.0;
            int n = 0;
            // n counts the blocks really in the row: with 8 a row the last one holds blocks 16 to
            // 22, so its sum is divided by 7.
            for (int b = row * per_row; b < std::min(blocks, (row + 1) * per_row); ++b, ++n)
                sum += 5.0 * std::ldexp(1.0, 2 * (b % 5));
            const std::string want = ts::f6(static_cast<float>(sum / n));
            EXPECT_EQ(m.rows[row][bin_of(0)], "0");
            for (int col = 0; col < 256; ++col) {
                if (col != bin_of(0)) {
                    EXPECT_EQ(ts::f6(back(m.rows[row][col])), want) << row << " " << col;
                }
            }
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That test stands in
// an #if of its own because a compiler without __has_feature could not parse it.
#define SPECGRAM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPECGRAM_ASAN 1
#endif
#endif

TEST_F(Specgram, MemoryStaysSmallOnALongStream)
{
#ifdef SPECGRAM_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    // 256 MiB of a stream under a 24 MB address-space limit.
    const ts::result r = sh("head -c 268435456 /dev/zero | (ulimit -v 24000; " + ts::quote(kSpec) +
                                      " -n 10 /dev/stdin)");
    ASSERT_EQ(r.status, 0) << r.err;
    const matrix m = parse(r.out);
    // 2^28 bytes are 131072 blocks of 2048 bytes. At 8192 blocks a row there would be 16 rows,
    // over the limit of 10, so the rows double once more and end at 8.
    EXPECT_EQ(m.rows.size(), 8u);  // 131072 blocks, 16384 a row
    EXPECT_EQ(m.comments[2], "# rows: 8 in time order, each the mean power of 16384 consecutive blocks");
    EXPECT_EQ(m.rows[7][5], "0");
}

TEST_F(Specgram, BadInputIsRefused)
{
    put_rec("rec.r1", recording(2, 1.0f));
    put("empty.r1", "");
    // One byte short of a sample, the largest file that still holds none.
    put("seven.r1", std::string(7, '\1'));
    sh("mkdir dir.r1");
    // Bad arguments are answered with the usage line, an unusable recording with an "error: " line
    // alone. The case that reads /dev/zero must be refused before any reading, as that stream has
    // no end.
    const struct { std::string args, err; } cases[] = {
        {"", kSpec + ": no recording given\n" + kUsage},
        {"-d -3 rec.r1", kSpec + ": bad duration (seconds, more than 0): -3\n" + kUsage},
        {"-d 0 rec.r1", kSpec + ": bad duration (seconds, more than 0): 0\n" + kUsage},
        {"-n 0 rec.r1", kSpec + ": bad number of rows (a whole number, 1 to 100000): 0\n" + kUsage},
        {"-n 1.5 rec.r1", kSpec + ": bad number of rows (a whole number, 1 to 100000): 1.5\n" + kUsage},
        {"-n 99999999999999999999 rec.r1",
         kSpec + ": bad number of rows (a whole number, 1 to 100000): 99999999999999999999\n" + kUsage},
        // The rows of a stream are held until its end: the most is 100000.
        {"-n 9223372036854775807 /dev/zero",
         kSpec + ": bad number of rows (a whole number, 1 to 100000): 9223372036854775807\n" + kUsage},
        {"-n 100001 rec.r1", kSpec + ": bad number of rows (a whole number, 1 to 100000): 100001\n" + kUsage},
        {"-s x rec.r1", kSpec + ": bad start (seconds, 0 or more): x\n" + kUsage},
        {"-s -1 rec.r1", kSpec + ": bad start (seconds, 0 or more): -1\n" + kUsage},
        {"-s inf rec.r1", kSpec + ": bad start (seconds, 0 or more): inf\n" + kUsage},
        {"-s '' rec.r1", kSpec + ": bad start (seconds, 0 or more): \n" + kUsage},
        {"rec.r1 -n", kSpec + ": option -n needs a value\n" + kUsage},
        // An unknown option is named as given.
        {"-x rec.r1", kSpec + ": no such option -x\n" + kUsage},
        {"--bogus rec.r1", kSpec + ": no such option --bogus\n" + kUsage},
        {"-xyz rec.r1", kSpec + ": no such option -xyz\n" + kUsage},
        {"rec.r1 other.r1", kSpec + ": one recording only, not also other.r1\n" + kUsage},
        {"missing.r1", "error: " + kSpec + " cannot open file missing.r1\n"},
        {"dir.r1", "error: " + kSpec + " cannot read file dir.r1\n"},
        {"empty.r1", "error: " + kSpec + " file empty.r1 holds no complete sample (0 bytes; a sample is 8)\n"},
        {"seven.r1", "error: " + kSpec + " file seven.r1 holds no complete sample (7 bytes; a sample is 8)\n"},
        {"-s 1 /dev/null", "error: " + kSpec + " file /dev/null holds no complete sample (0 bytes; a sample is 8)\n"},
    };
    for (const auto& c : cases) {
        const ts::result r = run_specgram(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // Streams: empty, and shorter than the start.
    const ts::result e = sh(": | " + ts::quote(kSpec) + " /dev/stdin");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "error: " + kSpec + " file /dev/stdin holds no complete sample (0 bytes; a sample is 8)\n");
    // A stream shorter than a sample: its length, read or skipped, in the message.
    const struct {
        const char* cmd;
        const char* err;
    } shortstreams[] = {
        {"printf a | ", " file /dev/stdin holds no complete sample (1 byte; a sample is 8)\n"},
        {"printf abc | ", " file /dev/stdin holds no complete sample (3 bytes; a sample is 8)\n"},
    };
    for (const auto& c : shortstreams) {
        // With "-s 1 " the bytes are skipped on the way to the start, without it they are read as
        // data; both ways must report the same length.
        for (const std::string opts : {"", "-s 1 "}) {
            const ts::result r = sh(c.cmd + ts::quote(kSpec) + " " + opts + "/dev/stdin");
            EXPECT_EQ(r.status, 1) << c.cmd << opts;
            EXPECT_EQ(r.err, "error: " + kSpec + c.err) << c.cmd << opts;
        }
    }
    // Two blocks last exactly 0.016 s, so this start is block 2, the first one past the end.
    const ts::result p = sh("cat rec.r1 | " + ts::quote(kSpec) + " -s 0.016 /dev/stdin");
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "error: " + kSpec + " start 0.016 s is past the end of file /dev/stdin (512 samples, 0.016000 s)\n");
    // A name that begins with "-", after "--".
    put_rec("-odd.r1", recording(1, 1.0f));
    EXPECT_EQ(run_specgram("-- -odd.r1").status, 0);
}

TEST_F(Specgram, WriteErrorsAreErrors)
{
    put_rec("rec.r1", recording(50, 1.0f));
    // Both kinds of unusable output must give the same message and status, whether the rows come
    // from a file or from a pipe.
    for (ts::sink where : {ts::sink::full, ts::sink::closed}) {
        const ts::result r = run_specgram("rec.r1", where);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: " + kSpec + " cannot write standard output\n");
        const ts::result p = sh("cat rec.r1 | " + ts::quote(kSpec) + " /dev/stdin", where);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, "error: " + kSpec + " cannot write standard output\n");
    }
}

TEST_F(Specgram, ProgressIsShownAndErasedWhenAsked)
{
    // 6000 blocks: one report, at block 4096, then the line is erased.
    put("zeros.r1", std::string(6000 * 2048, '\0'));
    const std::string path = dir + "/zeros.r1";
    char prog[] = "quenlor-specgram";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    char* argv[] = {prog, name.data(), nullptr};
    // The last argument of specgram_main governs the progress report: with 0 it appears, with a
    // negative value or with 3600, longer than this run takes, it does not.
    for (double after : {0.0, -1.0, 3600.0}) {
        ts::memout out, err;
        EXPECT_EQ(specgram_main(2, argv, out.f(), err.f(), after), 0);
        // No -n is given, and 6000 blocks come out as 1000 rows of 6.
        EXPECT_EQ(parse(out.str()).rows.size(), 1000u);
        // 4096 blocks are 32.768 s of 6000 blocks, 48.000 s.
        const std::string want =
            "\rquenlor-specgram: 68%, 32.8 of 48.0 s\r" + std::string(16 + 32, ' ') + "\r";
        EXPECT_EQ(err.str(), after == 0.0 ? want : "") << after;
    }
}

// The routines on their own.
TEST(SpecgramRoutines, BlocksOfStartAndDuration)
{
    // Rounded down, except just below a block's start: 0.0079995 s is half a microsecond short of
    // 0.008 s and counts as block 1, while 0.0079 s stays in block 0. 0.5 s is 62.5 blocks, so
    // block 62.
    const struct { const char* s; long first; } starts[] = {
        {"0", 0}, {"0.007", 0}, {"0.008", 1}, {"0.0079995", 1}, {"0.0079", 0}, {"0.5", 62}, {"0.496", 62},
        {"0.99", 123}, {"1.0", 125},
    };
    for (const auto& c : starts) {
        sgtime t;
        ASSERT_TRUE(sg_read_time(c.s, t)) << c.s;
        EXPECT_EQ(sg_first_block(t), c.first) << c.s;
    }
    // Rounded up and at least 1: 0.0081 s needs 2 blocks. A huge duration is held to 2^50 blocks,
    // so the count fits a long.
    const struct { const char* d; long blocks; } durations[] = {
        {"1e-9", 1}, {"0.008", 1}, {"0.0081", 2}, {"0.8", 100}, {"0.016", 2}, {"1.0", 125}, {"1e300", 1L << 50},
    };
    for (const auto& c : durations) {
        sgtime t;
        bool capped = false;
        ASSERT_TRUE(sg_read_time(c.d, t)) << c.d;
        EXPECT_EQ(sg_block_count(t, capped), c.blocks) << c.d;
    }
    // 524288 / 1000 is 524.288, rounded up to 525 so that the rows stay within 1000. With fewer
    // blocks than rows it is 1, not 0.
    EXPECT_EQ(sg_per_row(524288, 1000), 525);
    EXPECT_EQ(sg_per_row(1000, 1000), 1);
    EXPECT_EQ(sg_per_row(1001, 1000), 2);
    EXPECT_EQ(sg_per_row(5, 1000), 1);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(sg_bin(c, 256), bin_of(c));
}

TEST(SpecgramRoutines, RowsMergeInPairsWhenFull)
{
    // At most 3 rows, 1 block a row at first, 4 bins. Block 3 needs a fourth row: rows 0 and 1
    // merge, and the odd block 2 becomes the start of the row being summed. Block 6 needs one
    // again at 2 a row: blocks 0-1 and 2-3 merge, and 4-5 go on being summed with 6.
    sgrows r(3, 1, 4);
    std::vector<float> p(4);
    std::vector<double> one(4);
    for (int b = 0; b < 7; ++b) {
        for (double& v : one)
            v = static_cast<double>(b + 1);
        // The piece only points at `one`; add copies the sums, so the same buffer can be filled
        // again for the next block.
        r.add(sgpiece{b, 1, one.data()});
    }
    // The last row is still being summed until finish stores it; before that, rows() does not
    // count it.
    r.finish();
    // 7 blocks in rows of 4: blocks 0-3 and 4-6.
    ASSERT_EQ(r.rows(), 2);
    EXPECT_EQ(r.per_row(), 4);
    EXPECT_EQ(r.blocks(), 7);
    std::vector<float> mean(4);
    r.mean(0, mean.data());
    EXPECT_EQ(mean[2], (1.0f + 2 + 3 + 4) / 4);
    // The last row is divided by the 7 - 4 = 3 blocks it holds, not by per_row.
    r.mean(1, mean.data());
    EXPECT_EQ(mean[0], (5.0f + 6 + 7) / 3);
}

TEST(SpecgramRoutines, ShortestValuesReadBack)
{
    ts::memout out;
    std::vector<float> p(256);
    for (int k = 0; k < 256; ++k)
        p[k] = std::ldexp(1.0f + k / 256.0f, k - 140) / 3.0f;  // 1e-43 ... 1e+34, subnormals too
    // Bin 0 is written in column 128 and bin 128 in column 0, so these two values are looked for
    // at t[1 + 128] and t[1]; t[0] is the time, 125 * 0.008 s.
    p[0] = 65536.0f;
    p[128] = 0.0f;
    sg_write_row(out.f(), 125, p.data(), 256);
    const std::vector<std::string> t = rule::words(out.str());
    ASSERT_EQ(t.size(), 257u);
    EXPECT_EQ(t[0], "1.000000");
    EXPECT_EQ(t[1 + 128], "65536");
    EXPECT_EQ(t[1], "0");
    for (int c = 0; c < 256; ++c)
        EXPECT_TRUE(ts::same_bits(back(t[1 + c]), p[bin_of(c)])) << t[1 + c];
}

} // namespace
