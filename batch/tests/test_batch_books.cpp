// The batch's books, case by case: records, stamps, journal lines, frames,
// the resume decision and the summary line. Expected texts are written out
// by hand; the line check is held to published FNV-1a values.
#include <gtest/gtest.h>

#include <string>

#include "batch_text.h"
#include "books.h"
#include "stage.h"

namespace {

using std::string;
using namespace qb;

// Holds the batch's text forms to expected strings and reads them back, then damages them to see
// that the damage is noticed. Most tests walk a table of cases, and where a line check is involved
// they cut the text or change a byte of it. The resume decision gets made-up stamps in place of a
// real output directory, so no test touches the file system.
FileStamp file(long long size, long long mtime)
{
    FileStamp f;
    f.size = size;
    f.mtime = mtime;
    return f;
}

TEST(BatchBooks, TheLineCheckIsFnv1a64)
{
    // The FNV-1a test values of its authors.
    EXPECT_EQ(hash_text(""), "cbf29ce484222325");
    // The empty text shows only the start value; one letter adds a single step, and six show that
    // the steps are chained in the right order.
    EXPECT_EQ(hash_text("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(hash_text("foobar"), "85944171f73967e8");
}

TEST(BatchBooks, RecordsAreOneCheckedLineOfAtMostTheirSlot)
{
    Record r;
    r.k = 3;
    r.status = "warning";
    // The tab in the name and the newline in the message must come out escaped, or they would
    // break the record's fields and its one line.
    r.base = "a\tb.r1";
    r.message = "warning: short\nsecond line";
    r.committed = true;
    r.files[kListing] = file(7495, 100);
    r.files[kPeaks] = file(2174, 101);
    // The four files come last, in the order listing, log, peaks, specgram, as size:mtime, with
    // "-" for one that is absent. The check is taken over this text, without the tab that follows
    // it.
    const string body = "R\t3\twarning\ta\\tb.r1\twarning: short\\nsecond line\t1\t7495:100\t-\t2174:101\t-";
    EXPECT_EQ(record_text(r), body + "\t" + hash_text(body) + "\n");

    const struct {
        string slot;
        bool ok;
    } cases[] = {
        {record_text(r), true},
        {record_text(r) + string(200, '\0'), true},    // the rest of its slot
        {record_text(r).substr(0, 40), false},         // cut short: no newline
        {string(kRecord, '\0'), false},                // never written
        {body + "\t0000000000000000\n", false},        // a check that fails
        {"x" + record_text(r).substr(1), false},       // changed after it was checked
    };
    for (const auto& c : cases) {
        Record back;
        EXPECT_EQ(parse_record(c.slot, back), c.ok) << c.slot;
        // What a refused slot leaves in back is not looked at.
        if (c.ok) {
            EXPECT_EQ(back.k, 3);
            EXPECT_EQ(back.base, r.base);
            EXPECT_EQ(back.message, r.message);
            EXPECT_TRUE(back.committed);
            EXPECT_EQ(back.files[kListing], r.files[kListing]);
            EXPECT_FALSE(back.files[kLog].present());
            EXPECT_EQ(back.files[kPeaks], r.files[kPeaks]);
        }
    }
    // A message too long for the slot is cut, in steps of 64 bytes, to "...".
    r.message = string(3000, 'm');
    // The check has to be made after the message is cut; otherwise the record would not parse
    // below.
    const string cut = record_text(r);
    EXPECT_LE(cut.size(), kRecord);
    Record back;
    ASSERT_TRUE(parse_record(cut, back));
    EXPECT_EQ(back.message.substr(back.message.size() - 3), "...");
    // Cuts of 64 bytes keep the remainder: 3000 % 64 is 56, so the part before "..." must also
    // leave 56.
    EXPECT_EQ((back.message.size() - 3) % 64, 3000 % 64);
}

TEST(BatchBooks, StampsReadBackAndOthersAreRefused)
{
    Stamp s;
    s.quenlor = "q1.2";
    s.regular = true;
    s.size = 204800;
    s.sec = 1700000000;
    s.nsec = 5;
    s.specgram = true;
    // The nanoseconds are padded to nine digits, 5 becoming 000000005; unpadded, ".5" would read
    // as half a second.
    EXPECT_EQ(stamp_text(s), "q1.2:204800:1700000000.000000005:s");
    // Not regular by default: its size and time say nothing about its content, so the stamp has
    // "-" in their place.
    Stamp fifo;
    fifo.quenlor = "n0123";
    EXPECT_EQ(stamp_text(fifo), "n0123:-");
    // The refused rows each break one rule: too few digits, an unknown last field, no quenlor,
    // nothing at all.
    const struct {
        string text;
        bool ok, regular;
    } cases[] = {
        {"q1.2:204800:1700000000.000000005:s", true, true},
        {"q1.2:204800:1700000000.000000005:-", true, true},
        {"n0123:-", true, false},
        {"q1.2:204800:1700000000.5:s", false, false},  // nanoseconds as nine digits
        {"q1.2:204800:1700000000.000000005:x", false, false},
        {":-", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        Stamp back;
        EXPECT_EQ(parse_stamp(c.text, back), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(back.regular, c.regular) << c.text;
            // Written again it must give the same text, which shows that no field was lost on the
            // way.
            EXPECT_EQ(stamp_text(back), c.text);
        }
    }
}

TEST(BatchBooks, TheResumeDecision)
{
    Stamp now;
    now.quenlor = "q1";
    now.regular = true;
    now.size = 204800;
    now.sec = 1700000000;
    now.nsec = 7;
    // The next stamps differ from now in one field each, so a wrong decision points to the field
    // that caused it. touched is a single nanosecond later, which must be enough.
    Stamp with_sgram = now;
    with_sgram.specgram = true;
    Stamp touched = now;
    touched.nsec = 8;
    Stamp other_quenlor = now;
    other_quenlor.quenlor = "q2";
    Stamp fifo;
    fifo.quenlor = "q1";

    JournalEntry good{"analysed", "", stamp_text(now), true, {}};
    good.files[kListing] = file(7495, 10);
    good.files[kPeaks] = file(2174, 10);
    JournalEntry warned = good;
    warned.status = "warning";
    warned.files[kLog] = file(80, 10);
    JournalEntry failed = good;
    failed.status = "failed";
    JournalEntry sgram = good;
    sgram.stamp = stamp_text(with_sgram);
    sgram.files[kSpecgram] = file(90000, 10);
    // From a manifest only the presence of the files is known, not their sizes or times. That is
    // why peaks_changed is still skipped with this entry, while with good it means files_gone.
    JournalEntry migrated{"analysed", "", stamp_text(now), false, {}};
    migrated.files[kListing].size = 0;
    migrated.files[kPeaks].size = 0;

    // What OUTDIR holds: listing, log, peaks, specgram.
    struct Disk {
        FileStamp f[kOutputs];
    };
    // A FileStamp left at its defaults stands for a file that is not there.
    const FileStamp absent;
    const Disk as_written{{file(7495, 10), absent, file(2174, 10), absent}};
    const Disk with_log{{file(7495, 10), file(80, 10), file(2174, 10), absent}};
    const Disk peaks_gone{{file(7495, 10), absent, absent, absent}};
    const Disk peaks_changed{{file(7495, 10), absent, file(2174, 11), absent}};
    const Disk all{{file(7495, 10), absent, file(2174, 10), file(90000, 10)}};

    // The spectrogram counts in one direction only: an entry without one is "changed" once a
    // report is asked for, but an entry with one is still skipped when no report is wanted.
    const struct {
        const char* what;
        const JournalEntry* last;
        Stamp now;
        Disk disk;
        bool report;
        Resume want;
    } cases[] = {
        {"as it was", &good, now, as_written, false, Resume::skip},
        {"with its warning", &warned, now, with_log, false, Resume::skip},
        {"never run", nullptr, now, as_written, false, Resume::no_result},
        {"failed or timed out", &failed, now, as_written, false, Resume::not_analysed},
        {"the recording touched", &good, touched, as_written, false, Resume::changed},
        {"another quenlor", &good, other_quenlor, as_written, false, Resume::changed},
        {"a fifo", &good, fifo, as_written, false, Resume::not_regular},
        {"its peak file deleted", &good, now, peaks_gone, false, Resume::files_gone},
        {"its peak file replaced", &good, now, peaks_changed, false, Resume::files_gone},
        {"its log deleted", &warned, now, as_written, false, Resume::files_gone},
        {"no spectrogram for --report", &good, now, as_written, true, Resume::changed},
        {"with its spectrogram", &sgram, with_sgram, all, true, Resume::skip},
        {"its spectrogram deleted", &sgram, with_sgram, as_written, true, Resume::files_gone},
        {"a spectrogram, resumed without --report", &sgram, now, all, false, Resume::skip},
        {"from a manifest: present", &migrated, now, peaks_changed, false, Resume::skip},
        {"from a manifest: gone", &migrated, now, peaks_gone, false, Resume::files_gone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resume_decision(c.last, c.now, c.disk.f, c.report), c.want) << c.what;
}

TEST(BatchBooks, TheSummaryLine)
{
    // The counts are recordings, analysed, with warnings, failed and not run. Warnings are part of
    // the analysed: 202 is 200 + 2, and the 5 are among the 200. "not run" is left out when it is
    // 0, unless the batch was interrupted.
    const struct {
        Counts n;
        bool interrupted;
        string line;
    } cases[] = {
        {{202, 200, 5, 2, 0}, false, "202 recordings, 200 analysed, 5 with warnings, 2 failed\n"},
        {{1, 1, 0, 0, 0}, false, "1 recording, 1 analysed, 0 with warnings, 0 failed\n"},
        {{0, 0, 0, 0, 0}, false, "0 recordings, 0 analysed, 0 with warnings, 0 failed\n"},
        {{200, 37, 4, 0, 163}, true, "200 recordings, 37 analysed, 4 with warnings, 0 failed, interrupted, 163 not run\n"},
        {{6, 6, 0, 0, 0}, true, "6 recordings, 6 analysed, 0 with warnings, 0 failed, interrupted, 0 not run\n"},
        {{40, 30, 0, 0, 10}, false, "40 recordings, 30 analysed, 0 with warnings, 0 failed, 10 not run\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary_line(c.n, c.interrupted), c.line);
}

TEST(BatchBooks, TheJournalKeepsWhatItCanCheck)
{
    Journal j;
    JournalEntry e{"warning", "warning: short", "q1:-", true, {}};
    e.files[kListing] = file(10, 1);
    e.files[kLog] = file(5, 1);
    // A name with a tab in it shows that the key of an entry is escaped too.
    j.recordings["odd\tname.r1"] = e;
    j.files[kManifest] = file(300, 2);
    // Each kind of line the journal can hold here gets one entry, so that losing a kind shows up
    // below.
    j.pending.insert(kMatrix);
    j.report_tree = "0123456789abcdef";
    j.leftovers.insert(".report-new-x");
    const string text = journal_text(j);
    const string first = string(kJournalHead) + "\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    Journal back;
    ASSERT_TRUE(parse_journal(text, back));
    ASSERT_EQ(back.recordings.count("odd\tname.r1"), 1u);
    EXPECT_EQ(back.recordings["odd\tname.r1"].message, "warning: short");
    EXPECT_EQ(back.recordings["odd\tname.r1"].files[kLog], file(5, 1));
    EXPECT_EQ(back.files[kManifest], file(300, 2));
    EXPECT_EQ(back.pending.count(kMatrix), 1u);
    EXPECT_EQ(back.report_tree, "0123456789abcdef");
    EXPECT_EQ(back.leftovers.count(".report-new-x"), 1u);

    // A last line cut short, and a line spoilt in the middle, are skipped;
    // the rest stands.
    Journal torn;
    // Five bytes less spoil only the last line, the leftover's; the recording before it must
    // survive.
    ASSERT_TRUE(parse_journal(text.substr(0, text.size() - 5), torn));
    EXPECT_EQ(torn.recordings.size(), 1u);
    EXPECT_EQ(torn.leftovers.size(), 0u);
    string spoilt = text;
    // Three bytes past the heading lies in the recording's line, so that entry goes and the
    // manifest's file remains.
    spoilt[first.size() + 3] = '#';
    Journal rest;
    ASSERT_TRUE(parse_journal(spoilt, rest));
    EXPECT_EQ(rest.recordings.size(), 0u);
    EXPECT_EQ(rest.files.size(), 1u);
    // Without the heading the text is not a journal at all, which is a failure and not an empty
    // result.
    EXPECT_FALSE(parse_journal("notes\n", rest));
}

TEST(BatchBooks, APlanAndJobLinesHoldAnyName)
{
    PlanEntry e{"dir/new\nline\t\\.r1", "new\nline\t\\.r1", "/d/./new\nline\t\\.r1", "q:-", 4, 2};
    const string line = plan_line(e);
    // A newline and a tab become a backslash and a letter, and a backslash is doubled, so a name
    // like this one still takes a single line.
    EXPECT_EQ(line, "dir/new\\nline\\t\\\\.r1\tnew\\nline\\t\\\\.r1\t/d/./new\\nline\\t\\\\.r1\tq:-\t4\t2\n");
    PlanEntry back;
    // The parser is given the line without its newline, as load_plan hands it over after
    // splitting.
    ASSERT_TRUE(parse_plan_line(line.substr(0, line.size() - 1), back));
    EXPECT_EQ(back.name, e.name);
    EXPECT_EQ(back.path, e.path);
    EXPECT_EQ(back.job, 4);
    EXPECT_EQ(back.slot, 2);
    // A name that begins with a dash must be kept as it is.
    JobEntry j{7, "-x.r1", "/d/./-x.r1"};
    JobEntry jb;
    ASSERT_TRUE(parse_job_line(job_line(j).substr(0, job_line(j).size() - 1), jb));
    EXPECT_EQ(jb.k, 7);
    EXPECT_EQ(jb.base, "-x.r1");
    // Different numbers in each place, so that two fields swapped by the writer or the reader
    // would show.
    JobIndex ix{12, 340, 4096, 5};
    const string il = index_line(ix);
    EXPECT_EQ(il.size(), kIndexLine);
    JobIndex ib;
    ASSERT_TRUE(parse_index_line(il, ib));
    EXPECT_EQ(ib.text_at, 12);
    EXPECT_EQ(ib.records_at, 4096);
    EXPECT_EQ(ib.count, 5);
}

TEST(BatchBooks, FramesComeWholeOrNotAtAll)
{
    Frame f;
    f.job = 2;
    f.slot = 1;
    f.k = 9;
    f.status = "analysed";
    f.base = "a b\n.r1";
    f.has[kListing] = true;
    // The length is given because the text holds a zero byte: 5 + 1 + 3 + 1 + 5 = 15. Without it
    // the string would end after "bytes".
    f.data[kListing] = string("bytes\0and\nlines", 15);
    f.has[kPeaks] = true;
    f.data[kPeaks] = "0.000000 1.000000\n";
    // Two frames in a row show that the reader finds where the first ends.
    const string text = frame_text(f) + frame_text(f);
    // Whole, in pieces of every size, and cut short.
    for (size_t piece : {text.size(), size_t(1), size_t(7), size_t(100)}) {
        std::string buf;
        std::vector<Frame> got;
        for (size_t at = 0; at < text.size(); at += piece) {
            buf += text.substr(at, piece);
            // A frame that has only come in part is not an error: take_frames returns true and
            // leaves the bytes in buf until the rest arrives.
            ASSERT_TRUE(take_frames(buf, got)) << piece;
        }
        ASSERT_EQ(got.size(), 2u) << piece;
        // Nothing may be left over, or the next frame would begin in the wrong place.
        EXPECT_TRUE(buf.empty());
        EXPECT_EQ(got[1].base, f.base);
        EXPECT_EQ(got[1].data[kListing], f.data[kListing]);
        EXPECT_FALSE(got[1].has[kLog]);
        EXPECT_EQ(got[1].data[kPeaks], f.data[kPeaks]);
    }
    // Three bytes short, so the first frame is delivered and the second must wait.
    std::string cut = text.substr(0, text.size() - 3);
    std::vector<Frame> got;
    ASSERT_TRUE(take_frames(cut, got));
    EXPECT_EQ(got.size(), 1u);
    std::string spoilt = frame_text(f);
    // One flipped bit near the end keeps the length right, so only the content can give the damage
    // away.
    spoilt[spoilt.size() - 2] ^= 1;
    got.clear();
    EXPECT_FALSE(take_frames(spoilt, got));
    EXPECT_TRUE(got.empty());
    // Text from another program on the same stream is refused; it must not be taken for the
    // beginning of a frame and waited on.
    std::string noise = "Warning: something else\n";
    EXPECT_FALSE(take_frames(noise, got));
}

}  // namespace
