// quenlor-batch-worker run and remote: the recordings of one job.
//   run JOB     on this machine, or on one that sees the same paths: each
//               recording is committed into OUTDIR as it ends and its record
//               written in STAGE/done/JOB;
//   remote JOB  on another machine, in the working directory that GNU
//               parallel made and sent STAGE/in/JOB to: each recording's
//               files go back as a frame on standard output, which the
//               batch's collector commits; the working directory is removed
//               at the end. (A job that parallel runs on this machine, ":"
//               among the hosts, works as a local job.)
// Across machines parallel starts more jobs on each than it runs quenlor at
// once (-j, or its processors), so that a job's recordings arrive while the
// ones before run: each job holds one of the machine's slots for its batch
// while it runs its recordings.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "analyse.h"
#include "batch_text.h"
#include "books.h"
#include "child.h"
#include "files.h"
#include "stage.h"
#include "worker.h"

namespace qb {

namespace {

std::vector<JobEntry> read_list(const std::string& path)
{
    std::string text;
    if (!read_file(path, text))
        die("cannot read " + shown(path) + ": " + errtext(errno));
    std::vector<JobEntry> entries;
    for (const auto& line : split(text, '\n')) {
        JobEntry e;
        if (line.empty())
            continue;
        if (!parse_job_line(line, e))
            die("not a job of quenlor-batch: " + shown(path));
        entries.push_back(e);
    }
    return entries;
}

// A job number as parallel passes it.
std::string job_arg(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].empty() || args[0].find_first_not_of("0123456789") != std::string::npos)
        die("run: needs one job number");
    return args[0];
}

// Whether process pid (0: none named) still runs: neither gone nor a
// zombie, as parallel is once killed until it is reaped.
bool process_runs(long pid)
{
    if (pid <= 0)
        return true;
    std::string text;
    if (!read_file("/proc/" + std::to_string(pid) + "/stat", text))
        return !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    const size_t close_paren = text.rfind(')');
    return close_paren == std::string::npos || close_paren + 2 >= text.size() || text[close_paren + 2] != 'Z';
}

std::string scratch_name() { return "j" + host_name() + "." + std::to_string(getpid()); }

// How many of the batch's jobs run their recordings at once here: from
// QB_SLOTS_MAP ("N<TAB>host" lines, the host as parallel names it in
// PARALLEL_SSHLOGIN), else the processors.
long slots_here()
{
    const std::string login = env("PARALLEL_SSHLOGIN");
    for (const auto& line : split(env("QB_SLOTS_MAP"), '\n')) {
        const auto f = split(line, '\t');
        if (f.size() == 2 && unesc_field(f[1]) == login && std::atol(f[0].c_str()) > 0)
            return std::atol(f[0].c_str());
    }
    return processors();
}

// Takes one of this machine's slots for the batch QB_BATCH, waiting while
// all are taken: a slot is the abstract name of a Unix socket, which the
// system frees however the job ends, and which leaves nothing on disk. The
// name holds the host as parallel names it, so that two hosts of the list
// that are one machine (this one and an ssh to it) keep slots of their own.
// Returns the socket (-1 without QB_BATCH, or when a stop signal came).
int hold_slot()
{
    const std::string batch = env("QB_BATCH");
    if (batch.empty())
        return -1;
    const long slots = slots_here();
    const std::string host = hash_text(env("PARALLEL_SSHLOGIN"));
    for (;;) {
        for (long i = 0; i < slots; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            sockaddr_un a;
            std::memset(&a, 0, sizeof a);
            a.sun_family = AF_UNIX;
            const std::string name = "quenlor-batch." + batch + "." + host + "." + std::to_string(i);
            const size_t len = std::min(name.size(), sizeof a.sun_path - 1);
            std::memcpy(a.sun_path + 1, name.data(), len);
            if (bind(fd, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len)) == 0)
                return fd;
            close(fd);
        }
        if (stop_signal())
            return -1;
        usleep(10000);
    }
}

}  // namespace

int cmd_run(const std::vector<std::string>& args)
{
    const std::string job = job_arg(args);
    const Settings s = settings_from_env();
    if (s.outdir.empty() || s.stage.empty())
        die("run: QB_OUTDIR and QB_STAGE must be set");
    catch_signals(false);
    // A job ends at the recording it is on when parallel has gone (killed):
    // the rest did not run. (The parent is taken first: one that is gone by
    // the time the death signal is asked for sends none.)
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A job that parallel started the moment it was stopped may find it gone
    // before it could ask for that signal: its batch is over, and it runs
    // nothing. (Only on parallel's own machine.)
    const std::string login = env("PARALLEL_SSHLOGIN");
    if ((login.empty() || login == ":") && !process_runs(std::atol(env("PARALLEL_PID", "0").c_str())))
        return 128 + SIGTERM;
    // Held while the job runs: quenlor-batch waits for every holder to be
    // gone before it writes the manifest and removes the staging directory.
    const int lock = open((s.stage + "/owner").c_str(), O_RDONLY | O_CLOEXEC);
    if (lock >= 0)
        flock(lock, LOCK_SH);
    JobIndex ix;
    std::vector<JobEntry> entries;
    const std::string why = read_job(s.stage, std::atol(job.c_str()), ix, entries);
    if (!why.empty())
        die(why);
    const std::string done_path = s.stage + "/done";
    const int done = open(done_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (done < 0)
        die("cannot write " + shown(done_path) + ": " + errtext(errno));
    const Scratch w(s.stage + "/" + scratch_name());
    const std::string scratch_error = w.make();
    const int slot = hold_slot();
    int rc = 0;
    const JobRun jr = run_job(s, w, scratch_error, done, ix.records_at, entries, {},
                              [parent]() { return getppid() == parent; });
    if (!jr.error.empty()) {
        say("cannot write " + shown(done_path) + ": " + jr.error);
        rc = 1;
    }
    close(done);
    if (slot >= 0)
        close(slot);
    remove_tree(w.dir);
    if (stop_signal())
        return 128 + stop_signal();
    return rc;
}

int cmd_remote(const std::vector<std::string>& args)
{
    const std::string job = job_arg(args);
    if (env("PARALLEL_SSHLOGIN") == ":")
        return cmd_run(args);
    Settings s = settings_from_env();
    catch_signals(false);
    signal(SIGPIPE, SIG_IGN);
    const std::string here = cwd();
    if (here.empty())
        die("cannot find the working directory: " + errtext(errno));
    const std::string in = here + "/in/" + job;
    const auto entries = read_list(in + "/list");
    const Scratch w(here + "/" + scratch_name());
    const std::string scratch_error = w.make();
    const int slot = hold_slot();
    int rc = 0;
    for (size_t i = 0; i < entries.size() && !stop_signal(); ++i) {
        const JobEntry& e = entries[i];
        const Result res = scratch_error.empty() ? analyse(s, w, in + "/r/" + e.base, e.base)
                                                 : failed_result(scratch_error);
        if (res.status == "notrun" || stop_signal())
            break;
        Frame f;
        f.job = std::atol(job.c_str());
        f.slot = static_cast<long>(i);
        f.k = e.k;
        f.status = res.status;
        f.base = e.base;
        f.message = res.message;
        // A result that is not kept goes back without files: the earlier
        // ones stand.
        for (int k = 0; k < kOutputs && res.keep; ++k)
            if (res.have[k] && read_file(res.file[k], f.data[k]))
                f.has[k] = true;
        if (!write_all(1, frame_text(f))) {
            rc = 1;  // the batch has gone
            break;
        }
    }
    // Nothing of the job is left here: its recordings, its scratch, and the
    // working directory parallel made for it (when empty).
    if (slot >= 0)
        close(slot);
    remove_tree(w.dir);
    remove_tree(in);
    rmdir((here + "/in").c_str());
    rmdir(here.c_str());
    if (stop_signal())
        return 128 + stop_signal();
    return rc;
}

}  // namespace qb
