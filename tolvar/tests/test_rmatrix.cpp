// tolvar's r for many pairs in one process (rmatrix.cpp), held to the tolvar
// program itself: for every ordered pair of a table of files, the cell is
// what "tolvar A B" prints after "r ", or fails with its message where it
// fails. The files cover the reader's ends: empty, one pair, constant,
// lengths that differ, exactly 500 pairs, 501, a directory (a read error),
// a missing file, CR LF line ends and text after the numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rmatrix.h"
#include "testsupport.h"

namespace {

const std::string kBin = TOLVAR_BIN;

std::string pairs(int n, double a, double b)
{
    std::string t;
    for (int k = 0; k < n; ++k)
        t += ts::f6(k * 0.008) + " " + ts::f6(a * k + b * (k % 7)) + "\n";
    return t;
}

TEST(RMatrix, EveryCellIsWhatTolvarPrints)
{
    const std::string dir = ts::scratch_dir();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"rising", pairs(100, 125.0, 3.0)},
        {"falling", pairs(100, -60.0, 11.0)},
        {"short", pairs(37, 1.5, -2.0)},
        {"one", "0.000000 5.000000\n"},
        {"empty", ""},
        {"constant", pairs(100, 0.0, 0.0)},
        {"crlf", "0 1\r\n1 3\r\n2 2\r\n3 8\r\n"},
        {"tail", "0 1 1 3 2 2 3 8 x 7"},
        {"full", pairs(500, 0.25, 1.0)},
        {"over", pairs(501, 0.25, 1.0)},
        {"comment", "# Power Spectrum\n1 2\n"},
    };
    std::vector<std::string> names;
    for (const auto& [name, text] : files) {
        ts::write_file(dir + "/" + name, text);
        names.push_back(dir + "/" + name);
    }
    ASSERT_EQ(ts::run(dir, "mkdir folder").status, 0);
    names.push_back(dir + "/folder");
    names.push_back(dir + "/missing");

    std::vector<rseries> series;
    for (const auto& n : names)
        series.push_back(read_series(n.c_str()));
    int ok = 0, failed = 0;
    for (size_t a = 0; a < names.size(); ++a) {
        for (size_t b = 0; b < names.size(); ++b) {
            const ts::result want = ts::run(dir, ts::quote(kBin) + " " + ts::quote(names[a]) + " " + ts::quote(names[b]));
            const rcell got = tolvar_cell(series[a], names[a], series[b], names[b]);
            SCOPED_TRACE(names[a] + " " + names[b]);
            if (want.status == 0) {
                ASSERT_TRUE(got.ok) << got.message;
                char text[kRcellMax];
                EXPECT_EQ("r " + std::string(text, rcell_text(text, got.r)) + "\n", want.out);
                ++ok;
            } else {
                ASSERT_FALSE(got.ok);
                EXPECT_EQ(got.message + "\n", want.err);
                ++failed;
            }
        }
    }
    // The table must hold both kinds, and NaN among the values.
    EXPECT_GT(ok, 50);
    EXPECT_GT(failed, 20);
    const rcell nan = tolvar_cell(series[5], names[5], series[0], names[0]);
    ASSERT_TRUE(nan.ok);
    EXPECT_NE(nan.r, nan.r);
    ts::run(dir, "rm -rf " + ts::quote(dir));
}

// A series read once serves as the first file and as the second: the
// second is read only as far as the first goes, and its read error counts
// only when reached.
TEST(RMatrix, TheSecondFileIsReadAsFarAsTheFirstGoes)
{
    rseries a, b;
    a.opened = b.opened = true;
    a.values = {1, 2, 3};
    a.mean = getavg(a.values.data(), 3);
    b.values = {2, 4, 6, 8, 10};
    b.mean = getavg(b.values.data(), 5);
    const rcell c = tolvar_cell(a, "a", b, "b");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.r, 1.0f);
    b.read_error = true;
    EXPECT_TRUE(tolvar_cell(a, "a", b, "b").ok);  // three pairs of b read: before its error
    b.values.resize(2);
    const rcell e = tolvar_cell(a, "a", b, "b");
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.message, "error: cannot read input file b");
    EXPECT_EQ(e.file, 1);
    a.too_many = true;
    EXPECT_EQ(tolvar_cell(a, "a", b, "b").message, "too many data points");
}

}  // namespace
