// How a job puts one recording in place (settle) against the finish step,
// which reads the records under an exclusive lock of the record file and
// unlinks it once the journal holds them: while the record file is the
// batch's, the files are committed and their record written; once it is
// unlinked, nothing is; and a commit waits while the finish step reads.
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

}  // namespace
