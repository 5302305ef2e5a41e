// Command line, peak-file names and the transform length.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quenlor.h"
#include "testsupport.h"

namespace {

// Checks option parsing, peak-file naming, the length arithmetic and file identity. The tables
// pair an input with its expected result, and a mismatch in that result prints the input, so one
// bad row can be told from the next. getopts leaves its answer in the global filename, which
// outlives the call, so each row resets it first. Messages are caught in a memout stream and
// compared as whole text.
struct OptCase {
    std::vector<std::string> args;  // after the program name
    int status;
    std::string name;  // filename afterwards
    std::string err;
};

TEST(Getopts, AcceptsAndRefusesAsDocumented)
{
    const std::string usage = "usage quenlor -f inputfile\n";
    const std::string longname(300, 'n');
    // The word after -f is taken as the name even if it starts with a dash, letters behind the f
    // are skipped, and the last -f wins. A refusal names the character after the dash, or the
    // first character of a bare word, so data.bin is reported as d.
    const OptCase cases[] = {
        {{}, 0, "", ""},
        {{"-f", "rec.dat"}, 0, "rec.dat", ""},
        {{"-f", "a.dat", "-f", "b.dat"}, 0, "b.dat", ""},
        {{"-fq", "rec.dat"}, 0, "rec.dat", ""},
        {{"-f", "-x.dat"}, 0, "-x.dat", ""},
        {{"-f", "-f"}, 0, "-f", ""},
        {{"-f", longname}, 0, longname, ""},
        {{"-f", "with space.dat"}, 0, "with space.dat", ""},
        {{"-x"}, 1, "", "quenlor: no such option x\n" + usage},
        {{"data.bin"}, 1, "", "quenlor: no such option d\n" + usage},
        {{"-F", "rec.dat"}, 1, "", "quenlor: no such option F\n" + usage},
        {{"-"}, 1, "", "quenlor: no such option -\n" + usage},
        {{"-f", "rec.dat", "extra"}, 1, "rec.dat", "quenlor: no such option e\n" + usage},
        {{"-f"}, 1, "", "quenlor: option -f needs a file name\n" + usage},
        {{"-fxyz"}, 1, "", "quenlor: option -f needs a file name\n" + usage},
        {{"-f", "a.dat", "-f"}, 1, "a.dat", "quenlor: option -f needs a file name\n" + usage},
    };
    for (const auto& c : cases) {
        std::vector<std::string> store = {"quenlor"};
        store.insert(store.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers go into store's own strings, so store must be complete before this loop:
        // growing it later could move them.
        for (auto& s : store)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        // The row without arguments expects an empty name, so getopts has to clear this value
        // itself.
        filename = "left over";
        ts::memout err;
        const int status = getopts(static_cast<int>(store.size()), argv.data(), err.f());
        std::string shown;
        for (const auto& a : c.args)
            shown += "[" + a.substr(0, 20) + "]";
        EXPECT_EQ(status, c.status) << shown;
        // After a refusal only the status and the message are compared.
        if (status == 0) {
            EXPECT_EQ(filename, c.name) << shown;
        }
        EXPECT_EQ(err.str(), c.err) << shown;
    }
}

TEST(NoOption, NamesTheProgramFromArgvZero)
{
    ts::memout err;
    no_option("./bin/quenlor", 'z', err.f());
    EXPECT_EQ(err.str(), "./bin/quenlor: no such option z\nusage ./bin/quenlor -f inputfile\n");
}

TEST(Dopkfile, NamesThePeakFileAfterTheBaseName)
{
    const std::string longbase = std::string(250, 'b') + ".ext";
    // The directory and trailing slashes go first, then the name is cut at its first dot, so
    // run.1.dat keeps .1.dat. A dot in a directory does not count, and a base name without a dot
    // is kept whole: dir.d/capture gives t.capture.
    const struct { std::string src, dst; } cases[] = {
        {"rec.dat", "t.dat"},
        {"run.1.dat", "t.1.dat"},
        {"a.r1", "t.r1"},
        {"t.r1", "t.r1"},
        {"data/rec.dat", "t.dat"},
        {"./rec.dat", "t.dat"},
        {"old.runs/rec.dat", "t.dat"},
        {"/abs/path.x/deep/rec.r2", "t.r2"},
        {"capture", "t.capture"},
        {"dir.d/capture", "t.capture"},
        {".hidden", "t.hidden"},
        {"rec.", "t."},
        {"", "t."},
        {"dir/", "t.dir"},               // trailing slashes are dropped
        {"sub.r1/", "t.r1"},
        {"a.b/sub.r1//", "t.r1"},
        {"/", "t."},
        {"//", "t."},
        {"-x.dat", "t.dat"},
        {"dir/" + longbase, "t.ext"},
        {std::string(300, 'c'), "t." + std::string(300, 'c')},
    };
    for (const auto& c : cases) {
        // The result must replace the old content, not be appended to it.
        std::string dst = "stale";
        EXPECT_EQ(dopkfile(c.src.c_str(), dst), 0);
        EXPECT_EQ(dst, c.dst) << c.src;
    }
}

TEST(Pwr2Twotothe, FixTheTransformLength)
{
    // The exponent is rounded up, with 1 as the smallest result: 257 gives 9 because 2^8 is too
    // short, and 1 gives 1, not 0.
    const struct { int n, p; } p2[] = {{256, 8}, {257, 9}, {255, 8}, {3, 2}, {2, 1}, {1, 1}, {1024, 10}};
    for (const auto& c : p2)
        EXPECT_EQ(pwr2(c.n), c.p) << c.n;
    const struct { int k, v; } tt[] = {{0, 1}, {-3, 1}, {1, 2}, {8, 256}, {10, 1024}};
    for (const auto& c : tt)
        EXPECT_EQ(twotothe(c.k), c.v) << c.k;
}

TEST(SameFile, ComparesTheOpenFileWithThePathForEveryKindOfFile)
{
    const std::string d = ts::scratch_dir();
    ts::write_file(d + "/a.r1", "x");
    // Same content as a.r1 but a separate file, so comparing contents would fail the b.r1 row.
    ts::write_file(d + "/b.r1", "x");
    ASSERT_EQ(ts::run(d, "ln a.r1 hard && ln -s a.r1 soft && mkfifo p.ff && ln -s p.ff p.link && "
                         "ln -s /dev/zero z.link")
                  .status, 0);
    const int a = open((d + "/a.r1").c_str(), O_RDONLY);
    // Without O_NONBLOCK, opening a fifo for reading waits until a writer opens it, and the test
    // would hang here.
    const int p = open((d + "/p.ff").c_str(), O_RDONLY | O_NONBLOCK);
    const int z = open("/dev/zero", O_RDONLY);
    ASSERT_TRUE(a >= 0 && p >= 0 && z >= 0);
    const struct { int fd; std::string path; bool same; } cases[] = {
        {a, "a.r1", true},   {a, "hard", true},     {a, "soft", true},  {a, "b.r1", false},
        {a, "missing", false}, {a, "p.ff", false},
        {p, "p.ff", true},   {p, "p.link", true},   {p, "a.r1", false},  // a fifo
        {z, "z.link", true}, {z, "p.ff", false},    {z, "missing", false},  // a device
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_file(c.fd, (d + "/" + c.path).c_str()), c.same) << c.path;
    close(a), close(p), close(z);
    // The files go first because std::remove deletes a directory only when it is empty.
    ts::run(d, "rm -f a.r1 b.r1 hard soft p.ff p.link z.link");
    std::remove(d.c_str());
}

} // namespace
