// The batch's text rules, case by case: the manifest's escaping, names on a
// terminal, CSV fields. Expected texts are written out by hand.
#include <gtest/gtest.h>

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

TEST(BatchText, TerminalTextHasNoControlCharacters)
{
    const struct { string raw, shown; } cases[] = {
        {"bad\x1b[2J.r1", "bad\\033[2J.r1"},
        {"bell\a", "bell\\007"},
        {"new\nline", "new\\nline"},
        {"tab\there", "tab\\there"},
        {"cr\r", "cr\\r"},
        {"del\x7f", "del\\177"},
        {"c1 \x9b" "31m", "c1 \\23331m"},          // a raw C1 byte (CSI)
        {"utf8 c1 \xc2\x9b" "31m", "utf8 c1 \\302\\23331m"},  // CSI as UTF-8
        {"\xc3\xa9t\xc3\xa9.r1", "\xc3\xa9t\xc3\xa9.r1"},      // été: kept
        {"a\\b", "a\\\\b"},
        {"{}{=uc=}", "{}{=uc=}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qb::shown(c.raw), c.shown) << c.shown;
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
