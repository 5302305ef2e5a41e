// quenlor-batch-worker: the compiled part of quenlor-batch. GNU parallel
// spreads the recordings over slots and machines; this program does the
// work of each slot and the bookkeeping around the batch:
//   prepare   checks the names, makes the output and staging directories,
//             writes the plan and the list of recordings to run;
//   run       (locally, under parallel) runs quenlor for each recording in a
//             private directory, captures its output and commits the files
//             by rename into the output directory;
//   remote    (on another machine, under parallel) the same, into a
//             directory that parallel brings back;
//   collect   commits what came back from other machines;
//   finish    writes the manifest, r.csv, the messages and the summary.
// Names are data throughout: they arrive as arguments or NUL-separated
// lists and are only ever passed to execv, never to a shell.
// Settings come from the environment (QB_*), which quenlor-batch sets.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch_text.h"

namespace {

using qb::csv_field;
using qb::esc_field;
using qb::shown;
using qb::split;
using qb::split_tail;
using qb::unesc_field;

std::string prog = "quenlor-batch";

std::string env(const char* name, const char* fallback = "")
{
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// ---- files ----------------------------------------------------------------

std::string errtext(int e) { return std::strerror(e); }

void say(const std::string& line)
{
    const std::string text = prog + ": " + line + "\n";
    ssize_t ignored = write(2, text.data(), text.size());
    (void)ignored;
}

[[noreturn]] void die(const std::string& line)
{
    say(line);
    std::exit(1);
}

bool write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_file(const std::string& path, std::string& out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            close(fd);
            return r == 0;
        }
        out.append(buf, static_cast<size_t>(r));
    }
}

// Writes path whole or not at all: a temporary name beside it, then rename.
// On failure errno holds the reason.
bool write_atomic(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, text.data(), text.size());
    int e = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        errno = e;
    }
    return ok;
}

void remove_tree(const std::string& path);

// Removes everything in dir but dir itself (nothing when it cannot be read).
void clear_dir(const std::string& dir)
{
    if (DIR* d = opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (const dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
        for (const auto& n : names)
            remove_tree(dir + "/" + n);
    }
}

// Removes path and, when it is a directory, everything in it.
void remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        clear_dir(path);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// ---- signals --------------------------------------------------------------

// SIGINT, SIGTERM and SIGHUP end the worker after killing its child; SIGCHLD
// wakes the wait. Each handler writes the signal's number to a pipe that the
// wait polls, so no signal is lost between a check and a poll.
int sig_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_signal = 0;

void on_signal(int sig)
{
    const int saved = errno;
    if (sig != SIGCHLD)
        stop_signal = sig;
    const char c = static_cast<char>(sig);
    ssize_t ignored = write(sig_pipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

void catch_signals()
{
    if (pipe(sig_pipe) != 0)
        die("cannot make a pipe: " + errtext(errno));
    for (const int fd : sig_pipe) {
        fcntl(fd, F_SETFL, O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaction(sig, &sa, nullptr);
}

void drain_sig_pipe()
{
    char buf[64];
    while (read(sig_pipe[0], buf, sizeof buf) > 0) {
    }
}

// ---- running one program --------------------------------------------------

struct Outcome {
    enum Kind { exited, signalled, timed_out, interrupted, cannot_start } kind = exited;
    int code = 0;
    std::string write_error;  // the first capture write that failed, as a message
};

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs argv in dir with standard input from /dev/null and standard output
// and error copied into the descriptors out_fd and err_fd (err_fd -1: thrown
// away). out_name and err_name name those files in a write error's message.
Outcome run_captured(const std::vector<std::string>& argv, const std::string& dir, int out_fd,
                     const std::string& out_name, int err_fd, const std::string& err_name,
                     double timeout)
{
    Outcome result;
    int po[2];
    int pe[2];
    if (pipe(po) != 0)
        die("cannot make a pipe: " + errtext(errno));
    if (pipe(pe) != 0)
        die("cannot make a pipe: " + errtext(errno));
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    drain_sig_pipe();
    const pid_t pid = fork();
    if (pid < 0)
        die("cannot start a process: " + errtext(errno));
    if (pid == 0) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = SIG_DFL;
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
            sigaction(sig, &sa, nullptr);
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(po[1], 1) < 0 || dup2(pe[1], 2) < 0)
            _exit(126);
        if (chdir(dir.c_str()) != 0) {
            const std::string m = "cannot enter " + dir + ": " + errtext(errno) + "\n";
            ssize_t ignored = write(2, m.data(), m.size());
            (void)ignored;
            _exit(126);
        }
        execvp(args[0], args.data());
        const std::string m = "cannot run " + argv[0] + ": " + errtext(errno) + "\n";
        ssize_t ignored = write(2, m.data(), m.size());
        (void)ignored;
        _exit(127);
    }
    close(po[1]);
    close(pe[1]);
    const double deadline = timeout > 0 ? now() + timeout : 0;
    bool out_open = true;
    bool err_open = true;
    bool reaped = false;
    bool killed = false;
    int status = 0;
    char buf[65536];
    auto copy = [&](int from, int to, const std::string& name, bool& open_flag) {
        const ssize_t r = read(from, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (r <= 0) {
            open_flag = false;
            return;
        }
        if (to >= 0 && result.write_error.empty() && !write_all(to, buf, static_cast<size_t>(r)))
            result.write_error = "cannot write " + name + ": " + errtext(errno);
    };
    while (out_open || err_open || !reaped) {
        if (!reaped) {
            const pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid)
                reaped = true;
        }
        if (!killed && !reaped && stop_signal) {
            kill(pid, SIGKILL);
            killed = true;
            result.kind = Outcome::interrupted;
        }
        int wait_ms = -1;
        if (deadline > 0 && !killed && !reaped) {
            const double left = deadline - now();
            if (left <= 0) {
                kill(pid, SIGKILL);
                killed = true;
                result.kind = Outcome::timed_out;
                continue;
            }
            wait_ms = static_cast<int>(left * 1000) + 1;
        }
        if (reaped && !out_open && !err_open)
            break;
        pollfd fds[3] = {{sig_pipe[0], POLLIN, 0}, {out_open ? po[0] : -1, POLLIN, 0},
                         {err_open ? pe[0] : -1, POLLIN, 0}};
        const int n = poll(fds, 3, wait_ms);
        if (n < 0 && errno != EINTR)
            die("cannot wait for a run: " + errtext(errno));
        if (n <= 0)
            continue;
        if (fds[0].revents)
            drain_sig_pipe();
        if (out_open && fds[1].revents)
            copy(po[0], out_fd, out_name, out_open);
        if (err_open && fds[2].revents)
            copy(pe[0], err_fd, err_name, err_open);
    }
    close(po[0]);
    close(pe[0]);
    if (result.kind == Outcome::exited) {
        if (WIFEXITED(status)) {
            result.code = WEXITSTATUS(status);
        } else {
            result.kind = Outcome::signalled;
            result.code = WTERMSIG(status);
            // A run ended by the signals that stop the batch was interrupted.
            if (result.code == SIGINT || result.code == SIGTERM || result.code == SIGHUP)
                result.kind = Outcome::interrupted;
        }
    }
    return result;
}

// ---- one recording ---------------------------------------------------------

struct Settings {
    std::string quenlor;
    std::string specgram;  // empty: no spectrogram
    double timeout = 0;
    std::string shown_out;  // the output directory as the user named it
};

Settings settings_from_env()
{
    Settings s;
    s.quenlor = env("QB_QUENLOR", "quenlor");
    s.specgram = env("QB_SPECGRAM");
    s.timeout = std::atof(env("QB_TIMEOUT", "0").c_str());
    s.shown_out = env("QB_OUTDIR_SHOWN", ".");
    return s;
}

std::string base_of(const std::string& path) { return split_tail(path, '/', nullptr); }

std::string trim_lines(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// The files of one finished recording in a job's scratch directory.
struct Result {
    std::string status;   // analysed, warning, failed, notrun
    std::string message;  // as the manifest holds it (unescaped)
    std::string peak;     // path of the peak file, empty when none is kept
    bool sgram = false;
    bool keep = false;    // the captured listing and log are whole and go in place
};

// A job's scratch directory: run/ is quenlor's working directory (holding
// the link to the recording and, afterwards, its peak file); listing, log
// and specgram catch the standard outputs.
struct Scratch {
    std::string dir, run, listing, log, sgram;
    int listing_fd = -1, log_fd = -1, sgram_fd = -1;
};

int open_capture(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd;
}

// Runs quenlor (and quenlor-specgram) for one recording: source is the
// path the link in run/ points to, base the name it is run under.
Result analyse(const Settings& s, Scratch& w, const std::string& source, const std::string& base)
{
    Result res;
    clear_dir(w.run);
    const std::string link_path = w.run + "/" + base;
    if (symlink(source.c_str(), link_path.c_str()) != 0) {
        res.status = "failed";
        res.message = "cannot make a link to it in " + w.run + ": " + errtext(errno);
        return res;
    }
    const std::string shown_listing = s.shown_out + "/" + base + ".listing";
    const std::string shown_log = s.shown_out + "/" + base + ".log";
    w.listing_fd = open_capture(w.listing);
    w.log_fd = open_capture(w.log);
    if (w.listing_fd < 0 || w.log_fd < 0) {
        res.status = "failed";
        res.message = "cannot write " + shown_listing + ": " + errtext(errno);
        return res;
    }
    const Outcome q = run_captured({s.quenlor, "-f", base}, w.run, w.listing_fd, shown_listing,
                                   w.log_fd, shown_log, s.timeout);
    std::string werr = q.write_error;
    if (close(w.listing_fd) != 0 && werr.empty())
        werr = "cannot write " + shown_listing + ": " + errtext(errno);
    if (close(w.log_fd) != 0 && werr.empty())
        werr = "cannot write " + shown_log + ": " + errtext(errno);
    w.listing_fd = w.log_fd = -1;
    if (q.kind == Outcome::interrupted) {
        res.status = "notrun";
        return res;
    }
    std::string log;
    read_file(w.log, log);
    // The peak file: the one new regular file in run/.
    std::string peak;
    if (DIR* d = opendir(w.run.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == ".." || n == base)
                continue;
            struct stat st;
            const std::string p = w.run + "/" + n;
            if (peak.empty() && lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                peak = p;
        }
        closedir(d);
    }
    if (!werr.empty()) {
        res.status = "failed";
        res.message = werr;
        return res;
    }
    if (q.kind == Outcome::timed_out) {
        // What a stopped run wrote is not its result: nothing is kept.
        char buf[64];
        std::snprintf(buf, sizeof buf, "timed out after %g s", s.timeout);
        res.status = "failed";
        res.message = buf;
        return res;
    }
    res.keep = true;
    if (q.kind == Outcome::signalled || q.code != 0 || peak.empty()) {
        res.status = "failed";
        if (q.kind == Outcome::signalled)
            res.message = "killed by signal " + std::to_string(q.code);
        else if (q.code != 0)
            res.message = "exit status " + std::to_string(q.code);
        else
            res.message = "exit status 0 but no peak file";
        if (!log.empty())
            res.message += "; " + trim_lines(log);
        return res;
    }
    res.peak = peak;
    res.status = log.empty() ? "analysed" : "warning";
    res.message = log.empty() ? "" : trim_lines(log);
    if (!s.specgram.empty()) {
        w.sgram_fd = open_capture(w.sgram);
        if (w.sgram_fd >= 0) {
            const Outcome g = run_captured({s.specgram, "-n", "64", base}, w.run, w.sgram_fd,
                                           s.shown_out + "/" + base + ".specgram", -1, "", s.timeout);
            const bool closed = close(w.sgram_fd) == 0;
            w.sgram_fd = -1;
            if (g.kind == Outcome::interrupted) {
                res = Result();
                res.status = "notrun";
                return res;
            }
            res.sgram = closed && g.write_error.empty() && g.kind == Outcome::exited && g.code == 0;
        }
    }
    return res;
}

// Puts the files of one recording in place in dir: each by rename, so that
// dir never holds half a file; files the new result lacks are removed, so
// that no file of an earlier run stands beside it. A failure to write leaves
// the earlier files as they were. Returns an error message or "".
std::string commit(const std::string& dir, const std::string& shown_dir, const std::string& base,
                   const std::string& listing, const std::string& log, const std::string& peak,
                   const std::string& sgram, bool with_sgram)
{
    struct Move {
        std::string from;  // empty: the target is removed
        const char* suffix;
    };
    const Move moves[] = {{listing, ".listing"}, {log, ".log"}, {peak, ".peaks"}, {sgram, ".specgram"}};
    for (const auto& m : moves) {
        if (!with_sgram && std::strcmp(m.suffix, ".specgram") == 0)
            continue;
        const std::string to = dir + "/" + base + m.suffix;
        if (!m.from.empty()) {
            if (rename(m.from.c_str(), to.c_str()) != 0)
                return "cannot write " + shown_dir + "/" + base + m.suffix + ": " + errtext(errno);
        } else if (unlink(to.c_str()) != 0 && errno != ENOENT) {
            return "cannot remove " + shown_dir + "/" + base + m.suffix + ": " + errtext(errno);
        }
    }
    return "";
}

std::string status_line(const std::string& status, const std::string& base, const std::string& message)
{
    return status + "\t" + esc_field(base) + "\t" + esc_field(message) + "\n";
}

// The books: one slot of kSlot bytes per recording, in the order of the
// plan, in STAGE/slots. prepare reserves the whole file before anything
// runs, so that a disk that fills up cannot lose a recording's status.
constexpr size_t kSlot = 1024;

std::string slot_line(const std::string& status, const std::string& base, const std::string& message)
{
    std::string line = status_line(status, base, message);
    // A message too long for its slot is cut short (the log holds it whole).
    for (size_t keep = message.size(); line.size() > kSlot - 1 && keep > 0;) {
        keep = keep > 64 ? keep - 64 : 0;
        line = status_line(status, base, message.substr(0, keep) + "...");
    }
    return line;
}

bool write_slot(int fd, size_t k, const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t w = pwrite(fd, line.data() + done, line.size() - done, static_cast<off_t>(k * kSlot + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// The plan: NAME, BASE, STAMP and OLD (the earlier manifest line of a
// recording that --resume skips) for each recording, NUL-terminated.
std::vector<std::string> read_plan(const std::string& stage)
{
    std::string plan;
    if (!read_file(stage + "/plan", plan))
        die("cannot read " + shown(stage) + "/plan: " + errtext(errno));
    auto fields = split(plan, '\0');
    fields.resize(fields.size() / 4 * 4);
    return fields;
}

std::map<std::string, size_t> plan_index(const std::string& stage)
{
    std::map<std::string, size_t> index;
    const auto fields = read_plan(stage);
    for (size_t f = 0; f < fields.size(); f += 4)
        index[fields[f + 1]] = f / 4;
    return index;
}

bool nonempty(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// run / remote: the recordings of one job. Locally each is committed into
// the output directory as it finishes; on another machine into q<seq>/ of
// the working directory, which parallel brings back for collect.
int cmd_run(const std::vector<std::string>& paths, bool remote)
{
    Settings s = settings_from_env();
    catch_signals();
    // A job that parallel runs on this machine (":" in the host list) gets
    // no copies: it works as a local job, finding its slots by name.
    std::map<std::string, size_t> slot_of;
    const bool by_name = remote && env("PARALLEL_SSHLOGIN") == ":";
    if (by_name) {
        remote = false;
        slot_of = plan_index(env("QB_STAGE"));
    }
    std::string target;
    std::string shown_target;
    std::string scratch_parent;
    if (remote) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            die("cannot find the working directory: " + errtext(errno));
        target = std::string(cwd) + "/q" + env("PARALLEL_SEQ", "0");
        if (mkdir(target.c_str(), 0777) != 0 && errno != EEXIST)
            die("cannot make " + target + ": " + errtext(errno));
        shown_target = target;
        scratch_parent = cwd;
    } else {
        target = env("QB_OUTDIR");
        shown_target = s.shown_out;
        scratch_parent = env("QB_STAGE");
        if (target.empty() || scratch_parent.empty())
            die("run: QB_OUTDIR and QB_STAGE must be set");
    }
    if (!remote) {
        // Held while the job runs: quenlor-batch waits for every holder to
        // be gone before it writes the manifest and removes the staging
        // directory.
        const int lock = open((scratch_parent + "/owner").c_str(), O_RDONLY | O_CLOEXEC);
        if (lock >= 0)
            flock(lock, LOCK_SH);
    }
    Scratch w;
    w.dir = scratch_parent + "/j" + std::to_string(getpid());
    w.run = w.dir + "/run";
    w.listing = w.dir + "/listing";
    w.log = w.dir + "/log";
    w.sgram = w.dir + "/specgram";
    std::string scratch_error;
    if ((mkdir(w.dir.c_str(), 0777) != 0 && errno != EEXIST) || (mkdir(w.run.c_str(), 0777) != 0 && errno != EEXIST))
        scratch_error = "cannot make a working directory in " + scratch_parent + ": " + errtext(errno);
    const std::string status_path = remote ? target + "/status" : scratch_parent + "/slots";
    const int status_fd = open(status_path.c_str(), remote ? O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC : O_WRONLY | O_CLOEXEC, 0666);
    if (status_fd < 0)
        die("cannot write " + status_path + ": " + errtext(errno));
    int rc = 0;
    char cwd[4096];
    const std::string here = remote && getcwd(cwd, sizeof cwd) ? cwd : "";
    for (const auto& entry : paths) {
        if (stop_signal)
            break;
        size_t slot = 0;
        std::string path = entry;
        if (by_name) {
            const auto at = slot_of.find(base_of(entry));
            if (at == slot_of.end())
                die("run: not a recording of this batch: " + shown(entry));
            slot = at->second;
        } else if (!remote) {
            const size_t colon = entry.find(':');
            if (colon == std::string::npos)
                die("run: an entry without its slot number: " + shown(entry));
            slot = std::strtoul(entry.substr(0, colon).c_str(), nullptr, 10);
            path = entry.substr(colon + 1);
        }
        const std::string base = base_of(path);
        const std::string source = remote ? here + "/" + base : path;
        Result r;
        if (scratch_error.empty()) {
            r = analyse(s, w, source, base);
        } else {
            r.status = "failed";
            r.message = scratch_error;
        }
        if (r.status == "notrun" || stop_signal)
            break;
        // Files that could not be written whole, or of a run that did not
        // end by itself, are not kept; the earlier ones stay.
        const std::string listing = r.keep ? w.listing : "";
        const std::string log = nonempty(w.log) ? w.log : "";
        const std::string sgram = r.sgram ? w.sgram : "";
        if (!listing.empty()) {
            if (remote) {
                // Final names in q<seq>/; collect commits them.
                for (const auto& [from, suffix] : std::vector<std::pair<std::string, std::string>>{
                         {listing, ".listing"}, {log, ".log"}, {r.peak, ".peaks"}, {sgram, ".specgram"}}) {
                    if (from.empty())
                        continue;
                    const std::string to = target + "/" + base + suffix;
                    if (rename(from.c_str(), to.c_str()) != 0) {
                        r.status = "failed";
                        r.message = "cannot write " + to + ": " + errtext(errno);
                    }
                }
            } else {
                const std::string e = commit(target, shown_target, base, listing, log, r.peak, sgram, !s.specgram.empty());
                if (!e.empty()) {
                    r.status = "failed";
                    r.message = e;
                }
            }
        }
        bool written;
        if (remote) {
            const std::string line = status_line(r.status, base, r.message);
            written = write_all(status_fd, line.data(), line.size());
        } else {
            written = write_slot(status_fd, slot, slot_line(r.status, base, r.message));
        }
        if (!written) {
            say("cannot write " + status_path + ": " + errtext(errno));
            rc = 1;
            break;
        }
    }
    close(status_fd);
    remove_tree(w.dir);
    if (stop_signal)
        return 128 + stop_signal;
    return rc;
}

// collect: the q<seq>/ directories that came back from other machines.
int cmd_collect()
{
    const Settings s = settings_from_env();
    const std::string stage = env("QB_STAGE");
    const std::string outdir = env("QB_OUTDIR");
    const std::string status_path = stage + "/slots";
    const int status_fd = open(status_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (status_fd < 0)
        die("cannot write " + status_path + ": " + errtext(errno));
    const auto index = plan_index(stage);
    std::vector<std::string> dirs;
    if (DIR* d = opendir(stage.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == 'q')
                dirs.push_back(stage + "/" + e->d_name);
        }
        closedir(d);
    }
    int rc = 0;
    for (const auto& q : dirs) {
        std::string text;
        if (!read_file(q + "/status", text))
            continue;
        for (const auto& line : split(text, '\n')) {
            const auto f = split(line, '\t');
            if (f.size() != 3)
                continue;
            std::string status = f[0];
            const std::string base = unesc_field(f[1]);
            std::string message = unesc_field(f[2]);
            const std::string at = q + "/" + base;
            if (status != "notrun" && exists(at + ".listing")) {
                const std::string e = commit(outdir, s.shown_out, base, at + ".listing",
                                             exists(at + ".log") ? at + ".log" : "",
                                             exists(at + ".peaks") ? at + ".peaks" : "",
                                             exists(at + ".specgram") ? at + ".specgram" : "",
                                             !s.specgram.empty());
                if (!e.empty()) {
                    status = "failed";
                    message = e;
                }
            }
            const auto k = index.find(base);
            if (k == index.end())
                continue;
            if (!write_slot(status_fd, k->second, slot_line(status, base, message))) {
                say("cannot write " + status_path + ": " + errtext(errno));
                rc = 1;
            }
        }
    }
    close(status_fd);
    return rc;
}

// ---- prepare ---------------------------------------------------------------

// The resume data of a recording: which quenlor made its result, and the
// recording's size and time of change when its run began.
std::string quenlor_id(const std::string& quenlor, bool remote)
{
    std::string path = quenlor;
    if (!remote && quenlor.find('/') == std::string::npos) {
        for (const auto& dir : split(env("PATH"), ':')) {
            const std::string p = (dir.empty() ? "." : dir) + "/" + quenlor;
            if (access(p.c_str(), X_OK) == 0) {
                path = p;
                break;
            }
        }
    }
    struct stat st;
    char buf[160];
    if (!remote && stat(path.c_str(), &st) == 0) {
        std::snprintf(buf, sizeof buf, "q%llx.%llx.%llx.%lld.%ld", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
                      static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
        return buf;
    }
    // Another machine's quenlor is known by its name only.
    uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : quenlor)
        h = (h ^ c) * 1099511628211ULL;
    std::snprintf(buf, sizeof buf, "n%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string recording_stamp(const std::string& qid, const std::string& path, bool sgram)
{
    struct stat st;
    char buf[96];
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return qid + ":-";
    std::snprintf(buf, sizeof buf, ":%lld:%lld.%09ld", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return qid + buf + (sgram ? ":s" : ":-");
}

struct ManifestLine {
    std::string status, base, name, message, stamp;
};

bool read_manifest(const std::string& path, std::vector<ManifestLine>& lines)
{
    std::string text;
    if (!read_file(path, text))
        return false;
    const auto rows = split(text, '\n');
    if (rows.empty() || rows[0] != "quenlor-batch manifest 1")
        return false;
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto f = split(rows[i], '\t');
        if (f.size() != 5)
            continue;
        lines.push_back({f[0], unesc_field(f[1]), unesc_field(f[2]), unesc_field(f[3]), f[4]});
    }
    return true;
}

std::string manifest_line(const ManifestLine& m)
{
    return m.status + "\t" + esc_field(m.base) + "\t" + esc_field(m.name) + "\t" + esc_field(m.message) +
           "\t" + m.stamp + "\n";
}

void read_names(int fd, char sep, std::vector<std::string>& names)
{
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            die("cannot read the names on standard input: " + errtext(errno));
        if (r == 0)
            break;
        text.append(buf, static_cast<size_t>(r));
    }
    // The last name counts with or without a separator after it.
    size_t start = 0;
    while (start < text.size()) {
        size_t at = text.find(sep, start);
        if (at == std::string::npos)
            at = text.size();
        if (at > start)
            names.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string absolute_dir(const std::string& dir)
{
    char buf[PATH_MAX];
    if (realpath(dir.c_str(), buf))
        return buf;
    if (!dir.empty() && dir[0] == '/')
        return dir;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        die("cannot find the working directory: " + errtext(errno));
    return std::string(cwd) + "/" + dir;
}

bool mkdirs(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent;
    split_tail(path, '/', &parent);
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    if (!parent.empty() && !mkdirs(parent))
        return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// The start time of a process, from /proc, so that a reused process number
// is not taken for the owner; "" where /proc does not tell.
std::string start_time(long pid)
{
    std::string text;
    if (!read_file("/proc/" + std::to_string(pid) + "/stat", text))
        return "";
    const size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return "";
    const auto f = split(text.substr(close_paren + 2), ' ');
    return f.size() > 19 ? f[19] : "";
}

std::string host_name()
{
    char buf[256] = {0};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

// Staging directories of batches that were killed: .quenlor-batch.PID.*
// whose owner file names this machine and a process that is gone; and one
// of this same batch (owner `self`), which it can only have from an earlier
// prepare whose answer a signal cut off: a batch prepares once.
void remove_stale_stages(const std::string& outdir, long self)
{
    DIR* d = opendir(outdir.c_str());
    if (!d)
        return;
    std::vector<std::string> stale;
    const std::string host = host_name();
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.rfind(".quenlor-batch.", 0) != 0)
            continue;
        const std::string path = outdir + "/" + n;
        std::string owner;
        if (!read_file(path + "/owner", owner))
            continue;
        const auto f = split(trim_lines(owner), ' ');
        if (f.size() != 3 || f[0] != host)
            continue;
        const long pid = std::atol(f[1].c_str());
        if (pid <= 0)
            continue;
        const bool gone = (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) || start_time(pid) != f[2];
        const bool mine = pid == self && start_time(pid) == f[2];
        if (!gone && !mine)
            continue;
        // Its jobs hold the owner file locked while they run: a job that
        // outlived its batch still writes there.
        const int lock = open((path + "/owner").c_str(), O_RDONLY | O_CLOEXEC);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0)
            stale.push_back(path);
        if (lock >= 0)
            close(lock);
    }
    closedir(d);
    for (const auto& p : stale)
        remove_tree(p);
}

int cmd_prepare(int argc, char** argv)
{
    std::string outdir;
    std::string shown_out;
    long owner = getppid();
    bool from_stdin = false, nul = false, remote = false, resume = false, report = false;
    int i = 2;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--outdir" && i + 1 < argc)
            outdir = shown_out = argv[++i];
        else if (a == "--owner" && i + 1 < argc)
            owner = std::atol(argv[++i]);
        else if (a == "--stdin")
            from_stdin = true;
        else if (a == "--null")
            nul = true;
        else if (a == "--remote")
            remote = true;
        else if (a == "--resume")
            resume = true;
        else if (a == "--report")
            report = true;
        else
            die("prepare: unknown argument " + shown(a));
    }
    std::vector<std::string> names(argv + i, argv + argc);
    if (from_stdin)
        read_names(0, nul ? '\0' : '\n', names);
    if (names.empty())
        die("no recordings given");

    struct stat st;
    const bool out_exists = stat(outdir.c_str(), &st) == 0;
    if (out_exists && !S_ISDIR(st.st_mode))
        die(shown(outdir) + " exists and is not a directory");
    if (!out_exists && lstat(outdir.c_str(), &st) == 0)
        die(shown(outdir) + " exists and is not a directory");

    // The longest name a file of the batch may have in the output directory.
    std::string probe = outdir;
    while (!probe.empty() && stat(probe.c_str(), &st) != 0) {
        std::string parent;
        split_tail(probe, '/', &parent);
        probe = parent;
    }
    long name_max = pathconf(probe.empty() ? "." : probe.c_str(), _PC_NAME_MAX);
    if (name_max <= 0)
        name_max = 255;
    const std::string longest = report ? ".specgram" : ".listing";

    std::vector<std::string> bases, dirs;
    std::map<std::string, size_t> seen;
    for (size_t k = 0; k < names.size(); ++k) {
        std::string t = names[k];
        while (t.size() > 1 && t.back() == '/')
            t.pop_back();
        std::string dir;
        const std::string base = split_tail(t, '/', &dir);
        if (t.find('/') == std::string::npos)
            dir = ".";
        else if (dir.empty())
            dir = "/";
        if (base.empty() || base == "." || base == "..")
            die(shown(names[k]) + " names no file");
        if (static_cast<long>(base.size() + longest.size()) > name_max)
            die(shown(names[k]) + ": its output file " + shown(base + longest) + " would be longer than the file-name limit of " +
                std::to_string(name_max) + " bytes");
        const auto [it, fresh] = seen.emplace(base, k);
        if (!fresh)
            die(shown(names[it->second]) + " and " + shown(names[k]) + " have the same base name " + shown(base) +
                "; their outputs would collide");
        bases.push_back(base);
        dirs.push_back(dir);
    }

    // No file the batch may write or remove may be one of its inputs.
    if (out_exists) {
        std::map<std::pair<dev_t, ino_t>, size_t> inputs;
        for (size_t k = 0; k < names.size(); ++k) {
            if (stat(names[k].c_str(), &st) == 0)
                inputs.emplace(std::make_pair(st.st_dev, st.st_ino), k);
        }
        std::vector<std::string> outs = {"r.csv", "joblog", "manifest"};
        for (const auto& b : bases) {
            for (const char* suffix : {".peaks", ".listing", ".log", ".specgram"})
                outs.push_back(b + suffix);
        }
        for (const auto& o : outs) {
            const std::string p = outdir + "/" + o;
            if (stat(p.c_str(), &st) != 0)
                continue;
            const auto hit = inputs.find(std::make_pair(st.st_dev, st.st_ino));
            if (hit != inputs.end())
                die("the input " + shown(names[hit->second]) + " is also the output file " +
                    shown(shown_out + "/" + o) + " of this batch; not running");
        }
    }

    if (!mkdirs(outdir))
        die("cannot make the directory " + shown(outdir) + ": " + errtext(errno));
    const std::string absout = absolute_dir(outdir);
    remove_stale_stages(absout, owner);
    std::string stage_tmpl = absout + "/.quenlor-batch." + std::to_string(owner) + ".XXXXXX";
    std::vector<char> tmpl(stage_tmpl.begin(), stage_tmpl.end());
    tmpl.push_back('\0');
    if (!mkdtemp(tmpl.data()))
        die("cannot write in " + shown(shown_out) + ": " + errtext(errno));
    const std::string stage = tmpl.data();
    auto fail = [&](const std::string& what) {
        const int e = errno;
        remove_tree(stage);
        die("cannot write " + what + ": " + errtext(e));
    };
    if (!write_atomic(stage + "/owner", host_name() + " " + std::to_string(owner) + " " + start_time(owner) + "\n"))
        fail(shown(stage) + "/owner");

    std::map<std::string, ManifestLine> previous;
    if (resume) {
        std::vector<ManifestLine> old;
        read_manifest(absout + "/manifest", old);
        for (auto& m : old)
            previous[m.base] = m;
    }
    const std::string qid = quenlor_id(env("QB_QUENLOR", "quenlor"), remote);
    std::string plan, todo;
    size_t to_run = 0;
    std::map<std::string, std::string> physical;
    for (size_t k = 0; k < names.size(); ++k) {
        auto known = physical.find(dirs[k]);
        if (known == physical.end())
            known = physical.emplace(dirs[k], absolute_dir(dirs[k])).first;
        std::string dir = known->second;
        if (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        const std::string path = (dir == "/" ? "" : dir) + "/./" + bases[k];
        const std::string stamp = recording_stamp(qid, path, report);
        std::string old;
        if (resume) {
            const auto p = previous.find(bases[k]);
            const std::string at = absout + "/" + bases[k];
            if (p != previous.end() && (p->second.status == "analysed" || p->second.status == "warning") &&
                p->second.stamp == stamp && stamp.find(":-:") == std::string::npos && exists(at + ".peaks") &&
                exists(at + ".listing") && (!report || exists(at + ".specgram"))) {
                ManifestLine m = p->second;
                m.name = names[k];
                old = manifest_line(m);
            }
        }
        plan += names[k] + '\0' + bases[k] + '\0' + stamp + '\0' + old + '\0';
        if (old.empty()) {
            // Locally each entry carries its slot number, "K:PATH"; over -S
            // the entry is the path that parallel sends to the machine.
            todo += (remote ? "" : std::to_string(k) + ":") + path + '\0';
            ++to_run;
        }
    }
    if (!write_atomic(stage + "/plan", plan))
        fail(shown(stage) + "/plan");
    if (!write_atomic(stage + "/todo", todo))
        fail(shown(stage) + "/todo");
    const int slots = open((stage + "/slots").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (slots < 0)
        fail(shown(stage) + "/slots");
    const int e = posix_fallocate(slots, 0, static_cast<off_t>(names.size() * kSlot));
    close(slots);
    if (e != 0) {
        errno = e;
        fail(shown(stage) + "/slots");
    }
    const std::string out = stage + "/\n" + std::to_string(to_run) + "\n";
    if (!write_all(1, out.data(), out.size()))
        fail("standard output");
    return 0;
}

// ---- finish ----------------------------------------------------------------

// True when SIGINT, SIGTERM, SIGHUP or SIGURG (quenlor-batch passing one of
// the others on) waits; they are blocked here.
bool stop_pending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP) ||
           sigismember(&pending, SIGURG);
}

// tolvar for every pair i <= j of the peak files, jobs at a time. Sets
// stopped when a signal ended it early; the cells are then incomplete.
std::vector<std::vector<std::string>> matrix_cells(const std::vector<std::string>& peaks, int jobs,
                                                   std::vector<std::string>& messages, bool& stopped)
{
    const std::string tolvar = env("QB_TOLVAR", "tolvar");
    const size_t n = peaks.size();
    std::vector<std::vector<std::string>> cells(n, std::vector<std::string>(n));
    struct Running {
        size_t i, j;
        int out, err;
    };
    std::map<pid_t, Running> running;
    size_t next_i = 0, next_j = 0;
    auto finish_one = [&](pid_t pid) {
        const Running r = running[pid];
        running.erase(pid);
        std::string out, err;
        char buf[4096];
        for (int fd : {r.out, r.err}) {
            std::string& to = fd == r.out ? out : err;
            for (;;) {
                const ssize_t got = read(fd, buf, sizeof buf);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                to.append(buf, static_cast<size_t>(got));
            }
            close(fd);
        }
        std::string v;
        out = trim_lines(out);
        if (out == "r nan" || out == "r -nan")
            v = "NaN";
        else if (out.rfind("r ", 0) == 0)
            v = out.substr(2);
        cells[r.i][r.j] = cells[r.j][r.i] = v;
        for (const auto& line : split(trim_lines(err), '\n')) {
            if (!line.empty())
                messages.push_back("tolvar: " + line);
        }
    };
    stopped = false;
    while (next_i < n || !running.empty()) {
        if (!stopped && stop_pending()) {
            stopped = true;
            next_i = n;
            for (const auto& r : running)
                kill(r.first, SIGKILL);
        }
        if (next_i < n && static_cast<int>(running.size()) < jobs) {
            int po[2], pe[2];
            if (pipe(po) != 0 || pipe(pe) != 0)
                die("cannot make a pipe: " + errtext(errno));
            const pid_t pid = fork();
            if (pid < 0)
                die("cannot start a process: " + errtext(errno));
            if (pid == 0) {
                sigset_t none;
                sigemptyset(&none);
                sigprocmask(SIG_SETMASK, &none, nullptr);
                dup2(po[1], 1);
                dup2(pe[1], 2);
                close(po[0]);
                close(pe[0]);
                execlp(tolvar.c_str(), tolvar.c_str(), peaks[next_i].c_str(), peaks[next_j].c_str(),
                       static_cast<char*>(nullptr));
                const std::string m = "cannot run " + tolvar + ": " + errtext(errno) + "\n";
                ssize_t ignored = write(2, m.data(), m.size());
                (void)ignored;
                _exit(127);
            }
            // A result is one short line: it fits in the pipe, so the child
            // never waits for its reader.
            close(po[1]);
            close(pe[1]);
            running[pid] = {next_i, next_j, po[0], pe[0]};
            if (++next_j == n) {
                ++next_i;
                next_j = next_i;
            }
            continue;
        }
        int status;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            die("cannot wait for tolvar: " + errtext(errno));
        }
        if (running.count(pid))
            finish_one(pid);
    }
    return cells;
}


int cmd_finish(int argc, char** argv)
{
    const std::string stage = env("QB_STAGE");
    const std::string outdir = env("QB_OUTDIR");
    const std::string shown_out = env("QB_OUTDIR_SHOWN", ".");
    bool interrupted = false, matrix = false;
    int jobs = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--interrupted")
            interrupted = true;
        else if (a == "--matrix")
            matrix = true;
        else if (a == "--jobs" && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
    }
    const auto fields = read_plan(stage);
    std::vector<std::pair<std::string, std::string>> results(fields.size() / 4);
    {
        std::string slots;
        if (!read_file(stage + "/slots", slots))
            die("cannot read " + shown(stage) + "/slots: " + errtext(errno));
        for (size_t k = 0; k < results.size() && k * kSlot < slots.size(); ++k) {
            const std::string slot = slots.substr(k * kSlot, kSlot);
            const auto p = split(slot.substr(0, slot.find('\n')), '\t');
            if (p.size() == 3 && p[0] != "notrun" && unesc_field(p[1]) == fields[k * 4 + 1])
                results[k] = {p[0], unesc_field(p[2])};
        }
    }
    // Its space goes to the manifest and r.csv.
    unlink((stage + "/slots").c_str());
    std::string manifest = "quenlor-batch manifest 1\n";
    std::string messages;
    size_t count = 0, analysed = 0, warned = 0, failed = 0, notrun = 0;
    std::vector<std::string> peak_bases;
    for (size_t f = 0; f + 4 <= fields.size(); f += 4) {
        const std::string& name = fields[f];
        const std::string& base = fields[f + 1];
        const std::string& stamp = fields[f + 2];
        const std::string& old = fields[f + 3];
        ++count;
        ManifestLine m{"", base, name, "", stamp};
        if (!old.empty()) {
            const auto p = split(trim_lines(old), '\t');
            m.status = p[0];
            m.message = unesc_field(p[3]);
            m.stamp = p[4];
        } else if (!results[f / 4].first.empty()) {
            m.status = results[f / 4].first;
            m.message = results[f / 4].second;
            if (m.status == "failed")
                messages += prog + ": FAILED " + shown(name) + ": " + shown(m.message) + "\n";
            else if (m.status == "warning")
                for (const auto& line : split(m.message, '\n'))
                    messages += prog + ": warning for " + shown(name) + ": " + shown(line) + "\n";
        } else if (interrupted) {
            m.status = "notrun";
        } else {
            m.status = "failed";
            m.message = "no result came back from its run (see the messages above)";
            messages += prog + ": FAILED " + shown(name) + ": " + shown(m.message) + "\n";
        }
        if (m.status == "analysed" || m.status == "warning") {
            ++analysed;
            peak_bases.push_back(base);
            if (m.status == "warning")
                ++warned;
        } else if (m.status == "failed") {
            ++failed;
        } else {
            ++notrun;
        }
        manifest += manifest_line(m);
    }
    bool bad = failed > 0;
    if (!write_all(2, messages.data(), messages.size())) {
    }
    if (!write_atomic(stage + "/manifest", manifest) || rename((stage + "/manifest").c_str(), (outdir + "/manifest").c_str()) != 0) {
        say("cannot write " + shown(shown_out) + "/manifest: " + errtext(errno));
        bad = true;
    }
    if (exists(stage + "/joblog")) {
        if (rename((stage + "/joblog").c_str(), (outdir + "/joblog").c_str()) != 0) {
            say("cannot write " + shown(shown_out) + "/joblog: " + errtext(errno));
            bad = true;
        }
    } else {
        // Nothing ran (--resume found everything done): an earlier job log
        // would describe another batch.
        unlink((outdir + "/joblog").c_str());
    }
    if (matrix && interrupted) {
        // r.csv of an earlier batch would not match this batch's manifest.
        unlink((outdir + "/r.csv").c_str());
    } else if (matrix) {
        std::vector<std::string> peaks;
        for (const auto& b : peak_bases)
            peaks.push_back(outdir + "/" + b + ".peaks");
        std::vector<std::string> tmsg;
        bool stopped = false;
        const auto cells = matrix_cells(peaks, jobs, tmsg, stopped);
        size_t missing = 0;
        std::string csv;
        for (const auto& b : peak_bases)
            csv += "," + csv_field(b, true);
        csv += "\n";
        for (size_t r = 0; r < peaks.size(); ++r) {
            csv += csv_field(peak_bases[r], true);
            for (size_t c = 0; c < peaks.size(); ++c) {
                csv += "," + cells[r][c];
                if (cells[r][c].empty())
                    ++missing;
            }
            csv += "\n";
        }
        std::string text;
        for (const auto& m : tmsg)
            text += prog + ": " + shown(m) + "\n";
        if (!write_all(2, text.data(), text.size())) {
        }
        if (stopped) {
            unlink((outdir + "/r.csv").c_str());
            say(shown(shown_out + "/r.csv") + " was not written: interrupted");
            bad = true;
        } else if (!write_atomic(stage + "/r.csv", csv) || rename((stage + "/r.csv").c_str(), (outdir + "/r.csv").c_str()) != 0) {
            say("cannot write " + shown(shown_out) + "/r.csv: " + errtext(errno));
            bad = true;
        }
        if (missing > 0 && !stopped) {
            say("FAILED: " + std::to_string(missing) + " cells of " + shown(shown_out + "/r.csv") +
                " have no r (tolvar failed)");
            bad = true;
        }
    }
    std::string summary = std::to_string(count) + (count == 1 ? " recording, " : " recordings, ") +
                          std::to_string(analysed) + " analysed, " + std::to_string(warned) + " with warnings, " +
                          std::to_string(failed) + " failed";
    if (interrupted)
        summary += ", interrupted, " + std::to_string(notrun) + " not run";
    summary += "\n";
    if (!write_all(1, summary.data(), summary.size())) {
        const int e = errno;
        say("cannot write standard output: " + errtext(e));
        if (!write_all(2, summary.data(), summary.size())) {
        }
        bad = true;
    }
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    prog = env("QB_PROG", "quenlor-batch");
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        die("usage: quenlor-batch-worker prepare|run|remote|collect|finish ...");
    const std::string mode = argv[1];
    if (mode == "run" || mode == "remote")
        return cmd_run(std::vector<std::string>(argv + 2, argv + argc), mode == "remote");
    // The book-keeping steps are short and must not stop half-way: the
    // batch's signals wait until they end (finish looks for them between
    // tolvar runs).
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGURG})
        sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    if (mode == "collect")
        return cmd_collect();
    if (mode == "prepare")
        return cmd_prepare(argc, argv);
    if (mode == "finish")
        return cmd_finish(argc, argv);
    die("unknown mode " + shown(mode));
}
