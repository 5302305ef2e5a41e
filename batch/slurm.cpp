// quenlor-batch-worker for a batch through Slurm (quenlor-batch --slurm): an
// array of tasks and a final job after them (afterany), over a file system
// that every node sees at the same paths. Their books are in STAGE/slurm/
// (slurm_books.h).
//   slurm-settings   (here, before anything is submitted) writes the
//                    settings the tasks and the final job read
//   slurm-task STAGE an array task: takes jobs from the queue, each by one
//                    rename, and runs their recordings as a local job does,
//                    each committed into OUTDIR by rename as it ends; at a
//                    stop signal (scancel, the time limit, a requeue: Slurm
//                    sends SIGTERM first) it drops the recording in hand
//                    and ends. A later run of the same task (requeued)
//                    first runs what its earlier runs took and did not
//                    commit.
//   slurm-final STAGE the final job: the books (finish), the report, the
//                    summary; with --wait its output stays for quenlor-batch
//                    to show, else it goes to quenlor-batch-JOBID.out in
//                    the directory the batch was submitted from, and the
//                    staging directory is removed.
//   slurm-wait STAGE (here, for --wait) follows the jobs, with the tasks
//                    done of all on a terminal, until the final job has
//                    ended; at a stop signal (or at once, with --cancel) it
//                    cancels both jobs and waits for them to end. Exits 0
//                    when the final job finished its work, 2 when it ended
//                    without (its books are then to be made here), 4 once
//                    the jobs it cancelled have ended, and 3 when Slurm
//                    stopped answering after that.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "analyse.h"
#include "batch_text.h"
#include "books.h"
#include "child.h"
#include "files.h"
#include "slurm_books.h"
#include "stage.h"
#include "worker.h"

namespace qb {

namespace {

// The settings that travel as the environment of a local job.
const std::pair<const char*, const char*> kFromEnv[] = {
    {"prog", "QB_PROG"},       {"worker", "QB_WORKER"},        {"quenlor", "QB_QUENLOR"},
    {"specgram", "QB_SPECGRAM"}, {"timeout", "QB_TIMEOUT"},    {"outdir", "QB_OUTDIR"},
    {"shown_out", "QB_OUTDIR_SHOWN"}, {"path", "PATH"},
};

double wall()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string stage_arg(const std::vector<std::string>& args, const char* cmd)
{
    if (args.size() != 1 || args[0].empty() || args[0][0] != '/')
        die(std::string(cmd) + ": needs the staging directory's absolute path");
    return args[0];
}

std::string in_slurm(const std::string& stage, const std::string& name)
{
    return stage + "/" + kSlurmDir + "/" + name;
}

// The batch's settings, put in this process's environment as a local job
// has them, and the program name of the messages.
SlurmSettings load_settings(const std::string& stage)
{
    std::string text;
    SlurmSettings st;
    if (!read_file(in_slurm(stage, "settings"), text) || !parse_settings(text, st))
        die("cannot read the settings of the batch in " + shown(stage) + ": " +
            (errno ? errtext(errno) : std::string("not the settings of quenlor-batch")));
    for (const auto& [key, name] : kFromEnv) {
        const auto v = st.find(key);
        if (v != st.end())
            setenv(name, v->second.c_str(), 1);
    }
    setenv("QB_STAGE", stage.c_str(), 1);
    prog = env("QB_PROG", "quenlor-batch");
    return st;
}

std::string setting(const SlurmSettings& st, const char* key)
{
    const auto v = st.find(key);
    return v == st.end() ? "" : v->second;
}

long whole(const std::string& s, long fallback)
{
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    return std::atol(s.c_str());
}

long plan_jobs(const std::string& stage)
{
    struct stat st;
    if (stat((stage + "/jobs.index").c_str(), &st) != 0)
        return 0;
    return static_cast<long>(st.st_size / static_cast<off_t>(kIndexLine));
}

bool quiet_run(const std::vector<std::string>& argv)
{
    Child c;
    c.argv = argv;
    c.timeout = 120;
    c.stop_with = 0;
    const Outcome o = run_child(c);
    return o.kind == Outcome::exited && o.code == 0;
}

// With --wait nothing is written outside OUTDIR. Otherwise the final
// job's output goes to quenlor-batch-JOBID.out where the batch was
// submitted, written beside it and linked into place, so that no file
// there is replaced; false (errno saying why) when it cannot be written.
bool publish_summary(const std::string& dir, const std::string& text)
{
    const std::string id = env("SLURM_JOB_ID", "0");
    std::string tmpl = dir + "/.quenlor-batch-" + id + ".out.XXXXXX";
    std::vector<char> t(tmpl.begin(), tmpl.end());
    t.push_back('\0');
    const int fd = mkstemp(t.data());
    if (fd < 0)
        return false;
    const std::string tmp = t.data();
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool written = write_all(fd, text);
    int why = errno;
    if (close(fd) != 0 && written) {
        written = false;
        why = errno;
    }
    bool placed = false;
    for (int k = 0; written && !placed && k < 10; ++k) {
        const std::string name = dir + "/quenlor-batch-" + id + (k ? "." + std::to_string(k) : "") + ".out";
        placed = link(tmp.c_str(), name.c_str()) == 0;
        why = errno;
        if (!placed && errno != EEXIST)
            break;
    }
    unlink(tmp.c_str());
    errno = why;
    return placed;
}

}  // namespace

int cmd_slurm_settings(const std::vector<std::string>& args)
{
    SlurmSettings st;
    for (const auto& [key, name] : kFromEnv)
        st[key] = env(name);
    st["tasks"] = "1";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--tasks" && more)
            st["tasks"] = args[++i];
        else if (a == "--matrix")
            st["matrix"] = "1";
        else if (a == "--wait")
            st["wait"] = "1";
        else if (a == "--tolvar" && more)
            st["tolvar"] = args[++i];
        else if (a == "--report" && more)
            st["report"] = args[++i];
        else if (a == "--outdir-given" && more)
            st["given_out"] = args[++i];
        else if (a == "--summary-dir" && more)
            st["summary_dir"] = args[++i];
        else
            die("slurm-settings: unknown argument " + shown(a));
    }
    const std::string stage = env("QB_STAGE");
    if (stage.empty() || !write_atomic(in_slurm(stage, "settings"), settings_text(st)))
        die("cannot write " + shown(in_slurm(stage, "settings")) + ": " + errtext(errno));
    return 0;
}

int cmd_slurm_task(const std::vector<std::string>& args)
{
    const std::string stage = stage_arg(args, "slurm-task");
    catch_signals(false);
    const SlurmSettings st = load_settings(stage);
    const Settings s = settings_from_env();
    const long task = whole(env("SLURM_ARRAY_TASK_ID"), -1);
    if (task < 0)
        die("slurm-task: not an array task of Slurm (no SLURM_ARRAY_TASK_ID)");
    const long run = whole(env("SLURM_RESTART_COUNT"), 0);
    const long tasks = std::max(1L, whole(setting(st, "tasks"), 1));
    const std::string node = env("SLURMD_NODENAME", host_name().c_str());

    const std::string notes_path = in_slurm(stage, "tasks/" + std::to_string(task) + "." + std::to_string(run));
    const int notes = open(notes_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (notes < 0)
        die("cannot write " + shown(notes_path) + ": " + errtext(errno));
    write_all(notes, note_start(node, env("SLURM_JOB_ID"), wall()));
    const std::string done_path = stage + "/done";
    const int done = open(done_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (done < 0)
        die("cannot write " + shown(done_path) + ": " + errtext(errno));
    const Scratch w(stage + "/t" + host_name() + "." + std::to_string(getpid()));
    const std::string scratch_error = w.make();
    int rc = 0;
    // Runs job J (again: leaving out what an earlier run committed); false
    // once the task is to stop.
    auto run_one = [&](long job, bool again) {
        JobIndex ix;
        std::vector<JobEntry> entries;
        const std::string why = read_job(stage, job, ix, entries);
        if (!why.empty()) {
            say(why);
            rc = 1;
            return true;
        }
        NoteJob nj;
        nj.job = job;
        nj.node = node;
        nj.start = wall();
        const JobRun jr = run_job(s, w, scratch_error, done, ix.records_at, entries,
                                  again ? committed_slots(stage, ix) : std::vector<bool>(), []() { return true; });
        nj.runtime = wall() - nj.start;
        nj.exitval = jr.error.empty() ? 0 : 1;
        nj.signal = jr.stopped ? stop_signal() : 0;
        write_all(notes, note_job(nj));
        if (!jr.error.empty()) {
            say("cannot write " + shown(done_path) + ": " + jr.error);
            rc = 1;
            return false;
        }
        return !jr.stopped;
    };

    // What the earlier runs of this task took comes first.
    const std::string queue = in_slurm(stage, "queue");
    const std::string mine_suffix = "." + std::to_string(task);
    std::set<long> mine;
    bool go_on = true;
    if (run > 0) {
        for (const auto& name : dir_names(queue))
            if (name.size() > mine_suffix.size() &&
                name.compare(name.size() - mine_suffix.size(), mine_suffix.size(), mine_suffix) == 0)
                mine.insert(whole(name.substr(0, name.size() - mine_suffix.size()), 0));
        mine.erase(0);
        for (const long job : mine)
            if (!(go_on = run_one(job, true)))
                break;
    }
    // Then the jobs no task has taken, from this task's share of them on:
    // the tasks that start together take jobs far apart, and one that
    // starts late finds what the others left.
    const long jobs = plan_jobs(stage);
    const long first = jobs * (task % tasks) / tasks;
    for (long c = 0; go_on && c < jobs && !stop_signal(); ++c) {
        const long job = (first + c) % jobs + 1;
        if (mine.count(job))
            continue;
        const std::string from = queue + "/" + std::to_string(job), to = from + mine_suffix;
        // A rename whose answer was lost (over a network) may have been done.
        if (rename(from.c_str(), to.c_str()) != 0 && !(errno == ENOENT && exists(to)))
            continue;
        mine.insert(job);
        go_on = run_one(job, false);
    }
    close(done);
    remove_tree(w.dir);
    write_all(notes, note_end(stop_signal()));
    close(notes);
    if (stop_signal())
        return 128 + stop_signal();
    return rc;
}

int cmd_slurm_final(const std::vector<std::string>& args)
{
    const std::string stage = stage_arg(args, "slurm-final");
    const SlurmSettings st = load_settings(stage);
    const Settings s = settings_from_env();
    const bool waiting = setting(st, "wait") == "1";
    // What a local batch prints on its standard output and error.
    const std::string out_path = in_slurm(stage, waiting ? "final.out" : "final.log");
    const std::string err_path = in_slurm(stage, waiting ? "final.err" : "final.log");
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    const int err = waiting ? open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666) : out;
    if (out < 0 || err < 0)
        die("cannot write " + shown(out < 0 ? out_path : err_path) + ": " + errtext(errno));
    // Slurm's own output of this job, for what cannot go into the summary.
    const int slurm_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
    dup2(out, 1);
    dup2(err, 2);

    std::vector<std::string> fargs = {"--keep-records"};
    if (setting(st, "matrix") == "1")
        fargs.push_back("--matrix");
    if (!setting(st, "tolvar").empty()) {
        fargs.push_back("--tolvar");
        fargs.push_back(setting(st, "tolvar"));
    }
    int rc = cmd_finish(fargs);
    // A final job that was stopped has not finished: its books are made
    // again (by quenlor-batch --wait, or by the next batch into OUTDIR).
    if (stop_signal())
        return 128 + stop_signal();
    const std::string report = setting(st, "report");
    if (!report.empty()) {
        cmd_noted({"--before"});
        Child c;
        c.argv = {report, "--", s.outdir};
        c.out.inherit = c.err.inherit = true;
        c.stop_with = SIGTERM;
        const Outcome o = run_child(c);
        cmd_noted({});
        if (o.kind == Outcome::interrupted || stop_signal())
            return 128 + stop_signal();
        int status = o.code;
        if (o.kind == Outcome::cannot_start) {
            say(o.message);
            status = 127;
        } else if (o.kind == Outcome::signalled) {
            status = 128 + o.code;
        }
        if (status != 0) {
            say(shown(report) + " failed (status " + std::to_string(status) + "); the batch's results in " +
                shown(setting(st, "given_out")) + " are kept");
            rc = 1;
        }
    }
    if (!write_atomic(in_slurm(stage, "final.status"), std::to_string(rc) + "\n"))
        die("cannot write " + shown(in_slurm(stage, "final.status")) + ": " + errtext(errno));
    if (!waiting) {
        std::string text;
        read_file(out_path, text);
        // Kept where the user can find it when it cannot be put in place,
        // and said in Slurm's output of this job (which then fails).
        if (publish_summary(setting(st, "summary_dir"), text)) {
            remove_tree(stage);
        } else {
            const std::string why = errtext(errno);
            if (slurm_err >= 0)
                write_all(slurm_err, prog + ": cannot write the summary into " + shown(setting(st, "summary_dir")) +
                                         " (" + why + "): it is in " + shown(out_path) + "\n");
            rc = 1;
        }
    }
    return rc;
}

int cmd_slurm_wait(const std::vector<std::string>& args)
{
    const bool cancel = !args.empty() && args[0] == "--cancel";
    const std::string stage = stage_arg(std::vector<std::string>(args.begin() + (cancel ? 1 : 0), args.end()), "slurm-wait");
    const SlurmSettings st = load_settings(stage);
    SlurmJobs ids;
    if (!read_slurm_jobs(stage, ids))
        die("no Slurm jobs are noted in " + shown(in_slurm(stage, "jobs")));
    const long tasks = std::max(1L, whole(setting(st, "tasks"), 1));
    catch_signals(false);
    const bool tty = isatty(2) == 1;
    const std::string status = in_slurm(stage, "final.status");
    std::string shown_line;
    auto progress = [&](const std::string& line) {
        if (!tty || line == shown_line)
            return;
        write_all(2, "\r\033[K" + line);
        shown_line = line;
    };
    bool cancelled = false, warned = false;
    double next_poll = 0, failing_since = 0;
    for (;;) {
        if (exists(status)) {
            progress("");
            return 0;
        }
        if ((cancel || stop_signal()) && !cancelled) {
            // The final job first, so that it cannot start once the
            // array's tasks are gone.
            quiet_run({"scancel", ids.final});
            quiet_run({"scancel", ids.array});
            cancelled = true;
            next_poll = 0;
        }
        const double now = wall();
        if (now >= next_poll) {
            next_poll = now + 1;
            std::map<std::string, std::string> states;
            std::string why;
            if (squeue_states({ids.array, ids.final}, states, why)) {
                failing_since = 0;
                long active = 0;
                for (const auto& [id, state] : states)
                    if (id.rfind(ids.array + "_", 0) == 0 && is_active_state(state))
                        ++active;
                const auto f = states.find(ids.final);
                const bool final_active = f != states.end() && is_active_state(f->second);
                const long done = std::max(0L, tasks - active);
                progress(prog + ": Slurm job " + ids.array + ": " + std::to_string(done) + " of " +
                         std::to_string(tasks) + (tasks == 1 ? " task" : " tasks") + " done" +
                         (final_active && f->second == "RUNNING" ? "; job " + ids.final + " is writing the summary"
                                                                 : ""));
                if (!final_active && active == 0 && !exists(status)) {
                    progress("");
                    if (cancelled)
                        return 4;
                    say("the final job " + ids.final + " " +
                        (f == states.end() ? std::string("has gone") : "ended " + f->second) +
                        " before it finished its work; the batch's books are made here");
                    return 2;
                }
            } else {
                if (!warned) {
                    progress("");
                    say("cannot ask Slurm how jobs " + ids.array + " and " + ids.final + " are doing (" + shown(why) +
                        "); still waiting");
                    shown_line.clear();
                    warned = true;
                }
                if (failing_since == 0)
                    failing_since = now;
                // After a stop, Slurm's silence is not waited out forever:
                // the staging directory stays for the next batch.
                if (cancelled && now - failing_since > 60)
                    return 3;
            }
        }
        usleep(100000);
    }
}

}  // namespace qb
