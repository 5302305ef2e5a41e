// The batch's text rules, case by case: the manifest's escaping, names on a
// terminal (the table all tools share), CSV fields. Expected texts are
// written out by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "batch_text.h"

namespace {

using std::string;

TEST(BatchText, ManifestFieldsEscapeFourBytesAndRoundTrip)
{
    const struct { string raw, escaped; } cases[] = {
        {"plain.r1", "plain.r1"},
        {"a\tb", "a\\tb"},
        {"a\nb\r", "a\\nb\\r"},
        {"back\\slash", "back\\\\slash"},
        {"\\t", "\\\\t"},  // a backslash before t stays two bytes
        {string("nul\0byte", 8), string("nul\0byte", 8)},
        {"\x1b[2J\xff\xfe", "\x1b[2J\xff\xfe"},  // other bytes as they are
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qb::esc_field(c.raw), c.escaped) << c.raw;
        EXPECT_EQ(qb::unesc_field(c.escaped), c.raw) << c.escaped;
        EXPECT_EQ(qb::esc_field(c.raw).find_first_of("\t\n\r"), string::npos) << c.raw;
    }
}

// The shared table of names on a terminal (testsupport/shown_names.tsv),
// which every tool's rule is held to: hexadecimal bytes, TAB, the text
// shown, TAB, what the case is.
TEST(BatchText, TerminalTextFollowsTheSharedTable)
{
    std::ifstream in(SHOWN_TABLE, std::ios::binary);
    ASSERT_TRUE(in) << SHOWN_TABLE;
    int cases = 0;
    for (string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto fields = qb::split(line, '\t');
        ASSERT_EQ(fields.size(), 3u) << line;
        string raw;
        std::istringstream hex(fields[0]);
        for (unsigned b; hex >> std::hex >> b;)
            raw += static_cast<char>(b);
        ASSERT_TRUE(hex.eof()) << line;
        EXPECT_EQ(qb::shown(raw), fields[1]) << fields[2];
        ++cases;
    }
    EXPECT_GT(cases, 150);
}

// What no name holds but a message may: NUL, and text of many parts.
TEST(BatchText, TerminalTextOfNulAndLongText)
{
    EXPECT_EQ(qb::shown(string("a\0b", 3)), "a\\000b");
    EXPECT_EQ(qb::shown(""), "");
    string many, want;
    for (int k = 0; k < 1000; ++k) {
        many += "\xe2\x80\xae\xff\xc2\x9b\xe6\x97\xa5";
        want += "\\u202E\\377\\302\\233\xe6\x97\xa5";
    }
    EXPECT_EQ(qb::shown(many), want);
}

TEST(BatchText, CsvFieldsAreQuotedAndFormulasDefused)
{
    const struct { string raw; bool name; string field; } cases[] = {
        {"plain.r1", true, "plain.r1"},
        {"a,\"b.r1", true, "\"a,\"\"b.r1\""},
        {"=cmd.r1", true, "'=cmd.r1"},
        {"+x.r1", true, "'+x.r1"},
        {"@y.r1", true, "'@y.r1"},
        {"\tz.r1", true, "'\tz.r1"},
        {"\rw.r1", true, "\"'\rw.r1\""},
        {"-m.r1", true, "'-m.r1"},         // a minus begins a formula too
        {"x-1.r1", true, "x-1.r1"},
        {"x=1", true, "x=1"},
        {"line\nbreak", true, "\"line\nbreak\""},
        {"=0.5", false, "=0.5"},           // only names are defused
    };
    for (const auto& c : cases)
        EXPECT_EQ(qb::csv_field(c.raw, c.name), c.field) << c.raw;
}

TEST(BatchText, SplitKeepsEmptyParts)
{
    EXPECT_EQ(qb::split("a\tb\t", '\t'), (std::vector<string>{"a", "b", ""}));
    EXPECT_EQ(qb::split("", '\t'), (std::vector<string>{""}));
    string head;
    EXPECT_EQ(qb::split_tail("/d/./x.r1", '/', &head), "x.r1");
    EXPECT_EQ(head, "/d/.");
    EXPECT_EQ(qb::split_tail("x.r1", '/', &head), "x.r1");
    EXPECT_EQ(head, "");
}

}  // namespace
