// How a job puts one recording in place (settle) against the finish step,
// which reads the records under an exclusive lock of the record file and
// unlinks it once the journal holds them: while the record file is the
// batch's, the files are committed and their record written; once it is
// unlinked, nothing is; and a commit waits while the finish step reads.
// The same against the next batch, which reads the records of a batch that
// was killed: a job of that batch that still runs commits nothing once they
// are read, and a record whose files a later batch has written since does
// not replace that batch's word in the journal.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "analyse.h"
#include "books.h"
#include "files.h"
#include "outdir.h"
#include "stage.h"

namespace {

using std::string;
using namespace qb;

const string kListingText = "listing of a.r1\n";
const string kPeaksText = "1 2 3\n";

// A staging directory's record file of one slot, an OUTDIR, and the
// scratch files of one result (listing and peak file, no log).
struct StagedResult {
    string dir, out, done_path;
    Settings s;
    Result res;
    int done = -1;

    StagedResult()
    {
        char tmpl[] = "/tmp/qb-settle.XXXXXX";
        dir = mkdtemp(tmpl);
        out = dir + "/out";
        done_path = dir + "/done";
        mkdirs(out);
        s.outdir = out;
        s.shown_out = "out";
        write_atomic(dir + "/listing", kListingText);
        write_atomic(dir + "/peaks", kPeaksText);
        res.status = "analysed";
        res.keep = true;
        res.have[kListing] = res.have[kPeaks] = true;
        res.file[kListing] = dir + "/listing";
        res.file[kPeaks] = dir + "/peaks";
        write_atomic(done_path, string(kRecord, '\0'));
        done = open(done_path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~StagedResult()
    {
        close(done);
        remove_tree(dir);
    }
    // The record in the slot, as the finish step reads it.
    bool record(Record& r) const
    {
        string slot;
        return read_file(done_path, slot) && parse_record(slot, r);
    }
};

TEST(BatchSettle, WhileTheRecordFileIsTheBatchsTheFilesAndTheirRecordAreWritten)
{
    StagedResult t;
    Record r = record_of(0, "a.r1", t.res);
    ASSERT_EQ(settle(t.s, t.done, 0, t.res, r), Settled::written);
    string text;
    ASSERT_TRUE(read_file(t.out + "/a.r1.listing", text));
    EXPECT_EQ(text, kListingText);
    ASSERT_TRUE(read_file(t.out + "/a.r1.peaks", text));
    EXPECT_EQ(text, kPeaksText);
    Record back;
    ASSERT_TRUE(t.record(back));
    EXPECT_TRUE(back.committed);
    EXPECT_FALSE(back.pending);
    EXPECT_EQ(back.files[kListing].size, static_cast<long long>(kListingText.size()));
    EXPECT_EQ(back.files[kPeaks].size, static_cast<long long>(kPeaksText.size()));
    EXPECT_FALSE(back.files[kLog].present());
}

TEST(BatchSettle, OnceTheRecordFileIsUnlinkedNothingIsCommitted)
{
    StagedResult t;
    // An earlier result stands in OUTDIR: the closed batch leaves it be.
    write_atomic(t.out + "/a.r1.listing", "earlier\n");
    string slot_before;
    ASSERT_TRUE(read_file(t.done_path, slot_before));
    ASSERT_EQ(unlink(t.done_path.c_str()), 0);
    Record r = record_of(0, "a.r1", t.res);
    EXPECT_EQ(settle(t.s, t.done, 0, t.res, r), Settled::closed);
    string text;
    ASSERT_TRUE(read_file(t.out + "/a.r1.listing", text));
    EXPECT_EQ(text, "earlier\n");
    EXPECT_FALSE(exists(t.out + "/a.r1.peaks"));
    EXPECT_TRUE(exists(t.res.file[kListing]));
    EXPECT_TRUE(exists(t.res.file[kPeaks]));
    // Nor is a record written into the unlinked file.
    const int fd = open(("/proc/self/fd/" + std::to_string(t.done)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    string after;
    read_fd(fd, after);
    close(fd);
    EXPECT_EQ(after, slot_before);
}

TEST(BatchSettle, ACommitWaitsWhileTheRecordsAreReadAndThenFindsThemClosed)
{
    StagedResult t;
    // The finish step's hold of the record file.
    const int reader = open(t.done_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(reader, LOCK_EX), 0);
    Record r = record_of(0, "a.r1", t.res);
    auto job = std::async(std::launch::async, [&]() { return settle(t.s, t.done, 0, t.res, r); });
    // Still waiting a while later (a bound that a slow machine can only
    // make easier to meet).
    EXPECT_EQ(job.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(exists(t.out + "/a.r1.listing"));
    // The records read and held by the journal: unlinked, then let go.
    ASSERT_EQ(unlink(t.done_path.c_str()), 0);
    flock(reader, LOCK_UN);
    close(reader);
    EXPECT_EQ(job.get(), Settled::closed);
    EXPECT_FALSE(exists(t.out + "/a.r1.listing"));
}

// A staging directory of a batch that was killed, in OUTDIR, with one job
// of one recording, a.r1, whose record says it committed the listing it
// left in OUTDIR (4 bytes); its owner (no such process) is gone.
struct KilledBatch {
    string dir, out, stage;
    FileStamp committed;
    KilledBatch()
    {
        char tmpl[] = "/tmp/qb-killed.XXXXXX";
        dir = mkdtemp(tmpl);
        out = dir + "/out";
        stage = out + "/.quenlor-batch.999999999.x";
        mkdirs(stage);
        write_atomic(stage + "/owner", host_name() + " 999999999 1\n");
        PlanEntry e;
        e.name = e.base = "a.r1";
        e.path = "/r/./a.r1";
        e.stamp = "q:-";
        e.job = 1;
        write_atomic(stage + "/plan", plan_line(e));
        JobIndex ix;
        ix.count = 1;
        write_atomic(stage + "/jobs.index", index_line(ix));
        write_atomic(out + "/a.r1.listing", "old\n");
        committed = file_stamp(out + "/a.r1.listing");
        Record r;
        r.k = 0;
        r.status = "analysed";
        r.base = "a.r1";
        r.committed = true;
        r.files[kListing] = committed;
        string slot = record_text(r);
        slot.resize(kRecord, '\0');
        write_atomic(stage + "/done", slot);
    }
    ~KilledBatch() { remove_tree(dir); }
};

TEST(BatchSettle, AKilledBatchsRecordIsReadUnlessALaterBatchHasWrittenItsFiles)
{
    // Nothing known of a.r1: the record is read.
    {
        KilledBatch k;
        Journal j;
        EXPECT_EQ(read_stage_records(k.stage, j), 1u);
        EXPECT_EQ(j.recordings["a.r1"].status, "analysed");
        EXPECT_EQ(j.recordings["a.r1"].files[kListing], k.committed);
    }
    // A later batch wrote the listing again (9 bytes), and the journal
    // holds it as it is now: its word stands.
    {
        KilledBatch k;
        write_atomic(k.out + "/a.r1.listing", "9 bytes.\n");
        Journal j;
        JournalEntry& e = j.recordings["a.r1"];
        e.status = "warning";
        e.files[kListing] = file_stamp(k.out + "/a.r1.listing");
        EXPECT_EQ(read_stage_records(k.stage, j), 0u);
        EXPECT_EQ(j.recordings["a.r1"].status, "warning");
        EXPECT_EQ(j.recordings["a.r1"].files[kListing].size, 9);
    }
    // The journal holds an earlier listing (7 bytes), not the one on disk:
    // the record is read.
    {
        KilledBatch k;
        Journal j;
        JournalEntry& e = j.recordings["a.r1"];
        e.status = "warning";
        e.files[kListing].size = 7;
        EXPECT_EQ(read_stage_records(k.stage, j), 1u);
        EXPECT_EQ(j.recordings["a.r1"].status, "analysed");
        EXPECT_EQ(j.recordings["a.r1"].files[kListing], k.committed);
    }
}

TEST(BatchSettle, AJobOfAKilledBatchCommitsNothingOnceTheNextBatchHasReadItsRecords)
{
    KilledBatch k;
    OutdirState st;
    ASSERT_EQ(load_outdir(k.out, "out", 1, st), "");
    ASSERT_EQ(st.stale.size(), 1u);
    ASSERT_EQ(st.held.size(), 1u);
    // The job's commit waits while the records are held...
    StagedResult t;
    const int done = open((k.stage + "/done").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(done, 0);
    t.s.outdir = k.out;
    Record r = record_of(0, "a.r1", t.res);
    auto job = std::async(std::launch::async, [&]() { return settle(t.s, done, 0, t.res, r); });
    EXPECT_EQ(job.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // ... and finds them closed once the journal holds them.
    close_stale_records(st);
    EXPECT_EQ(job.get(), Settled::closed);
    string text;
    ASSERT_TRUE(read_file(k.out + "/a.r1.listing", text));
    EXPECT_EQ(text, "old\n");
    EXPECT_FALSE(exists(k.stage + "/done"));
    close(done);
}

}  // namespace
