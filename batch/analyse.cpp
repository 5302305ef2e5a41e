// quenlor-batch-worker: one recording's run and the commit of its files
// (analyse.h).
#include "analyse.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "child.h"
#include "files.h"

namespace qb {

namespace {

std::string trim_lines(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

int open_capture(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

Result not_run()
{
    Result r;
    r.status = "notrun";
    return r;
}

// A run ended by SIGTERM, SIGINT or SIGHUP, when the same signal is on its
// way to this process too (sent to every process of a Slurm task, or to the
// process group): the run was stopped with the batch, not killed from
// outside. Waits a little for that signal.
bool stopped_with_batch(const Outcome& o)
{
    if (o.kind != Outcome::signalled || (o.code != SIGTERM && o.code != SIGINT && o.code != SIGHUP))
        return false;
    for (int k = 0; k < 20 && !stop_signal(); ++k)
        usleep(10000);
    return stop_signal() != 0;
}

// The peak file: the one regular file in run/ beside the link.
std::string find_peak(const std::string& run, const std::string& base)
{
    for (const auto& n : dir_names(run)) {
        struct stat st;
        const std::string p = run + "/" + n;
        if (n != base && lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return p;
    }
    return "";
}

}  // namespace

Result failed_result(const std::string& message)
{
    Result r;
    r.status = "failed";
    r.message = message;
    return r;
}

Scratch::Scratch(const std::string& d) : dir(d), run(d + "/run")
{
    capture[kListing] = dir + "/listing";
    capture[kLog] = dir + "/log";
    capture[kSpecgram] = dir + "/specgram";
}

std::string Scratch::make() const
{
    if ((mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) || (mkdir(run.c_str(), 0777) != 0 && errno != EEXIST))
        return "cannot make a working directory " + dir + ": " + errtext(errno);
    return "";
}

Result analyse(const Settings& s, const Scratch& w, const std::string& source, const std::string& base)
{
    clear_dir(w.run);
    const std::string link_path = w.run + "/" + base;
    if (symlink(source.c_str(), link_path.c_str()) != 0)
        return failed_result("cannot make a link to it in " + w.run + ": " + errtext(errno));
    const std::string shown_listing = s.shown_out + "/" + base + kSuffix[kListing];
    const std::string shown_log = s.shown_out + "/" + base + kSuffix[kLog];
    const int listing_fd = open_capture(w.capture[kListing]);
    const int log_fd = open_capture(w.capture[kLog]);
    if (listing_fd < 0 || log_fd < 0) {
        const int e = errno;
        if (listing_fd >= 0)
            close(listing_fd);
        if (log_fd >= 0)
            close(log_fd);
        return failed_result("cannot write " + shown_listing + ": " + errtext(e));
    }
    // quenlor takes the name after -f whole, even when it looks like an option.
    Child q;
    q.argv = {s.quenlor, "-f", base};
    q.dir = w.run;
    q.out = Sink{listing_fd, nullptr, shown_listing};
    q.err = Sink{log_fd, nullptr, shown_log};
    q.timeout = s.timeout;
    const Outcome o = run_child(q);
    std::string werr = o.write_error;
    if (close(listing_fd) != 0 && werr.empty())
        werr = "cannot write " + shown_listing + ": " + errtext(errno);
    if (close(log_fd) != 0 && werr.empty())
        werr = "cannot write " + shown_log + ": " + errtext(errno);
    if (o.kind == Outcome::interrupted || stopped_with_batch(o))
        return not_run();
    if (o.kind == Outcome::cannot_start)
        return failed_result(o.message);
    if (!werr.empty())
        return failed_result(werr);
    std::string raw_log;
    read_file(w.capture[kLog], raw_log);
    const std::string log = trim_lines(raw_log);
    // What a stopped run wrote is not its result: nothing is kept.
    if (o.kind == Outcome::timed_out) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "timed out after %g s", s.timeout);
        return failed_result(buf);
    }
    if (o.kind == Outcome::signalled)
        return failed_result(signal_text(o.code) + (log.empty() ? "" : "; " + log));

    Result res;
    res.keep = true;
    res.have[kListing] = true;
    res.file[kListing] = w.capture[kListing];
    if (!raw_log.empty()) {
        res.have[kLog] = true;
        res.file[kLog] = w.capture[kLog];
    }
    const std::string peak = find_peak(w.run, base);
    if (o.code != 0 || peak.empty()) {
        res.status = "failed";
        res.message = o.code != 0 ? "exit status " + std::to_string(o.code) : "exit status 0 but no peak file";
        if (!log.empty())
            res.message += "; " + log;
        return res;
    }
    res.have[kPeaks] = true;
    res.file[kPeaks] = peak;
    res.status = raw_log.empty() ? "analysed" : "warning";
    res.message = log;
    if (s.specgram.empty())
        return res;
    const int fd = open_capture(w.capture[kSpecgram]);
    if (fd < 0)
        return res;
    // After "--": a name that looks like an option is a recording.
    Child g;
    g.argv = {s.specgram, "-n", "64", "--", base};
    g.dir = w.run;
    g.out = Sink{fd, nullptr, s.shown_out + "/" + base + kSuffix[kSpecgram]};
    g.timeout = s.timeout;
    const Outcome go = run_child(g);
    const bool closed = close(fd) == 0;
    if (go.kind == Outcome::interrupted || stopped_with_batch(go))
        return not_run();
    if (closed && go.write_error.empty() && go.kind == Outcome::exited && go.code == 0) {
        res.have[kSpecgram] = true;
        res.file[kSpecgram] = w.capture[kSpecgram];
    }
    return res;
}

Record record_of(long k, const std::string& base, const Result& res)
{
    Record r;
    r.k = k;
    r.status = res.status;
    r.base = base;
    r.message = res.message;
    return r;
}

namespace {

// Holds a shared lock of the record file for as long as it lives (where the
// file system has no locks, none: the check of the link count still holds).
class SharedLock {
public:
    explicit SharedLock(int fd) : fd_(fd)
    {
        while (flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~SharedLock() { flock(fd_, LOCK_UN); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    int fd_;
};

}  // namespace

Settled settle(const Settings& s, int done, long long at, const Result& res, Record& r)
{
    const SharedLock lock(done);
    struct stat st;
    if (fstat(done, &st) != 0 || st.st_nlink == 0)
        return Settled::closed;
    if (res.keep) {
        Record pre = r;
        pre.pending = true;
        for (int k = 0; k < kOutputs; ++k)
            pre.files[k] = res.have[k] ? file_stamp(res.file[k]) : FileStamp();
        if (!pwrite_all(done, record_text(pre), static_cast<off_t>(at)))
            return Settled::failed;
        const std::string err = commit(s.outdir, s.shown_out, r.base, res, r);
        if (!err.empty()) {
            r.status = "failed";
            r.message = err;
        }
    }
    return pwrite_all(done, record_text(r), static_cast<off_t>(at)) ? Settled::written : Settled::failed;
}

JobRun run_job(const Settings& s, const Scratch& w, const std::string& scratch_error, int done, long long records_at,
               const std::vector<JobEntry>& entries, const std::vector<bool>& skip, const std::function<bool()>& go_on)
{
    JobRun out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop_signal() || !go_on()) {
            out.stopped = true;
            break;
        }
        if (i < skip.size() && skip[i])
            continue;
        const JobEntry& e = entries[i];
        const Result res = scratch_error.empty() ? analyse(s, w, e.path, e.base) : failed_result(scratch_error);
        if (res.status == "notrun" || stop_signal()) {
            out.stopped = true;
            break;
        }
        Record r = record_of(e.k, e.base, res);
        const Settled put = settle(s, done, records_at + static_cast<long long>(i * kRecord), res, r);
        // closed: the batch has ended without this job (its parallel was
        // gone before it could stop it): nothing more is run or committed.
        if (put == Settled::closed) {
            out.stopped = true;
            break;
        }
        if (put == Settled::failed) {
            out.error = errtext(errno);
            break;
        }
    }
    return out;
}

std::string commit(const std::string& outdir, const std::string& shown_out, const std::string& base,
                   const Result& res, Record& r)
{
    std::string error;
    for (int k = 0; k < kOutputs && error.empty(); ++k) {
        const std::string to = outdir + "/" + base + kSuffix[k];
        if (res.have[k]) {
            if (rename(res.file[k].c_str(), to.c_str()) != 0)
                error = "cannot write " + shown_out + "/" + base + kSuffix[k] + ": " + errtext(errno);
        } else if (unlink(to.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + shown_out + "/" + base + kSuffix[k] + ": " + errtext(errno);
        }
    }
    // What outdir now holds of the recording, all of it the batch's.
    r.committed = true;
    for (int k = 0; k < kOutputs; ++k)
        r.files[k] = file_stamp(outdir + "/" + base + kSuffix[k]);
    return error;
}

}  // namespace qb
