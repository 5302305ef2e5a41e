// quenlor-batch-worker: what OUTDIR holds and whose it is. The journal
// (OUTDIR/journal) lists every file the batch has written there; a batch
// killed before it could update it left its records in its staging
// directory, which the next batch reads before removing it. A file the
// batch would replace or remove is the batch's only when the journal lists
// it as it is now (the report's, which it writes again on every run, by
// their names).
#ifndef QUENLOR_BATCH_OUTDIR_H
#define QUENLOR_BATCH_OUTDIR_H

#include <string>
#include <vector>

#include "books.h"

namespace qb {

struct OutdirState {
    Journal journal;
    bool has_journal = false;  // OUTDIR/journal is one
    bool migrated = false;     // no journal: taken from a manifest of a batch that kept none
    std::vector<std::string> stale;  // staging directories of batches that are gone
    std::vector<std::string> notes;  // what the batch says of them (batches through Slurm)
    // Their record files, open and locked from the reading of their records
    // until close_stale_records: a job of theirs that still runs (one that
    // outlived its batch) waits, and then finds them closed.
    std::vector<int> held;
};

// Reads OUTDIR's journal (or its manifest), and the records of staging
// directories whose batch is gone (owner self counts as gone: a batch
// prepares once). A batch through Slurm is gone once Slurm says that
// neither of its jobs is pending or running (wherever it was submitted
// from); while squeue cannot tell, it is not. Returns "" or why OUTDIR
// cannot be used (among them: a batch through Slurm whose jobs have not
// ended).
std::string load_outdir(const std::string& absout, const std::string& shown_out, long self, OutdirState& st);

// Why the file OUTDIR/name (a recording's output or one of the batch's
// own) is not the batch's, or "" when it is the batch's or absent.
std::string foreign_reason(const OutdirState& st, const std::string& absout, const std::string& name);
// The same for a recording's output: OUTDIR/base + kSuffix[k].
std::string foreign_output(const OutdirState& st, const std::string& absout, const std::string& base, int k);
// The same for the report's files: index.html (listed in the journal),
// report/ (holding the names the report left there) and .report-*.
std::vector<std::string> foreign_report_files(const OutdirState& st, const std::string& absout);

// Reads the records of the jobs of the staging directory stage into the
// journal (for the recordings of its plan), but where the journal already
// holds a recording's files as they are now; returns how many it read.
size_t read_stage_records(const std::string& stage, Journal& j);

// Once the journal holds the stale stages' records: unlinks their record
// files and lets them go, so that no job of theirs commits anything more.
void close_stale_records(OutdirState& st);

// Rewrites OUTDIR/journal; false (errno set) when it cannot be written.
bool save_journal(const std::string& absout, const Journal& j);

}  // namespace qb

#endif
