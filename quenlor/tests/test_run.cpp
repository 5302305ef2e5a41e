// Whole runs of the quenlor program: standard output, peak file, messages
// and exit status, on recordings made here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quenlor.h"
#include "scratch_test.h"
#include "testsupport.h"
#include "testdata.h"

namespace {

const std::string kBin = QUENLOR_BIN;
const double kDf = ts::kDf;  // in double: the listing's frequencies are int times double

// One block of 256 complex samples.
using block = std::vector<float>;

// exp(sign * 2 pi i * p m / 256): with the transform's positive exponent a
// negative-exponent tone lands in bin p, a positive-exponent one in 256 - p.
block tone(int p, int sign)
{
    return ts::tone(256, p, sign);
}

std::string bytes_of(const std::vector<block>& blocks)
{
    std::vector<float> all;
    for (const block& b : blocks)
        all.insert(all.end(), b.begin(), b.end());
    return ts::float_bytes(all);
}

// Frequency of bin k as the peak file prints it: rounded to single precision.
std::string peak_freq(int k)
{
    return ts::f6(static_cast<float>((k < 128 ? k : k - 256) * kDf));
}

std::string block_time(int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%03d000", 8 * i / 1000, 8 * i % 1000);
    return buf;
}

using ts::trace;

// The listing of a block whose transform is 0 in bin 0 and `power` elsewhere.
std::string flat_listing(const std::string& power)
{
    std::string s = "# Power Spectrum\n";
    for (int k = 0; k < 256; ++k) {
        if (k == 128)
            s += "#\n";
        s += ts::f6((k < 128 ? k : k - 256) * kDf) + " " + (k == 0 ? "0.000000" : power) + "\n";
    }
    return s;
}

// An impulse (1 + 2i) at sample 0: after DC removal its transform is exactly
// 0 in bin 0 and 1 + 2i in every other bin (all the arithmetic is on short
// binary fractions), so its power is 0, then 5 everywhere.
block impulse()
{
    block b(512, 0.0f);
    b[0] = 1.0f;
    b[1] = 2.0f;
    return b;
}

class QuenlorRun : public ts::ScratchTest {
protected:
    ts::result quenlor(const std::string& args, ts::sink where = ts::sink::capture)
    {
        return run_in(kBin, args, where);
    }
};

TEST_F(QuenlorRun, FullRecordingGivesTheTraceListingAndPeakTrack)
{
    std::vector<block> blocks;
    std::vector<std::string> peaks;  // expected peak frequency per block
    block nyquist(512, 0.0f);        // (-1)^m: all power in bin 128
    for (int m = 0; m < 256; ++m)
        nyquist[2 * m] = m % 2 ? -1.0f : 1.0f;
    blocks.push_back(nyquist), peaks.push_back("-15999.999023");
    blocks.push_back(impulse()), peaks.push_back("124.999992");  // ties keep bin 1
    blocks.push_back(tone(3, -1)), peaks.push_back("374.999969");
    blocks.push_back(tone(16, +1)), peaks.push_back("-1999.999878");
    blocks.push_back(tone(16, -1)), peaks.push_back("1999.999878");
    blocks.push_back(block(512, 0.0f)), peaks.push_back("0.000000");   // no power at all
    block nan(512, 1.0f);
    nan[40] = std::numeric_limits<float>::quiet_NaN();  // every power NaN
    blocks.push_back(nan), peaks.push_back("0.000000");
    block inf = tone(100, -1);
    inf[2 * 7] = std::numeric_limits<float>::infinity();
    blocks.push_back(inf), peaks.push_back("0.000000");  // inf - inf: NaN everywhere
    for (int i = static_cast<int>(blocks.size()); i < 100; ++i) {
        const int p = 1 + (37 * i) % 255;  // 1 ... 255, both halves
        blocks.push_back(tone(p, -1)), peaks.push_back(peak_freq(p));
    }
    std::string bytes = bytes_of(blocks);
    bytes += std::string(100, '\x7f');  // beyond 100 blocks: ignored
    put("rec.r1", bytes);

    const ts::result r = quenlor("-f rec.r1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string want = trace("rec.r1", "t.r1") + "# Power Spectrum\ni is 1\n" + flat_listing("5.000000");
    for (int i = 1; i < 100; ++i)
        want += "# Power Spectrum\n";
    EXPECT_EQ(r.out, want);

    std::string track;
    for (int i = 0; i < 100; ++i)
        track += block_time(i) + " " + peaks[i] + "\n";
    EXPECT_EQ(get("t.r1"), track);
    EXPECT_EQ(get("rec.r1"), bytes);
}

TEST_F(QuenlorRun, ListedBlockShowsTheWorkedFrequencies)
{
    std::vector<block> blocks(100, tone(16, +1));
    put("tone.dat", bytes_of(blocks));
    const ts::result r = quenlor("-f tone.dat");
    ASSERT_EQ(r.status, 0);
    const auto l = ts::lines(r.out);
    ASSERT_EQ(l.size(), 7u + 1 + 1 + 258 + 99);
    EXPECT_EQ(l[8], "i is 1");
    EXPECT_EQ(l[9], "# Power Spectrum");
    EXPECT_EQ(l[11].substr(0, 11), "124.999992 ");
    EXPECT_EQ(l[13].substr(0, 11), "374.999977 ");
    EXPECT_EQ(l[138], "#");
    // Bin 240 holds the tone: 256^2 up to rounding.
    const std::string bin240 = l[139 + 240 - 128];
    EXPECT_EQ(bin240.substr(0, 13), "-1999.999878 ");
    EXPECT_NEAR(std::stod(bin240.substr(13)), 65536.0, 0.5);
    const auto p = ts::lines(get("t.dat"));
    ASSERT_EQ(p.size(), 100u);
    EXPECT_EQ(p[1], "0.008000 -1999.999878");
    EXPECT_EQ(p[99], "0.792000 -1999.999878");
}

struct ShortCase {
    size_t bytes;     // length of the recording
    int blocks;       // blocks analysed
    long samples;     // complete samples
};

TEST_F(QuenlorRun, ShortRecordingsAreAnalysedOnlyAsFarAsTheyGo)
{
    // Every sample is (1 + 2i) at the start of a block and 0 elsewhere, so
    // each analysed block, cut short or not, has power 0 then 5: a block
    // padded with anything but zeros would show otherwise.
    std::vector<block> blocks(101, impulse());
    const std::string all = bytes_of(blocks);
    const ShortCase cases[] = {
        {8, 1, 1},       {15, 1, 1},      {2047, 1, 255},  {2048, 1, 256},  {2049, 1, 256},
        {2056, 2, 257},  {4095, 2, 511},  {204799, 100, 25599},
        {204800, 100, 25600}, {204801, 100, 25600}, {206848, 100, 25600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.bytes));
        put("rec.r1", all.substr(0, c.bytes));
        const ts::result r = quenlor("-f rec.r1");
        EXPECT_EQ(r.status, 0);
        const std::string warning = "warning: " + kBin + " file rec.r1 holds " +
                                    std::to_string(c.samples) + " complete sample" +
                                    (c.samples == 1 ? "" : "s") + ", fewer than 25600; " +
                                    std::to_string(c.blocks) + " of 100 blocks analysed\n";
        EXPECT_EQ(r.err, c.samples < 25600 ? warning : "");
        std::string want = trace("rec.r1", "t.r1") + "# Power Spectrum\n";
        if (c.blocks > 1)
            want += "i is 1\n" + flat_listing("5.000000");
        for (int i = 1; i < c.blocks; ++i)
            want += "# Power Spectrum\n";
        EXPECT_EQ(r.out, want);
        std::string track;
        for (int i = 0; i < c.blocks; ++i)
            track += block_time(i) + " 124.999992\n";
        EXPECT_EQ(get("t.r1"), track);
    }
}

// The trace of a run that stops before the peak file is opened.
std::string input_trace(const std::string& in)
{
    return "file name is " + in + "\nname is " + in + "\nmode is rb\n";
}

TEST_F(QuenlorRun, RecordingWithoutACompleteSampleIsAnError)
{
    // The message gives the file's length and a sample's, 8 bytes.
    const struct { size_t n; const char* says; } cases[] = {
        {0, "(0 bytes; a sample is 8)"},
        {1, "(1 byte; a sample is 8)"},
        {3, "(3 bytes; a sample is 8)"},
        {7, "(7 bytes; a sample is 8)"},
    };
    for (const auto& [n, says] : cases) {
        SCOPED_TRACE("length " + std::to_string(n));
        put("rec.r1", std::string(n, '\1'));
        put("t.r1", "old peak track\n");
        const ts::result r = quenlor("-f rec.r1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: " + kBin + " file rec.r1 holds no complete sample " + says + "\n");
        EXPECT_EQ(r.out, input_trace("rec.r1"));
        EXPECT_EQ(get("t.r1"), "old peak track\n");  // the failed run leaves it alone
    }
}

TEST_F(QuenlorRun, CommandLineAndOpenErrors)
{
    const std::string usage = "usage " + kBin + " -f inputfile\n";
    put("rec.dat", bytes_of({impulse()}));
    put("peak.x", bytes_of({impulse()}));
    ts::run(dir, "mkdir t.x");
    const struct { std::string args; std::string out, err; } cases[] = {
        {"", "file name is \nname is \nmode is rb\n", "error: " + kBin + " cannot open file \n"},
        {"-x", "", kBin + ": no such option x\n" + usage},
        {"data.bin", "", kBin + ": no such option d\n" + usage},
        {"-f rec.dat extra", "", kBin + ": no such option e\n" + usage},
        {"-f", "", kBin + ": option -f needs a file name\n" + usage},
        {"-f missing.dat", "file name is missing.dat\nname is missing.dat\nmode is rb\n",
         "error: " + kBin + " cannot open file missing.dat\n"},
        // The peak file t.x is a directory: it cannot be opened for writing.
        {"-f peak.x", "file name is peak.x\nname is peak.x\nmode is rb\nname is t.x\nmode is w\n",
         "error: " + kBin + " cannot open file t.x\n"},
    };
    for (const auto& c : cases) {
        const ts::result r = quenlor(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    EXPECT_FALSE(has("t.dat"));  // never opened: every run above failed first
}

TEST_F(QuenlorRun, MissingInputCreatesNoPeakFile)
{
    EXPECT_EQ(quenlor("-f nothere.r9").status, 1);
    EXPECT_FALSE(has("t.r9"));
}

TEST_F(QuenlorRun, PeakFileIsNamedAfterTheBaseNameInTheCurrentDirectory)
{
    ts::run(dir, "mkdir -p old.runs t.runs");
    put("old.runs/rec.dat", bytes_of({impulse()}));
    const ts::result r = quenlor("-f old.runs/rec.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 90).find("name is t.dat\n") != std::string::npos, true) << r.out;
    EXPECT_EQ(get("t.dat"), "0.000000 124.999992\n");
    EXPECT_FALSE(has("t.runs/rec.dat"));

    put("capture", bytes_of({impulse()}));
    EXPECT_EQ(quenlor("-f ./capture").status, 0);
    EXPECT_EQ(get("t.capture"), "0.000000 124.999992\n");
}

TEST_F(QuenlorRun, InputIsNeverOverwrittenByItsOwnPeakFile)
{
    const std::string bytes = bytes_of({impulse(), impulse()});
    put("t.r1", bytes);
    ts::run(dir, "ln t.r1 rec.r1 && ln -s t.r1 link.r1 && mkdir sub && ln -s ../t.r1 sub/t.r1");
    const struct { std::string args, input; } cases[] = {
        {"-f t.r1", "t.r1"},
        {"-f rec.r1", "rec.r1"},
        {"-f link.r1", "link.r1"},
        {"-f ./t.r1", "./t.r1"},
        {"-f sub/t.r1", "sub/t.r1"},
    };
    for (const auto& c : cases) {
        const ts::result r = quenlor(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "error: " + kBin + " peak file t.r1 is the input file " + c.input +
                             "; not overwriting it\n")
            << c.args;
        EXPECT_EQ(get("t.r1"), bytes) << c.args;
    }
    EXPECT_EQ(ts::run(dir, "test -L link.r1 && test -f rec.r1").status, 0);
}

TEST_F(QuenlorRun, ReadErrorIsAnError)
{
    ts::run(dir, "mkdir rec.d");
    const ts::result r = quenlor("-f rec.d");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + kBin + " cannot read file rec.d\n");
    EXPECT_EQ(r.out, input_trace("rec.d"));
    EXPECT_FALSE(has("t.d"));  // found before the peak file is opened
}

TEST_F(QuenlorRun, WriteErrorsAreErrors)
{
    put("rec.r1", bytes_of(std::vector<block>(100, impulse())));
    const struct { ts::sink where; const char* name; } sinks[] = {
        {ts::sink::full, "/dev/full"}, {ts::sink::closed, "a closed stream"}};
    for (const auto& s : sinks) {
        const ts::result r = quenlor("-f rec.r1", s.where);
        EXPECT_EQ(r.status, 1) << s.name;
        EXPECT_EQ(r.err, "error: " + kBin + " cannot write standard output\n") << s.name;
        EXPECT_EQ(ts::lines(get("t.r1")).size(), 100u) << s.name;
    }
    // A peak file that cannot take the track.
    ts::run(dir, "rm -f t.r1 && ln -s /dev/full t.r1");
    const ts::result r = quenlor("-f rec.r1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + kBin + " cannot write t.r1\n");
}

TEST_F(QuenlorRun, NamesWithSpacesDashesAndLengthAreUsedWhole)
{
    const std::string longname = std::string(200, 'L') + ".long";
    const struct { std::string name, peak; } cases[] = {
        {"my rec.sp", "t.sp"}, {"-x.dash", "t.dash"}, {longname, "t.long"}};
    for (const auto& c : cases) {
        put(c.name, bytes_of({impulse()}));
        const ts::result r = quenlor("-f " + ts::quote(c.name));
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out.substr(0, 13 + c.name.size() + 1), "file name is " + c.name + "\n");
        EXPECT_EQ(get(c.peak), "0.000000 124.999992\n") << c.name;
    }
}

// The peak track of n impulse blocks.
std::string impulse_track(int n)
{
    std::string track;
    for (int i = 0; i < n; ++i)
        track += block_time(i) + " 124.999992\n";
    return track;
}

TEST_F(QuenlorRun, ClosedStandardStreamsNeverReceiveThePeakFile)
{
    put("rec.r1", bytes_of(std::vector<block>(100, impulse())));
    const std::string werr = "error: " + kBin + " cannot write standard output\n";
    const struct { std::string redirect; int status; std::string err; bool listing; } cases[] = {
        {"<&- >&-", 1, werr, false},
        {">&-", 1, werr, false},
        {"<&- >&- 2>&-", 1, "", false},  // the message has nowhere to go
        {"<&- 2>&-", 0, "", true},
        {"2>&-", 0, "", true},
        {"<&-", 0, "", true},
    };
    for (const auto& c : cases) {
        put("t.r1", "old peak track\n");
        const ts::result r = quenlor("-f rec.r1 " + c.redirect);
        EXPECT_EQ(r.status, c.status) << c.redirect;
        EXPECT_EQ(r.err, c.err) << c.redirect;
        EXPECT_EQ(r.out.size() > 0, c.listing) << c.redirect;
        if (c.listing) {
            EXPECT_EQ(ts::lines(r.out).size(), 7u + 1 + 1 + 258 + 99) << c.redirect;
        }
        EXPECT_EQ(get("t.r1"), impulse_track(100)) << c.redirect;
    }
}

TEST_F(QuenlorRun, FifosAndDevicesAreNeverTheirOwnPeakFile)
{
    const std::string bytes = bytes_of(std::vector<block>(3, impulse()));
    put("rec.r1", bytes);
    ASSERT_EQ(ts::run(dir, "mkfifo t.r1 && ln -s t.r1 link.r1 && ln -s /dev/zero t.zero && "
                           "ln -s /dev/zero z.zero")
                  .status, 0);
    // mknod needs privileges; without them the symbolic links stand in.
    const bool nodes = ts::run(dir, "mknod t.null c 1 3 2>/dev/null && ln t.null n.null").status == 0;
    const struct { std::string input, peak, feed; } cases[] = {
        {"t.r1", "t.r1", "cat rec.r1 > t.r1 2>/dev/null & "},  // a fifo read and named as its peak file
        {"link.r1", "t.r1", "cat rec.r1 > t.r1 2>/dev/null & "},
        {"t.zero", "t.zero", ""},                               // a device
        {"z.zero", "t.zero", ""},
        {"t.null", "t.null", ""},
        {"n.null", "t.null", ""},
    };
    for (const auto& c : cases) {
        if (!nodes && c.peak == "t.null")
            continue;
        const ts::result r = ts::run(dir, c.feed + "timeout 20 " + ts::quote(kBin) + " -f " + c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.out, input_trace(c.input)) << c.input;
        EXPECT_EQ(r.err, "error: " + kBin + " peak file " + c.peak + " is the input file " + c.input +
                             "; not overwriting it\n")
            << c.input;
    }
    EXPECT_EQ(ts::run(dir, "test -p t.r1 && test -L t.zero").status, 0);
    // A fifo of another name is read like any recording.
    ASSERT_EQ(ts::run(dir, "mkfifo in.ff").status, 0);
    const ts::result r = ts::run(dir, "cat rec.r1 > in.ff & timeout 20 " + ts::quote(kBin) + " -f in.ff");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(get("t.ff"), impulse_track(3));
}

TEST_F(QuenlorRun, AReaderThatClosesEarlyCostsNoPeakLine)
{
    put("rec.r1", bytes_of(std::vector<block>(100, impulse())));
    const std::string werr = "error: " + kBin + " cannot write standard output\n";
    // No reader at all: the first write fails.
    put("t.r1", "old peak track\n");
    const ts::result r = quenlor("-f rec.r1", ts::sink::broken_pipe);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, werr);
    EXPECT_EQ(get("t.r1"), impulse_track(100));
    // A reader that takes one byte and goes: whether a write fails depends on
    // timing; the peak file never does.
    for (int k = 0; k < 5; ++k) {
        put("t.r1", "old peak track\n");
        const ts::result h =
            ts::run(dir, "{ " + ts::quote(kBin) + " -f rec.r1; echo $? > st.txt; } | head -c1 >/dev/null");
        const std::string st = get("st.txt");
        EXPECT_TRUE(st == "0\n" || st == "1\n") << st;
        EXPECT_EQ(h.err, st == "1\n" ? werr : "");
        EXPECT_EQ(get("t.r1"), impulse_track(100)) << "run " << k;
    }
}

TEST_F(QuenlorRun, AFailedRunKeepsThePreviousPeakFile)
{
    ts::run(dir, "mkdir rec.d sub.r1 && touch empty.r1");
    put("one.r1", std::string(7, '\1'));
    put("file.r1", bytes_of({impulse()}));
    const std::string rerr = "error: " + kBin + " cannot read file ";
    const struct { std::string input, peak, err; } cases[] = {
        {"rec.d", "t.d", rerr + "rec.d\n"},          // a directory
        {"sub.r1/", "t.r1", rerr + "sub.r1/\n"},     // named with a trailing slash
        {"sub.r1//", "t.r1", rerr + "sub.r1//\n"},
        {"empty.r1", "t.r1", "error: " + kBin + " file empty.r1 holds no complete sample (0 bytes; a sample is 8)\n"},
        {"one.r1", "t.r1", "error: " + kBin + " file one.r1 holds no complete sample (7 bytes; a sample is 8)\n"},
    };
    for (const auto& c : cases) {
        for (bool before : {true, false}) {
            ts::run(dir, "rm -f t.d t.r1 t.");
            if (before)
                put(c.peak, "old peak track\n");
            const ts::result r = quenlor("-f " + c.input);
            EXPECT_EQ(r.status, 1) << c.input;
            EXPECT_EQ(r.out, input_trace(c.input)) << c.input;
            EXPECT_EQ(r.err, c.err) << c.input;
            if (before) {
                EXPECT_EQ(get(c.peak), "old peak track\n") << c.input;
            } else {
                EXPECT_FALSE(has(c.peak)) << c.input;
            }
            EXPECT_FALSE(has("t.")) << c.input;
        }
    }
    // A file named with a trailing slash does not open at all.
    const ts::result r = quenlor("-f file.r1/");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + kBin + " cannot open file file.r1/\n");
    EXPECT_FALSE(has("t.r1"));
}

// A stream over `bytes` whose reads fail once they are used up, or whose
// writes all fail (counting them).
struct faulty {
    std::string bytes;
    size_t pos = 0;
    int writes = 0;
    static ssize_t read(void* c, char* buf, size_t size)
    {
        faulty* f = static_cast<faulty*>(c);
        if (f->pos >= f->bytes.size())
            return -1;
        const size_t n = std::min(size, f->bytes.size() - f->pos);
        std::memcpy(buf, f->bytes.data() + f->pos, n);
        f->pos += n;
        return static_cast<ssize_t>(n);
    }
    static ssize_t write(void* c, const char*, size_t)
    {
        ++static_cast<faulty*>(c)->writes;
        return -1;
    }
    FILE* open(const char* mode)
    {
        return fopencookie(this, mode, cookie_io_functions_t{read, write, nullptr, nullptr});
    }
};

TEST(DoBlocks, AReadErrorLaterInTheRunIsReportedAfterTheBlocksBeforeIt)
{
    const runconst rc = make_runconst();
    for (bool first_read : {false, true}) {
        faulty src;
        src.bytes = bytes_of(std::vector<block>(40, impulse()));  // the read of block 40 fails
        FILE* in = src.open("r");
        ts::memout peak, out, err;
        std::vector<float> indat(512), pspect(256);
        long first = -1;
        if (first_read)
            first = read_block(in, indat.data(), rc.n);
        blockcount count{};
        EXPECT_EQ(do_blocks(in, peak.f(), indat.data(), pspect.data(), rc, out.f(), err.f(), count, first), 1);
        EXPECT_EQ(count.analysed, 40);
        EXPECT_EQ(count.samples, 40 * 256);
        EXPECT_EQ(peak.str(), impulse_track(40));
        std::fclose(in);
    }
}

TEST(DoBlocks, StopsWritingTheTextAtTheFirstFailureButWritesEveryPeakLine)
{
    const runconst rc = make_runconst();
    std::string bytes = bytes_of(std::vector<block>(100, impulse()));
    FILE* in = fmemopen(&bytes[0], bytes.size(), "rb");
    faulty sink;
    FILE* out = sink.open("w");
    std::setvbuf(out, nullptr, _IONBF, 0);  // every line is a write
    ts::memout peak, err;
    std::vector<float> indat(512), pspect(256);
    blockcount count{};
    EXPECT_EQ(do_blocks(in, peak.f(), indat.data(), pspect.data(), rc, out, err.f(), count), 0);
    // The attempts of one line: block 0's header, and nothing after it.
    faulty one;
    FILE* line = one.open("w");
    std::setvbuf(line, nullptr, _IONBF, 0);
    std::fprintf(line, "# Power Spectrum\n");
    const int per_line = one.writes;
    std::fclose(line);
    EXPECT_GE(per_line, 1);
    EXPECT_EQ(sink.writes, per_line);
    EXPECT_TRUE(std::ferror(out));
    EXPECT_EQ(count.analysed, 100);
    EXPECT_EQ(peak.str(), impulse_track(100));
    std::fclose(out);
    std::fclose(in);
}

} // namespace
