// quenlor-batch-worker: the books of a batch through Slurm, kept in
// STAGE/slurm/ on the file system that every node sees (slurm.cpp has the
// commands that write them), and what Slurm says of the batch's jobs.
//   settings    the batch's settings, "KEY<TAB>VALUE" lines (VALUE escaped
//               as the manifest escapes it): the tasks and the final job
//               take them from here, not from their environment
//   jobs        "ARRAY FINAL": the two job ids, written once both are
//               submitted (and before the array is released)
//   queue/J     job J of the plan while no task has taken it; a task takes
//               it by renaming it to J.TASK (one rename within one
//               directory: exactly one task gets it)
//   tasks/K.R   the notes of run R of array task K (R > 0 after a requeue):
//               its start, each job it ran and how it ended
//   task-K.out  Slurm's output of task K (tasks.out for every task when
//               the path cannot carry a pattern)
//   final.*     the final job's output, and final.status once it has ended
#ifndef QUENLOR_BATCH_SLURM_BOOKS_H
#define QUENLOR_BATCH_SLURM_BOOKS_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qb {

extern const char* const kSlurmDir;  // "slurm"
bool is_slurm_stage(const std::string& stage);

using SlurmSettings = std::map<std::string, std::string>;
std::string settings_text(const SlurmSettings& s);
bool parse_settings(const std::string& text, SlurmSettings& s);

// The ids of the array and of the final job; false before both were
// submitted.
struct SlurmJobs {
    std::string array, final;
};
bool read_slurm_jobs(const std::string& stage, SlurmJobs& j);

// ---- the tasks' notes ----
struct NoteJob {
    long job = 0;
    std::string node;
    double start = 0, runtime = 0;
    int exitval = 0, signal = 0;
};
struct TaskRun {
    long task = -1, run = 0;
    std::string node, jobid;  // where it ran, and its own job id
    bool ended = false;       // it noted its end
    int end_signal = 0;       // the stop signal it ended at (0: its work was done)
    std::vector<NoteJob> jobs;
};
std::string note_start(const std::string& node, const std::string& jobid, double when);
std::string note_job(const NoteJob& j);
std::string note_end(int signal);
// Every run of every task that left notes, by task and run; a line cut
// short by a kill is left out.
std::vector<TaskRun> read_task_runs(const std::string& stage);

// Which task took each job of the queue (by job); jobs no task took go
// into untaken.
std::map<long, long> read_claims(const std::string& stage, std::set<long>& untaken);

// ---- what Slurm says ----
// Each job's and array element's state (squeue -r -t all: "12_3" -> "RUNNING"),
// those Slurm has forgotten left out, and, when reasons is given, Slurm's
// reason for it ("JobLaunchFailure", "None" ...). False, with why, when
// squeue cannot tell (it is missing, or the controller does not answer).
bool squeue_states(const std::vector<std::string>& ids, std::map<std::string, std::string>& states,
                   std::string& why, std::map<std::string, std::string>* reasons = nullptr);
// A state of a job that has not ended (pending, held, running, requeued ...).
bool is_active_state(const std::string& state);

// ---- what the final job makes of them ----
// parallel's job log, from the jobs the notes list ("" when none ran).
std::string joblog_text(const std::vector<TaskRun>& runs, const std::string& array);
// A line for each task whose stop left recordings not run (short_jobs: the
// jobs with recordings without a record, and how many), for the jobs no
// task took, and for each task that Slurm requeued.
std::vector<std::string> slurm_faults(const std::string& stage, const std::map<long, long>& short_jobs);

}  // namespace qb

#endif
