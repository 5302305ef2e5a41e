// quenlor-batch-worker: one recording's run and the commit of its files,
// which the local jobs, the jobs on other machines and the collector of
// what those send back share.
#ifndef QUENLOR_BATCH_ANALYSE_H
#define QUENLOR_BATCH_ANALYSE_H

#include <functional>
#include <string>
#include <vector>

#include "books.h"
#include "worker.h"

namespace qb {

// A job's scratch directory: run/ is quenlor's working directory (holding
// the link to the recording and, afterwards, its peak file); the outputs
// are caught in listing, log and specgram beside it.
struct Scratch {
    std::string dir, run;
    std::string capture[kOutputs];  // where each output is caught (the peak file: in run/)
    explicit Scratch(const std::string& dir);
    // Makes the directories; "" or why they cannot be made.
    std::string make() const;
};

struct Result {
    std::string status;   // analysed, warning, failed; notrun: a stop signal came
    std::string message;  // as the manifest holds it (unescaped)
    bool keep = false;    // the files are a result to put in place
    bool have[kOutputs] = {false, false, false, false};
    std::string file[kOutputs];  // the files of the result, in the scratch directory
};

// A failure with its message, no files kept.
Result failed_result(const std::string& message);

// Runs quenlor (and quenlor-specgram) for one recording: source is the path
// the link in run/ points to, base the name it is run under. A run that a
// signal from outside ended, that timed out, or whose output could not be
// written whole keeps nothing: the earlier files stand.
Result analyse(const Settings& s, const Scratch& w, const std::string& source, const std::string& base);

// Puts the files of a result in place in outdir, each by rename, so that
// outdir never holds half a file; files the new result lacks are removed,
// so that no file of an earlier run stands beside it. Fills r.files with
// what outdir then holds of the recording. Returns an error message or "".
std::string commit(const std::string& outdir, const std::string& shown_out, const std::string& base,
                   const Result& res, Record& r);

// The record of a result: committed into outdir (r.files set by commit) or
// not.
Record record_of(long k, const std::string& base, const Result& res);

// Puts a result in place and writes its record into the file done at
// offset at: first the record of the commit about to be made (pending),
// then the files, then the record of what outdir holds. All of it under a
// shared lock of done, and only while done is still the batch's record
// file: the finish step takes the lock exclusively to read the records and
// unlinks done once the journal holds them, so that a job that outlives its
// batch (its GNU parallel gone before it could stop it) commits nothing
// that no record vouches for. closed: the batch has read its records, and
// nothing was written; failed: a record cannot be written (errno set).
enum class Settled { written, closed, failed };
Settled settle(const Settings& s, int done, long long at, const Result& res, Record& r);

// Runs the recordings of one job in order in the scratch directory w (or,
// when scratch_error says why it could not be made, fails each with that),
// settling each into the records file done at its slot from records_at on;
// leaves out each whose skip is true (skip may be empty). Stops before a
// recording once go_on() says no, and at a stop signal, which drops the run
// in hand: that recording and those after it did not run.
struct JobRun {
    bool stopped = false;  // a stop signal or go_on ended it early
    std::string error;     // why a record could not be written; "" when all were
};
JobRun run_job(const Settings& s, const Scratch& w, const std::string& scratch_error, int done, long long records_at,
               const std::vector<JobEntry>& entries, const std::vector<bool>& skip, const std::function<bool()>& go_on);

}  // namespace qb

#endif
