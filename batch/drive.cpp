// quenlor-batch-worker drive -- PARALLEL ARGS...: runs GNU parallel in the
// staging directory and commits, as each job's output comes back, the
// frames that jobs on other machines send (the files of each recording),
// exactly as a local job commits its own. A stop signal is passed to
// parallel as SIGINT, and what arrived whole before it ended is still
// committed. Exits with parallel's status (128 + the signal when it was
// stopped), after saying so when a signal from outside killed parallel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "analyse.h"
#include "batch_text.h"
#include "books.h"
#include "child.h"
#include "files.h"
#include "stage.h"
#include "worker.h"

namespace qb {

namespace {

struct Job {
    JobIndex ix;
    std::vector<JobEntry> entries;
};

class Collector {
public:
    explicit Collector(const Settings& s) : s_(s), scratch_(s.stage + "/c" + std::to_string(getpid())) {}
    ~Collector()
    {
        if (done_ >= 0)
            close(done_);
        remove_tree(scratch_);
    }
    // Takes a piece of parallel's output; false once it is not frames.
    bool feed(const char* p, size_t n)
    {
        if (broken_)
            return true;
        buf_.append(p, n);
        std::vector<Frame> frames;
        if (!take_frames(buf_, frames)) {
            say("what came back from a job is not the worker's output; the rest of it is ignored");
            broken_ = true;
            buf_.clear();
        }
        for (const auto& f : frames)
            put(f);
        return true;
    }

private:
    const Settings& s_;
    std::string scratch_;
    std::string buf_;
    bool broken_ = false;
    std::map<long, Job> jobs_;
    int done_ = -1;

    const Job& job(long n)
    {
        auto it = jobs_.find(n);
        if (it != jobs_.end())
            return it->second;
        Job j;
        read_job(s_.stage, n, j.ix, j.entries);
        return jobs_[n] = j;
    }

    void put(const Frame& f)
    {
        const Job& j = job(f.job);
        const auto& entries = j.entries;
        // Only a recording of that job, in its place, under its name.
        if (f.slot < 0 || static_cast<size_t>(f.slot) >= entries.size() ||
            entries[static_cast<size_t>(f.slot)].k != f.k || entries[static_cast<size_t>(f.slot)].base != f.base ||
            (f.status != "analysed" && f.status != "warning" && f.status != "failed")) {
            say("a job sent back a result for a recording it did not have; it is ignored");
            return;
        }
        Result res;
        res.status = f.status;
        res.message = f.message;
        res.keep = f.has[kListing];
        Record r = record_of(f.k, f.base, res);
        std::string err;
        if (res.keep) {
            if (!exists(scratch_) && mkdir(scratch_.c_str(), 0777) != 0)
                err = "cannot make " + scratch_ + ": " + errtext(errno);
            for (int k = 0; k < kOutputs && err.empty(); ++k) {
                if (!f.has[k])
                    continue;
                res.have[k] = true;
                res.file[k] = scratch_ + "/" + std::to_string(k);
                if (!write_atomic(res.file[k], f.data[k]))
                    err = "cannot write " + s_.shown_out + "/" + f.base + kSuffix[k] + ": " + errtext(errno);
            }
            if (!err.empty()) {
                res = failed_result(err);
                r = record_of(f.k, f.base, res);
            }
        }
        if (done_ < 0)
            done_ = open((s_.stage + "/done").c_str(), O_WRONLY | O_CLOEXEC);
        // (Never closed here: the batch reads its records once this process
        // has ended.)
        if (done_ < 0 ||
            settle(s_, done_, j.ix.records_at + f.slot * static_cast<long long>(kRecord), res, r) == Settled::failed)
            say("cannot write the record of " + shown(f.base) + ": " + errtext(errno));
    }
};

}  // namespace

int cmd_drive(const std::vector<std::string>& args)
{
    if (args.size() < 2 || args[0] != "--")
        die("drive: needs -- and the command to run");
    const Settings s = settings_from_env();
    catch_signals(false);
    Collector collector(s);
    Child p;
    p.argv.assign(args.begin() + 1, args.end());
    p.dir = s.stage;
    p.out.feed = [&](const char* b, size_t n) { return collector.feed(b, n); };
    p.err.inherit = true;
    // SIGINT, not SIGTERM: parallel takes no notice of SIGTERM until its
    // first job has started (and then runs every job), while it ends its
    // jobs on SIGINT from the moment it starts.
    p.stop_with = SIGINT;
    const Outcome o = run_child(p);
    switch (o.kind) {
    case Outcome::cannot_start:
        die(o.message);
    case Outcome::interrupted:
        return 128 + stop_signal();
    case Outcome::signalled:
        say("GNU parallel was " + signal_text(o.code) + "; the recordings it had not run did not run");
        return 128 + o.code;
    default:
        return o.code;
    }
}

}  // namespace qb
