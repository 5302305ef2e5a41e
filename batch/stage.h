// quenlor-batch-worker: the staging directory's books. STAGE/plan holds a
// line per recording; STAGE/jobs the entries of every job, one after
// another; STAGE/jobs.index a line of kIndexLine bytes per job (where its
// entries and its records are); STAGE/done the records, reserved whole
// before anything runs, each job's in a region of its own (on a page of its
// own when machines share the file system, so that no two machines ever
// write into the same page).
#ifndef QUENLOR_BATCH_STAGE_H
#define QUENLOR_BATCH_STAGE_H

#include <map>
#include <string>
#include <vector>

#include "books.h"

namespace qb {

constexpr size_t kIndexLine = 64;
// STAGE/interrupted: quenlor-batch's note that a stop signal came, for a
// step that starts as it comes, before it can catch one.
constexpr const char* kStopNote = "interrupted";
// STAGE/read: the finish step's note that the journal holds the records
// it kept in STAGE/done (--keep-records).
constexpr const char* kRecordsRead = "read";

struct JobIndex {
    long long text_at = 0, text_len = 0;  // its entries in STAGE/jobs
    long long records_at = 0;             // its first record in STAGE/done
    long count = 0;                       // its entries
};
std::string index_line(const JobIndex& ix);
bool parse_index_line(const std::string& line, JobIndex& ix);

// The plan; false when it is missing or not a plan.
bool load_plan(const std::string& stage, std::vector<PlanEntry>& plan);

// Job job (1, 2, ...): its index line and entries; "" or why not.
std::string read_job(const std::string& stage, long job, JobIndex& ix, std::vector<JobEntry>& entries);

// Which of a job's recordings have a record of a commit made whole (a
// second run of the job leaves them out), by their slot.
std::vector<bool> committed_slots(const std::string& stage, const JobIndex& ix);

// Takes the lock of a staging directory's record file (STAGE/done, open at
// fd) exclusively, to read its records: a job holds it shared only while it
// puts one recording in place (settle). Past 10 s (a job on another machine
// whose file system does not answer) it gives up: the records are read as
// they are.
void lock_records(int fd);

// The record of each recording of the plan that has one (checked against
// the plan: its name, job and place), by its place in the plan.
std::map<size_t, Record> read_records(const std::string& stage, const std::vector<PlanEntry>& plan);

}  // namespace qb

#endif
