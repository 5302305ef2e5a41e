// quenlor-batch-worker: r.csv, tolvar's r for every pair of the batch's peak
// files, computed in this process with tolvar's own routines on every
// processor it may run on (or, when a tolvar program is named, by running
// it for each pair).
#ifndef QUENLOR_BATCH_MATRIX_H
#define QUENLOR_BATCH_MATRIX_H

#include <string>
#include <vector>

namespace qb {

struct MatrixOutcome {
    bool stopped = false;               // a stop signal ended it: nothing was written
    size_t missing = 0;                 // cells without an r (tolvar failed)
    std::vector<std::string> messages;  // tolvar's messages, each once
    std::string write_error;            // "cannot write ...", or ""
};

// Writes dir/r.csv (by rename) for the peak files dir/BASE.peaks: the
// base names as header row and first column, in the order given; in cell
// (i, j) the r of "tolvar BASE_min(i,j).peaks BASE_max(i,j).peaks" as it
// prints it, NaN for nan and -nan, nothing where tolvar fails. tolvar ""
// computes in this process.
MatrixOutcome write_matrix(const std::vector<std::string>& bases, const std::string& dir,
                           const std::string& shown_dir, const std::string& tolvar);

}  // namespace qb

#endif
