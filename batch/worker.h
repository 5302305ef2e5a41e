// quenlor-batch-worker: what its commands share: the program name for
// messages, the settings quenlor-batch passes in the environment (QB_*),
// and the commands themselves, each in a file of its own:
//   prepare.cpp  prepare  checks the names and OUTDIR, writes the plan
//   run.cpp      run      (a job of this machine, or of one that sees the
//                         same paths) runs quenlor for each recording of the
//                         job and commits its files into OUTDIR
//                remote   (a job on another machine) the same, sending the
//                         files back on standard output
//   drive.cpp    drive    runs GNU parallel and commits what comes back
//                probe, hosts  which machines of -S can take jobs
//   finish.cpp   finish   the manifest, the journal, r.csv and the summary
//                noted    records what quenlor-report wrote
//   slurm.cpp    slurm-settings, slurm-task, slurm-final, slurm-wait: a batch
//                as a Slurm job array and a final job after it
#ifndef QUENLOR_BATCH_WORKER_H
#define QUENLOR_BATCH_WORKER_H

#include <string>
#include <vector>

namespace qb {

// The name messages begin with (QB_PROG, as quenlor-batch was called).
extern std::string prog;

// Prints "PROG: line" on standard error.
void say(const std::string& line);
[[noreturn]] void die(const std::string& line);

std::string env(const char* name, const char* fallback = "");

// The processors this process may run on, at least 1.
long processors();

// What a job needs to know, from the environment.
struct Settings {
    std::string quenlor;    // QB_QUENLOR
    std::string specgram;   // QB_SPECGRAM; empty: no spectrograms
    double timeout = 0;     // QB_TIMEOUT
    std::string stage;      // QB_STAGE
    std::string outdir;     // QB_OUTDIR, absolute
    std::string shown_out;  // QB_OUTDIR_SHOWN, as the user named it
};
Settings settings_from_env();

int cmd_prepare(const std::vector<std::string>& args);
int cmd_run(const std::vector<std::string>& args);
int cmd_remote(const std::vector<std::string>& args);
int cmd_drive(const std::vector<std::string>& args);
int cmd_probe(const std::vector<std::string>& args);
int cmd_install(const std::vector<std::string>& args);
int cmd_hosts(const std::vector<std::string>& args);
int cmd_finish(const std::vector<std::string>& args);
int cmd_noted(const std::vector<std::string>& args);
int cmd_slurm_settings(const std::vector<std::string>& args);
int cmd_slurm_task(const std::vector<std::string>& args);
int cmd_slurm_final(const std::vector<std::string>& args);
int cmd_slurm_wait(const std::vector<std::string>& args);

}  // namespace qb

#endif
