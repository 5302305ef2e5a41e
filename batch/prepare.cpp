// quenlor-batch-worker prepare: checks the names and OUTDIR, and writes the
// plan. Refuses the batch, before anything is written, when two recordings
// share a base name, an output name would be too long, an input is one of
// the files the batch or its report may write or remove, or OUTDIR holds
// such a file that the batch did not write. Then makes OUTDIR and the
// staging directory in it, decides what --resume runs, groups the
// recordings to run into jobs, reserves each job's records, and prints the
// staging directory, the number of recordings to run and of jobs. A batch
// through Slurm (--mode slurm) also gets STAGE/slurm/: queue/ with a file
// per job, which an array task takes by renaming it, and tasks/ for the
// tasks' notes.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "batch_text.h"
#include "books.h"
#include "files.h"
#include "outdir.h"
#include "stage.h"
#include "worker.h"

namespace qb {

namespace {

struct PrepareArgs {
    std::string outdir;
    long owner = 0;
    bool from_stdin = false, nul = false, resume = false, report = false, matrix = false;
    std::string mode = "local";  // local, shared, transfer or slurm
    long slots = 1;
    std::vector<std::string> names;
};

PrepareArgs parse_args(const std::vector<std::string>& args)
{
    PrepareArgs a;
    a.owner = getppid();
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& s = args[i];
        const bool more = i + 1 < args.size();
        if (s == "--") {
            ++i;
            break;
        }
        if (s == "--outdir" && more)
            a.outdir = args[++i];
        else if (s == "--owner" && more)
            a.owner = std::atol(args[++i].c_str());
        else if (s == "--mode" && more)
            a.mode = args[++i];
        else if (s == "--slots" && more)
            a.slots = std::max(1L, std::atol(args[++i].c_str()));
        else if (s == "--stdin")
            a.from_stdin = true;
        else if (s == "--null")
            a.nul = true;
        else if (s == "--resume")
            a.resume = true;
        else if (s == "--report")
            a.report = true;
        else if (s == "--matrix")
            a.matrix = true;
        else
            die("prepare: unknown argument " + shown(s));
    }
    if (a.mode != "local" && a.mode != "shared" && a.mode != "transfer" && a.mode != "slurm")
        die("prepare: unknown mode " + shown(a.mode));
    a.names.assign(args.begin() + static_cast<long>(i), args.end());
    return a;
}

void read_names(int fd, char sep, std::vector<std::string>& names)
{
    std::string text;
    if (!read_fd(fd, text))
        die("cannot read the names on standard input: " + errtext(errno));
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

// Which quenlor makes the results: this machine's file (device, inode,
// size, time of change), or for other machines its name only.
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
    return "n" + hash_text(quenlor);
}

Stamp recording_stamp(const std::string& qid, const std::string& path, bool specgram)
{
    Stamp s;
    s.quenlor = qid;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.regular = true;
    s.size = static_cast<long long>(st.st_size);
    s.sec = static_cast<long long>(st.st_mtim.tv_sec);
    s.nsec = static_cast<long>(st.st_mtim.tv_nsec);
    s.specgram = specgram;
    return s;
}

// The longest name a file may have in the output directory.
long name_limit(const std::string& outdir)
{
    std::string probe = outdir;
    struct stat st;
    while (!probe.empty() && stat(probe.c_str(), &st) != 0) {
        std::string parent;
        split_tail(probe, '/', &parent);
        probe = parent;
    }
    const long max = pathconf(probe.empty() ? "." : probe.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : 255;
}

// No file the batch or its report may write or remove may be an input: the
// named files by identity (hard and symbolic links count), the report's
// folder, its temporaries and staging directories by where the input is.
void refuse_outputs_as_inputs(const PrepareArgs& a, const std::vector<std::string>& bases)
{
    struct stat st;
    std::map<std::pair<dev_t, ino_t>, size_t> inputs;
    for (size_t k = 0; k < a.names.size(); ++k) {
        if (stat(a.names[k].c_str(), &st) == 0)
            inputs.emplace(std::make_pair(st.st_dev, st.st_ino), k);
    }
    std::vector<std::string> outs = {kMatrix, kJoblog, kManifest, kJournal, kIndex};
    for (const auto& b : bases)
        for (const char* suffix : kSuffix)
            outs.push_back(b + suffix);
    for (const auto& o : outs) {
        if (stat((a.outdir + "/" + o).c_str(), &st) != 0)
            continue;
        const auto hit = inputs.find(std::make_pair(st.st_dev, st.st_ino));
        if (hit != inputs.end())
            die("the input " + shown(a.names[hit->second]) + " is also the output file " +
                shown(a.outdir + "/" + o) + " of this batch; not running");
    }
    char buf[PATH_MAX];
    if (!realpath(a.outdir.c_str(), buf))
        return;
    const std::string out = std::string(buf) == "/" ? "" : buf;
    for (const auto& name : a.names) {
        if (!realpath(name.c_str(), buf))
            continue;
        const std::string p = buf;
        if (p.size() <= out.size() + 1 || p.compare(0, out.size() + 1, out + "/") != 0)
            continue;
        const std::string rel = p.substr(out.size() + 1);
        const std::string top = rel.substr(0, rel.find('/'));
        if (top == kReportDir || top.rfind(kReportTmp, 0) == 0 || top.rfind(kStagePrefix, 0) == 0)
            die("the input " + shown(name) + " is in " + shown(a.outdir + "/" + top) +
                (top == kReportDir ? ", the folder of the batch's report" : ", a folder the batch may remove") +
                "; not running");
    }
}

// Files the batch would replace or remove that it did not write.
void refuse_foreign_files(const PrepareArgs& a, const OutdirState& st, const std::string& absout,
                          const std::vector<PlanEntry>& plan)
{
    std::vector<std::string> found;
    for (const auto& e : plan) {
        if (e.job < 0)
            continue;
        for (int k = 0; k < kOutputs; ++k) {
            const std::string why = foreign_output(st, absout, e.base, k);
            if (!why.empty())
                found.push_back(e.base + kSuffix[k] + " " + why);
        }
    }
    std::vector<const char*> own = {kManifest, kJoblog};
    if (a.matrix)
        own.push_back(kMatrix);
    for (const char* name : own) {
        const std::string why = foreign_reason(st, absout, name);
        if (!why.empty())
            found.push_back(std::string(name) + " " + why);
    }
    if (a.report)
        for (const auto& f : foreign_report_files(st, absout))
            found.push_back(f);
    if (found.empty())
        return;
    const std::string dir = a.outdir.empty() || a.outdir.back() == '/' ? a.outdir : a.outdir + "/";
    for (size_t i = 0; i < found.size() && i < 5; ++i)
        say(shown(dir + found[i]));
    if (found.size() > 5)
        say("and " + std::to_string(found.size() - 5) + " more files like them");
    const bool one = found.size() == 1;
    die(std::string(one ? "this file" : "these files") + " of " + shown(a.outdir) +
        " would be replaced or removed by the batch, which keeps every file it did not write: not running (move " +
        (one ? "it" : "them") + " away, or choose another -o)");
}

// Jobs of about four per slot, at most 64 recordings each. A job that
// crosses to another machine costs a transfer and a few ssh calls: it
// carries at least 16 recordings where every slot still gets one, and at
// most 256; the first round of jobs is a quarter of that size and the next
// a half (never below 16), so that the first runs begin sooner and the
// larger jobs' transfers overlap the runs before them.
long job_size(long to_run, long slots, const std::string& mode, long job)
{
    long g = (to_run + 4 * slots - 1) / (4 * slots);
    if (mode != "transfer")
        return std::min(std::max(g, 1L), 64L);
    const long each = (to_run + slots - 1) / slots;
    g = std::min(std::max(g, std::min(16L, each)), 256L);
    g = std::max(g, 1L);
    const long round = (job - 1) / slots;
    return round >= 2 ? g : std::max(std::min(g, 16L), g >> (2 - round));
}

}  // namespace

int cmd_prepare(const std::vector<std::string>& args)
{
    PrepareArgs a = parse_args(args);
    if (a.from_stdin)
        read_names(0, a.nul ? '\0' : '\n', a.names);
    if (a.names.empty())
        die("no recordings given");

    struct stat st;
    const bool out_exists = stat(a.outdir.c_str(), &st) == 0;
    if ((out_exists && !S_ISDIR(st.st_mode)) || (!out_exists && lstat(a.outdir.c_str(), &st) == 0))
        die(shown(a.outdir) + " exists and is not a directory");

    const long name_max = name_limit(a.outdir);
    const std::string longest = longest_suffix(a.report);
    std::vector<PlanEntry> plan(a.names.size());
    std::vector<std::string> bases, dirs;
    std::map<std::string, size_t> seen;
    for (size_t k = 0; k < a.names.size(); ++k) {
        std::string t = a.names[k];
        while (t.size() > 1 && t.back() == '/')
            t.pop_back();
        std::string dir;
        const std::string base = split_tail(t, '/', &dir);
        if (t.find('/') == std::string::npos)
            dir = ".";
        else if (dir.empty())
            dir = "/";
        if (base.empty() || base == "." || base == "..")
            die(shown(a.names[k]) + " names no file");
        if (static_cast<long>(base.size() + longest.size()) > name_max)
            die(shown(a.names[k]) + ": its output file " + shown(base + longest) +
                " would be longer than the file-name limit of " + std::to_string(name_max) + " bytes");
        const auto [it, fresh] = seen.emplace(base, k);
        if (!fresh)
            die(shown(a.names[it->second]) + " and " + shown(a.names[k]) + " have the same base name " + shown(base) +
                "; their outputs would collide");
        bases.push_back(base);
        dirs.push_back(dir);
    }

    OutdirState state;
    std::string absout;
    if (out_exists) {
        refuse_outputs_as_inputs(a, bases);
        absout = absolute_dir(a.outdir);
        const std::string why = load_outdir(absout, a.outdir, a.owner, state);
        if (!why.empty())
            die(why);
        for (const auto& note : state.notes)
            say(note);
    }

    // The plan: each recording's path and stamp, and whether it runs. The
    // nodes of a Slurm cluster run this machine's quenlor, at the same path
    // on the shared file system: its results are this machine's.
    const bool remote = a.mode == "shared" || a.mode == "transfer";
    const std::string qid = quenlor_id(env("QB_QUENLOR", "quenlor"), remote);
    std::map<std::string, std::string> physical;
    long to_run = 0;
    for (size_t k = 0; k < a.names.size(); ++k) {
        auto known = physical.find(dirs[k]);
        if (known == physical.end())
            known = physical.emplace(dirs[k], absolute_dir(dirs[k])).first;
        std::string dir = known->second;
        if (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        PlanEntry& e = plan[k];
        e.name = a.names[k];
        e.base = bases[k];
        e.path = (dir == "/" ? "" : dir) + "/./" + bases[k];
        const Stamp now = recording_stamp(qid, e.path, a.report);
        e.stamp = stamp_text(now);
        bool run = true;
        if (a.resume && out_exists) {
            const auto last = state.journal.recordings.find(e.base);
            FileStamp on_disk[kOutputs];
            for (int o = 0; o < kOutputs; ++o)
                on_disk[o] = file_stamp(absout + "/" + e.base + kSuffix[o]);
            run = resume_decision(last == state.journal.recordings.end() ? nullptr : &last->second, now, on_disk,
                                  a.report) != Resume::skip;
        }
        e.job = run ? 0 : -1;
        to_run += run;
    }
    if (out_exists)
        refuse_foreign_files(a, state, absout, plan);

    if (!mkdirs(a.outdir))
        die("cannot make the directory " + shown(a.outdir) + ": " + errtext(errno));
    absout = absolute_dir(a.outdir);
    // What batches that were killed committed is known from here on.
    if (!save_journal(absout, state.journal))
        die("cannot write " + shown(a.outdir + "/" + kJournal) + ": " + errtext(errno));
    close_stale_records(state);
    for (const auto& p : state.stale)
        remove_tree(p);

    std::string stage_tmpl = absout + "/" + kStagePrefix + std::to_string(a.owner) + ".XXXXXX";
    std::vector<char> tmpl(stage_tmpl.begin(), stage_tmpl.end());
    tmpl.push_back('\0');
    if (!mkdtemp(tmpl.data()))
        die("cannot write in " + shown(a.outdir) + ": " + errtext(errno));
    const std::string stage = tmpl.data();
    auto fail = [&](const std::string& what) {
        const int e = errno;
        remove_tree(stage);
        die("cannot write " + shown(what) + ": " + errtext(e));
    };
    if (!write_atomic(stage + "/owner", host_name() + " " + std::to_string(a.owner) + " " + start_time(a.owner) + "\n"))
        fail(stage + "/owner");
    if (a.mode == "transfer" && mkdir((stage + "/in").c_str(), 0777) != 0)
        fail(stage + "/in");
    const std::string queue = stage + "/slurm/queue";
    if (a.mode == "slurm") {
        for (const std::string& d : {stage + "/slurm", queue, stage + "/slurm/tasks"})
            if (mkdir(d.c_str(), 0777) != 0)
                fail(d);
    }

    // Jobs of consecutive recordings, and the room for their records.
    long jobs = 0;
    long long records_at = 0;
    std::string todo, jobs_text, index_text, job_text;
    long in_job = 0;
    auto close_job = [&]() {
        if (in_job == 0)
            return;
        const std::string name = std::to_string(jobs);
        JobIndex ix;
        ix.text_at = static_cast<long long>(jobs_text.size());
        ix.text_len = static_cast<long long>(job_text.size());
        ix.records_at = records_at;
        ix.count = in_job;
        index_text += index_line(ix);
        jobs_text += job_text;
        records_at += in_job * static_cast<long long>(kRecord);
        // Machines that share the file system write pages of their own.
        if (a.mode == "shared" || a.mode == "slurm")
            records_at = (records_at + 4095) / 4096 * 4096;
        if (a.mode == "transfer" && !write_atomic(stage + "/in/" + name + "/list", job_text))
            fail(stage + "/in/" + name + "/list");
        if (a.mode == "slurm") {
            const int fd = open((queue + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                fail(queue + "/" + name);
            close(fd);
        }
        todo += name + "\n";
        job_text.clear();
        in_job = 0;
    };
    for (size_t k = 0; k < plan.size(); ++k) {
        PlanEntry& e = plan[k];
        if (e.job < 0)
            continue;
        if (in_job == 0) {
            ++jobs;
            if (a.mode == "transfer") {
                const std::string in = stage + "/in/" + std::to_string(jobs);
                if (mkdir(in.c_str(), 0777) != 0 || mkdir((in + "/r").c_str(), 0777) != 0)
                    fail(in);
            }
        }
        e.job = jobs;
        e.slot = in_job++;
        job_text += job_line({static_cast<long>(k), e.base, e.path});
        if (a.mode == "transfer") {
            // What the transfer sends: the recording under its base name (a
            // symbolic link, which the transfer follows).
            const std::string link = stage + "/in/" + std::to_string(jobs) + "/r/" + e.base;
            if (symlink(e.path.c_str(), link.c_str()) != 0)
                fail(link);
        }
        if (in_job == job_size(to_run, a.slots, a.mode, jobs))
            close_job();
    }
    close_job();
    if (!write_atomic(stage + "/jobs", jobs_text))
        fail(stage + "/jobs");
    if (!write_atomic(stage + "/jobs.index", index_text))
        fail(stage + "/jobs.index");
    const int done = open((stage + "/done").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (done < 0)
        fail(stage + "/done");
    const int e = records_at > 0 ? posix_fallocate(done, 0, static_cast<off_t>(records_at)) : 0;
    close(done);
    if (e != 0) {
        errno = e;
        fail(stage + "/done");
    }
    std::string plan_text;
    for (const auto& e : plan)
        plan_text += plan_line(e);
    if (!write_atomic(stage + "/plan", plan_text))
        fail(stage + "/plan");
    if (!write_atomic(stage + "/todo", todo))
        fail(stage + "/todo");
    const std::string out = stage + "/\n" + std::to_string(to_run) + "\n" + std::to_string(jobs) + "\n";
    if (!write_all(1, out))
        fail("standard output");
    return 0;
}

}  // namespace qb
