// What bad input gets: one table for quenlor, tolvar, pairdump and realdump
// (each row runs one command on shared fixtures and checks its exit status,
// standard output and standard error; none may crash, hang or change an input
// file), closed standard streams, and what quenlor-batch refuses before it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testsupport.h"
#include "testdata.h"

namespace {

// Runs the command-line programs through the shell on fixtures made once for the whole suite, and
// compares exit status and output streams with exact expectations. The first test walks a table of
// commands in order, the second looks at a program's descriptors while a fifo holds it in its
// read, and the third gives the batch script arguments it must refuse. Inputs share one directory
// with the t.* peak files that runs leave, so the table and the batch test take a snapshot first
// and compare it after each command.
std::string dir;  // the fixtures, shared by every row

using ts::trace;

std::string repeat(const std::string& line, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += line;
    return s;
}

// Puts re at even and im at odd float positions. The default 204800 bytes make 51200 floats, or
// 25600 samples of 8 bytes: the 100 blocks of 256 that quenlor wants before it stops warning of a
// short file.
std::string recording(float re, float im, size_t bytes = 204800)
{
    std::vector<float> v(bytes / 4);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i % 2 ? im : re;
    return ts::float_bytes(v);
}

// 150 + 1 + 146 + 3 characters. The length is split over a directory and a file name because one
// name may hold at most 255 bytes.
const std::string kLong = std::string(150, 'd') + "/" + std::string(146, 'f') + ".r1";  // 300 characters
// The tail of a message; the rows put "file " and the name in front of it.
const std::string kTooShort = " is too short: it holds none of the window\n";

// The fixtures are built once, before the first test, and removed after the last. A test that adds
// files of its own to the directory therefore has to take them away again.
class BadInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = ts::scratch_dir();
        // Names go into the path unquoted, since no shell sees them here; that is how a newline or
        // a leading dash gets into a file name.
        auto put = [](const std::string& n, const std::string& b) { ts::write_file(dir + "/" + n, b); };
        put("ok.txt", "0 1\n0 2\n0 4\n");
        put("empty.r0", "");
        put("b1.r1", "\x01");
        // The length 7 is needed: built from the bare literal, the string would end at its first
        // zero byte and be empty. The bytes are 1.0f in little-endian order and three bytes of a
        // second float, one short of a sample.
        put("b7.r1", std::string("\0\0\x80\x3f\0\0\0", 7));
        put("b8.r1", ts::float_bytes({1.0f, 2.0f}));
        std::vector<float> tone;
        // Sixteen turns in each 256 samples, so every block has its peak in bin 16. At a bin step
        // of 124.99999237 that is the 1999.999878 which the track check looks for.
        for (int m = 0; m < 25600; ++m) {
            tone.push_back(static_cast<float>(std::cos(-2 * M_PI * 16 * m / 256)));
            tone.push_back(static_cast<float>(std::sin(-2 * M_PI * 16 * m / 256)));
        }
        put("ok.r1", ts::float_bytes(tone));
        put("my rec.r1", ts::float_bytes(tone));
        put("-lead.r1", ts::float_bytes(tone));
        put("new\nline.r1", ts::float_bytes(tone));
        put("nan.r1", recording(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()));
        put("inf.r1", recording(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()));
        // Far too small for six decimals: pairdump shows them as 0.000000 and -0.000000, the sign
        // surviving.
        put("sub.r1", recording(std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min()));
        std::string garbage(4096, '\0');
        // A fixed seed gives the same garbage in every run, so a failure can be repeated.
        std::uint32_t s = 7;
        for (char& c : garbage) {
            // Takes the top byte, as the low bits of a generator modulo 2^32 repeat after short
            // periods.
            c = static_cast<char>(ts::lcg(s) >> 24);
        }
        // Set whatever the generator gave, so that the file never opens with an ASCII character
        // such as a digit.
        garbage[0] = '\xff';
        put("garbage.txt", garbage);
        // 10 << 20 is 10485760 digits with no newline, a single number to any reader of text.
        put("digits10m.txt", std::string(10 << 20, '7'));
        // The text is 4 bytes long, so this is 2621440 pairs, all on one line. The rows expect
        // tolvar to refuse that many in its first file but not in its second.
        put("pairs10m.txt", repeat("0 1 ", (10 << 20) / 4));
        // The rows show quenlor naming its peak file t plus the input's extension, so t.self would
        // be its own peak file. The hard and symbolic links made below reach the same file under
        // other names.
        put("t.self", ts::float_bytes(tone));
        // The directory part of kLong must exist before the file is put into it. truncate gives
        // sparse.r1 its 1 GiB length without writing data.
        ASSERT_EQ(ts::run(dir, "mkdir dir.d " + ts::quote(kLong.substr(0, 150)) +
                                   " && truncate -s 1G sparse.r1 && ln t.self hard.self && ln -s t.self link.self")
                      .status, 0);
        put(kLong, ts::float_bytes(tone));
        put("-lead.txt", "0 1\n0 2\n0 4\n");
        // Stands for the peak file of an earlier run; runs on dir.keep and empty.keep, which fail,
        // must leave it as it is.
        put("t.keep", "old track\n");
        put("empty.keep", "");
        // Both links lead to /dev/zero, so z.dev and the peak file t.dev derived from it are one
        // device under two names.
        ASSERT_EQ(ts::run(dir, "mkdir dir.keep && mkfifo t.fifo && ln -s /dev/zero t.dev && "
                               "ln -s /dev/zero z.dev").status, 0);
    }
    // The ./ in front keeps names such as -lead.r1 from being read as options, and .[!.]* takes
    // hidden files but not the parent directory. The files go first because remove deletes a
    // directory only when it is empty.
    static void TearDownTestSuite() { ts::run(dir, "rm -rf ./* ./-* ./.[!.]*"); std::remove(dir.c_str()); }
};

// Size, inode and content digest of every input, to show that none changes.
std::string snapshot()
{
    // Files named t.* are left out because runs may write them, and .std* because the capture
    // itself makes them; t.self is an input all the same and is digested by name. The size limit
    // skips sparse.r1, whose size, inode and modification time stand in for a digest of 1 GiB.
    // Sorting is needed as find promises no order.
    return ts::run(dir,
                   "find . -type f ! -name 't.*' ! -name '.std*' -size -20M -exec md5sum {} + | sort; "
                   "md5sum t.self; stat -c '%n %s %i %Y' sparse.r1 hard.self")
        .out;
}

// Rows are written in field order. A lines value of -1 selects the exact comparison with out, and
// a row that stops after err has an empty after, so no shell test follows it.
struct Row {
    const char* what;
    std::string command;  // run in the fixtures with the programs on PATH
    ts::sink where;
    int status;
    std::string out;      // exact text, unless lines >= 0
    int lines;            // when >= 0: only the number of lines is checked
    std::string err;
    std::string after = "";  // when set: a shell test that must hold after the row
};

const ts::sink C = ts::sink::capture;

TEST_F(BadInput, EveryProgramGetsAClearAnswer)
{
    // pairdump prints its window as 128 lines of two values, realdump as 256 lines of one; the
    // counts in the table follow from that.
    const std::string nan_pairs = repeat("nan\tnan\n", 128);
    const ts::sink P = ts::sink::broken_pipe;
    const std::string werr = "error: quenlor cannot write standard output\n";
    // t.r1 holds the whole peak track of ok.r1: 100 lines, every peak in bin 16.
    const std::string track = "[ \"$(wc -l < t.r1)\" = 100 ] && [ \"$(cut -d' ' -f2 t.r1 | sort -u)\" = 1999.999878 ]";
    // The shell drops the trailing newline from $(cat ...), so the text is compared without it.
    const std::string kept = "[ \"$(cat t.keep)\" = 'old track' ]";
    const std::string nohold = "error: quenlor file empty.keep holds no complete sample (0 bytes; a sample is 8)\n";
    // Comes to 366 lines. A newline in the input's name adds two, because the trace prints that
    // name twice; a file of one sample stops after the trace and block 0, at 7 + 1 = 8.
    const int listing = 7 + 1 + 1 + 258 + 99;  // trace, block 0, "i is 1", listing, blocks 1..99
    // Keep the order: the rows for 1 and 7 bytes test that t.r1 does not exist, and the 8-byte row
    // is the first to create it. Rows that check the track delete t.r1 beforehand, so that an
    // earlier run's file cannot pass for theirs. Status 141 is 128 + 13, death by SIGPIPE; quenlor
    // is expected to report the failed write and exit with 1 instead. In the row piped into head
    // the status is head's, and "f" is the first letter of the trace.
    const Row rows[] = {
        {"missing file", "quenlor -f missing.r1", C, 1, trace("missing.r1"), -1, "error: quenlor cannot open file missing.r1\n"},
        {"missing file", "tolvar missing.txt ok.txt", C, 1, "", -1, "error: cannot open input file missing.txt\n"},
        {"missing file", "pairdump missing.r1", C, 1, "", -1, "cannot open file missing.r1\n"},
        {"missing file", "realdump missing.r1", C, 1, "", -1, "cannot open file missing.r1\n"},
        {"a directory", "quenlor -f dir.d", C, 1, trace("dir.d"), -1, "error: quenlor cannot read file dir.d\n", "test ! -e t.d"},
        {"a directory named with a slash", "quenlor -f dir.d/", C, 1, trace("dir.d/"), -1,
         "error: quenlor cannot read file dir.d/\n", "test ! -e t.d && test ! -e t."},
        {"a directory", "tolvar dir.d ok.txt", C, 1, "", -1, "error: cannot read input file dir.d\n"},
        {"a directory", "tolvar ok.txt dir.d", C, 1, "", -1, "error: cannot read input file dir.d\n"},
        {"a directory", "pairdump dir.d", C, 1, "", -1, "cannot read file dir.d\n"},
        {"a directory", "realdump dir.d", C, 1, "", -1, "cannot read file dir.d\n"},
        {"empty file", "quenlor -f empty.r0", C, 1, trace("empty.r0"), -1,
         "error: quenlor file empty.r0 holds no complete sample (0 bytes; a sample is 8)\n", "test ! -e t.r0"},
        {"empty file", "tolvar empty.r0 ok.txt", C, 0, "r -nan\n", -1, ""},
        {"empty file", "pairdump empty.r0", C, 1, "", -1, "file empty.r0" + kTooShort},
        {"empty file", "realdump empty.r0", C, 1, "", -1, "file empty.r0" + kTooShort},
        {"1 byte", "quenlor -f b1.r1", C, 1, trace("b1.r1"), -1,
         "error: quenlor file b1.r1 holds no complete sample (1 byte; a sample is 8)\n", "test ! -e t.r1"},
        {"1 byte", "tolvar b1.r1 ok.txt", C, 0, "r -nan\n", -1, ""},
        {"1 byte", "pairdump b1.r1", C, 1, "", -1, "file b1.r1" + kTooShort},
        {"7 bytes", "quenlor -f b7.r1", C, 1, trace("b7.r1"), -1,
         "error: quenlor file b7.r1 holds no complete sample (7 bytes; a sample is 8)\n", "test ! -e t.r1"},
        {"7 bytes", "pairdump b7.r1", C, 1, "", -1, "file b7.r1" + kTooShort},
        {"7 bytes", "realdump b7.r1", C, 1, "", -1, "file b7.r1" + kTooShort},
        {"8 bytes", "quenlor -f b8.r1", C, 0, "", 8,
         "warning: quenlor file b8.r1 holds 1 complete sample, fewer than 25600; 1 of 100 blocks analysed\n"},
        {"8 bytes", "pairdump b8.r1", C, 0, "1.000000\t2.000000\n", -1,
         "warning: file b8.r1 holds only 1 of the window's 128 lines\n"},
        {"8 bytes", "realdump b8.r1", C, 1, "", -1, "file b8.r1" + kTooShort},
        {"8 bytes", "tolvar b8.r1 ok.txt", C, 0, "r -nan\n", -1, ""},
        {"1 GiB sparse file", "quenlor -f sparse.r1", C, 0, "", listing, ""},
        {"1 GiB sparse file", "tolvar sparse.r1 ok.txt", C, 0, "r -nan\n", -1, ""},
        {"1 GiB sparse file", "pairdump sparse.r1", C, 0, repeat("0.000000\t0.000000\n", 128), -1, ""},
        {"1 GiB sparse file", "realdump sparse.r1", C, 0, repeat("0.000000\n", 256), -1, ""},
        {"name with a space", "quenlor -f 'my rec.r1'", C, 0, "", listing, ""},
        {"name with a space", "pairdump 'my rec.r1'", C, 0, "", 128, ""},
        {"name with a space", "realdump 'my rec.r1'", C, 0, "", 256, ""},
        {"name with a space", "tolvar 'my rec.r1' ok.txt", C, 0, "r -nan\n", -1, ""},
        {"leading dash", "quenlor -f -lead.r1", C, 0, "", listing, ""},
        {"leading dash", "tolvar -lead.txt ok.txt", C, 0, "r 1.000000\n", -1, ""},
        {"leading dash", "pairdump -lead.r1", C, 0, "", 128, ""},
        {"leading dash", "realdump -lead.r1", C, 0, "", 256, ""},
        {"newline in the name", "quenlor -f 'new\nline.r1'", C, 0, "", listing + 2, ""},
        {"newline in the name", "pairdump 'new\nline.r1'", C, 0, "", 128, ""},
        {"300-character name", "quenlor -f " + ts::quote(kLong), C, 0, "", listing, ""},
        {"300-character name", "realdump " + ts::quote(kLong), C, 0, "", 256, ""},
        {"300-character name", "tolvar " + ts::quote(kLong) + " ok.txt", C, 0, "r -nan\n", -1, ""},
        {"binary garbage", "tolvar garbage.txt ok.txt", C, 0, "r -nan\n", -1, ""},
        {"binary garbage", "tolvar ok.txt garbage.txt", C, 0, "r -nan\n", -1, ""},
        {"10 MB number", "tolvar digits10m.txt ok.txt", C, 0, "r -nan\n", -1, ""},
        {"10 MB line of pairs", "tolvar pairs10m.txt ok.txt", C, 1, "", -1, "too many data points\n"},
        {"10 MB line of pairs", "tolvar ok.txt pairs10m.txt", C, 0, "r -nan\n", -1, ""},
        {"NaN flood", "quenlor -f nan.r1", C, 0, "", listing, ""},
        {"NaN flood", "pairdump nan.r1", C, 0, nan_pairs, -1, ""},
        {"NaN flood", "realdump nan.r1", C, 0, repeat("nan\n", 256), -1, ""},
        {"infinities", "quenlor -f inf.r1", C, 0, "", listing, ""},
        {"infinities", "pairdump inf.r1", C, 0, repeat("inf\t-inf\n", 128), -1, ""},
        {"subnormals", "quenlor -f sub.r1", C, 0, "", listing, ""},
        {"subnormals", "pairdump sub.r1", C, 0, repeat("0.000000\t-0.000000\n", 128), -1, ""},
        {"stdout is /dev/full", "quenlor -f ok.r1", ts::sink::full, 1, "", -1, "error: quenlor cannot write standard output\n"},
        {"stdout is /dev/full", "tolvar ok.txt ok.txt", ts::sink::full, 1, "", -1, "error: cannot write standard output\n"},
        {"stdout is /dev/full", "pairdump ok.r1", ts::sink::full, 1, "", -1, "cannot write standard output\n"},
        {"stdout is /dev/full", "realdump ok.r1", ts::sink::full, 1, "", -1, "cannot write standard output\n"},
        {"stdout closed", "quenlor -f ok.r1", ts::sink::closed, 1, "", -1, "error: quenlor cannot write standard output\n"},
        {"stdout closed", "tolvar ok.txt ok.txt", ts::sink::closed, 1, "", -1, "error: cannot write standard output\n"},
        {"stdout closed", "pairdump ok.r1", ts::sink::closed, 1, "", -1, "cannot write standard output\n"},
        {"stdout closed", "realdump ok.r1", ts::sink::closed, 1, "", -1, "cannot write standard output\n"},
        {"stdin and stdout closed", "rm -f t.r1; quenlor -f ok.r1 <&- >&-", C, 1, "", -1, werr, track},
        {"stdin and stdout closed", "tolvar ok.txt ok.txt <&- >&-", C, 1, "", -1, "error: cannot write standard output\n"},
        {"stdin and stdout closed", "pairdump ok.r1 <&- >&-", C, 1, "", -1, "cannot write standard output\n"},
        {"stdin and stdout closed", "realdump ok.r1 <&- >&-", C, 1, "", -1, "cannot write standard output\n"},
        {"all three closed", "rm -f t.r1; quenlor -f ok.r1 <&- >&- 2>&-", C, 1, "", -1, "", track},
        {"stdout a pipe nobody reads", "rm -f t.r1; quenlor -f ok.r1", P, 1, "", -1, werr, track},
        {"stdout a pipe nobody reads", "tolvar ok.txt ok.txt", P, 141, "", -1, ""},  // SIGPIPE, as filters do
        {"stdout a pipe nobody reads", "pairdump ok.r1", P, 141, "", -1, ""},
        {"stdout a pipe nobody reads", "realdump ok.r1", P, 141, "", -1, ""},
        {"a reader that closes early", "rm -f t.r1; quenlor -f ok.r1 2>/dev/null | head -c1", C, 0, "f", -1, "", track},
        {"a failed run, an old peak file", "quenlor -f dir.keep", C, 1, trace("dir.keep"), -1,
         "error: quenlor cannot read file dir.keep\n", kept},
        {"a failed run, an old peak file", "quenlor -f empty.keep", C, 1, trace("empty.keep"), -1, nohold, kept},
        {"a fifo named as its own peak file", "cat ok.r1 > t.fifo 2>/dev/null & quenlor -f t.fifo", C, 1,
         trace("t.fifo"), -1, "error: quenlor peak file t.fifo is the input file t.fifo; not overwriting it\n",
         "test -p t.fifo"},
        {"a device as its own peak file", "quenlor -f z.dev", C, 1, trace("z.dev"), -1,
         "error: quenlor peak file t.dev is the input file z.dev; not overwriting it\n"},
        {"input is its own peak file", "quenlor -f t.self", C, 1, trace("t.self"), -1,
         "error: quenlor peak file t.self is the input file t.self; not overwriting it\n"},
        {"... through a hard link", "quenlor -f hard.self", C, 1, trace("hard.self"), -1,
         "error: quenlor peak file t.self is the input file hard.self; not overwriting it\n"},
        {"... through a symbolic link", "quenlor -f link.self", C, 1, trace("link.self"), -1,
         "error: quenlor peak file t.self is the input file link.self; not overwriting it\n"},
        {"no arguments", "quenlor", C, 1, trace(""), -1, "error: quenlor cannot open file \n"},
        {"no arguments", "tolvar", C, 1, "", -1, "usage: tolvar file1 file2\n"},
        {"no arguments", "pairdump", C, 1, "", -1, "usage: pairdump inputfile\n"},
        {"no arguments", "realdump", C, 1, "", -1, "usage: realdump inputfile\n"},
        {"-f without a name", "quenlor -f", C, 1, "", -1, "quenlor: option -f needs a file name\nusage quenlor -f inputfile\n"},
    };
    // Taken once, before the first row, so each later comparison is with the untouched fixtures.
    const std::string before = snapshot();
    for (const Row& r : rows) {
        const std::string what = std::string(r.what) + ": " + r.command;
        // The quoted command goes to an inner sh so that the time limit covers its pipes and
        // redirections too. A hang ends after 60 seconds with timeout's status 124, which no row
        // expects. The tools' directories come first in PATH, ahead of any installed programs of
        // the same names.
        const ts::result got = ts::run(
            dir, "PATH=" + ts::quote(TOOL_PATH) + ":\"$PATH\" timeout 60 sh -c " + ts::quote(r.command), r.where);
        EXPECT_EQ(got.status, r.status) << what;
        // Long listings are checked by their number of lines alone; the out field of such a row is
        // not looked at.
        if (r.lines >= 0)
            EXPECT_EQ(static_cast<int>(ts::lines(got.out).size()), r.lines) << what;
        else
            EXPECT_EQ(got.out, r.out) << what;
        // Compared exactly in every row, so an unexpected warning fails a row even when its status
        // and output are right.
        EXPECT_EQ(got.err, r.err) << what;
        // Runs as a command of its own once the row has ended, and can thus look at the files the
        // row left.
        if (!r.after.empty()) {
            EXPECT_EQ(ts::run(dir, r.after).status, 0) << "after " << what << ": " << r.after;
        }
        // Stops the table at the first changed input, since the rows after it would run on spoilt
        // fixtures.
        ASSERT_EQ(snapshot(), before) << "an input changed after " << what;
    }
}

// Started with descriptors 0, 1 and 2 closed, each program (quenlor-specgram
// too) holds /dev/null,
// read-only, on all three while it reads its input (a fifo, so that it can
// be looked at there), and the input lies elsewhere.
TEST_F(BadInput, ClosedStandardDescriptorsAreHeldByDevNull)
{
    // Opening a fifo blocks until its other end is opened, so the program and the script meet
    // there, and the program then waits in its read while descriptor 3 stays open. That descriptor
    // is opened after the program starts; had the program inherited it, end of file would never
    // come. The loop gives up after 1000 waits of 0.01 s, about 10 seconds. The flags in fdinfo
    // are octal, hence the leading 0, and the mask 3 leaves the access mode. Closing descriptor 3
    // lets the program finish and wait collect its status.
    const std::string script = R"sh(
set -u
mkfifo hold.ff
"$@" <&- >&- 2>&- &
pid=$!
exec 3> hold.ff
i=0
until ls -l /proc/$pid/fd 2>/dev/null | grep -q 'hold.ff$'; do
    i=$((i + 1)); [ $i -lt 1000 ] || { echo "never opened"; exit 1; }; sleep 0.01
done
for fd in 0 1 2; do
    flags=$(sed -n 's/^flags:[[:space:]]*//p' /proc/$pid/fdinfo/$fd)
    echo "$fd $(readlink /proc/$pid/fd/$fd) access $((0$flags & 3))"
done
exec 3>&-
wait $pid
echo "status $?"
rm -f hold.ff
)sh";
    // Access 0 is O_RDONLY: a write to such a descriptor fails, so a program that tries to print
    // can still tell that its output was lost.
    const std::string held = "0 /dev/null access 0\n1 /dev/null access 0\n2 /dev/null access 0\n";
    // Nothing is ever written to the fifo, so each program reads an empty input once the script
    // lets go.
    const struct { std::string command; int status; } cases[] = {
        {"quenlor -f hold.ff", 1},  // no complete sample
        {"tolvar hold.ff ok.txt", 1},  // r cannot be written
        {"pairdump hold.ff", 1},    // too short
        {"realdump hold.ff", 1},
        {"quenlor-specgram hold.ff", 1},  // an empty recording
    };
    for (const auto& c : cases) {
        // The word sh after the script becomes its $0. The command follows unquoted so that the
        // shell splits it into the words of "$@"; a name with a space would need quotes of its own
        // here.
        const ts::result r = ts::run(dir, "PATH=" + ts::quote(TOOL_PATH) + ":\"$PATH\" timeout 60 sh -c " +
                                              ts::quote(script) + " sh " + c.command);
        EXPECT_EQ(r.out, held + "status " + std::to_string(c.status) + "\n") << c.command;
        EXPECT_EQ(r.err, "") << c.command;
    }
    // The peak file belonging to hold.ff: an input without a complete sample must not create one.
    EXPECT_FALSE(ts::exists(dir + "/t.ff"));
}

// quenlor-batch refuses what it cannot do well before anything runs: one
// message on standard error, status 1, nothing made, no input changed.
TEST_F(BadInput, TheBatchRefusesBeforeAnythingRuns)
{
    if (ts::run(dir, "command -v parallel").status != 0)
        GTEST_SKIP() << "GNU parallel is not installed";
    // Takes the first directory of the colon-separated TOOL_PATH: "/a:/b" gives /a/quenlor.
    // Without a colon find returns npos and substr keeps the whole string. The assignments stand
    // before the script's name, so they hold for that one command.
    const std::string env = "QUENLOR=" + ts::quote(std::string(TOOL_PATH).substr(0, std::string(TOOL_PATH).find(':')) + "/quenlor") +
                            " QUENLOR_BATCH_WORKER=" + ts::quote(BATCH_WORKER) + " " + ts::quote(BATCH_SCRIPT) + " ";
    // 253 bytes, a legal name, but with ".listing" added it reaches 261 and passes the limit of
    // 255.
    const std::string long_name = std::string(250, 'n') + ".r1";
    // With -o . the input cap would have its log written to ./cap.log, which the same batch also
    // names as an input. The files are made before the snapshot so that it covers them.
    ASSERT_EQ(ts::run(dir, "cp ok.r1 cap && echo notes > cap.log && cp ok.r1 " + long_name).status, 0);
    const std::string before = snapshot();
    // The err texts leave out the "quenlor-batch: " prefix and the newline, which the loop adds.
    // The first number is 2^62, which still fits a signed 64-bit integer, so it has to be caught
    // by the range and not by overflow.
    const struct { std::string args, err; } rows[] = {
        {"-j 4611686018427387904 -o bo ok.r1", "-j needs a whole number from 1 to 1024, not 4611686018427387904"},
        {"-j 0 -o bo ok.r1", "-j needs a whole number from 1 to 1024, not 0"},
        {"--timeout 1e3 -o bo ok.r1", "--timeout needs a positive number of seconds, not 1e3"},
        {"-o bo ok.r1 " + long_name, long_name + ": its output file " + long_name +
                                         ".listing would be longer than the file-name limit of 255 bytes"},
        {"-o . cap cap.log", "the input cap.log is also the output file ./cap.log of this batch; not running"},
        {"-o bo ok.r1 ./ok.r1", "ok.r1 and ./ok.r1 have the same base name ok.r1; their outputs would collide"},
        {"-o ok.r1 cap", "ok.r1 exists and is not a directory"},
    };
    for (const auto& r : rows) {
        const ts::result got = ts::run(dir, env + r.args + " </dev/null");
        EXPECT_EQ(got.status, 1) << r.args;
        EXPECT_EQ(got.out, "") << r.args;
        EXPECT_EQ(got.err, "quenlor-batch: " + r.err + "\n") << r.args;
        // Even the output directory must be absent, which shows that the refusal came before any
        // was made.
        EXPECT_FALSE(ts::exists(dir + "/bo")) << r.args;
        ASSERT_EQ(snapshot(), before) << "an input changed after quenlor-batch " << r.args;
    }
    // The directory outlives this test, so its extra files go now.
    ts::run(dir, "rm -f cap cap.log " + long_name);
}

} // namespace
