// quenlor-batch-worker finish: the end of a batch. Reads the plan and the
// jobs' records, prints every failure and warning, brings the journal up to
// date, commits the manifest and the job log, writes r.csv (--matrix) and
// prints the summary. The batch's files are marked pending in the journal
// while they are being committed, so that a batch killed in between still
// knows them as its own.
//
// noted [--before]: around quenlor-report, records in the journal what the
// report may write (before) and then what it wrote: index.html, the tree of
// report/, and the temporaries (.report-*) it left.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>

#include "batch_text.h"
#include "books.h"
#include "child.h"
#include "files.h"
#include "matrix.h"
#include "outdir.h"
#include "slurm_books.h"
#include "stage.h"
#include "worker.h"

namespace qb {

namespace {

// Jobs that ended by a signal or could not reach their machine, from
// parallel's job log: "job N on HOST ...".
std::vector<std::string> failed_jobs(const std::string& joblog, const std::map<long, long>& short_jobs)
{
    std::vector<std::string> out;
    std::string text;
    if (!read_file(joblog, text))
        return out;
    for (const auto& line : split(text, '\n')) {
        const auto f = split(line, '\t');
        if (f.size() < 9 || f[0] == "Seq")
            continue;
        const long seq = std::atol(f[0].c_str());
        const int exitval = std::atoi(f[6].c_str());
        const int sig = std::atoi(f[7].c_str());
        if (!short_jobs.count(seq) || (exitval == 0 && sig == 0))
            continue;
        const std::string where = f[1] == ":" ? "" : " on " + shown(f[1]);
        if (sig != 0)
            out.push_back("job " + f[0] + where + " was " + signal_text(sig));
        else if (exitval == 255 && f[1] != ":")
            out.push_back("job " + f[0] + where + " could not reach its machine (ssh failed)");
        else
            out.push_back("job " + f[0] + where + " ended with status " + f[6]);
    }
    return out;
}

// The job log with each host as it was given (not the script that holds
// its ssh command).
void name_hosts(const std::string& stage)
{
    std::string names, log;
    if (!read_file(stage + "/hosts.names", names) || names.empty() || !read_file(stage + "/" + kJoblog, log))
        return;
    std::map<std::string, std::string> given;
    for (const auto& line : split(names, '\n')) {
        const auto f = split(line, '\t');
        if (f.size() == 2)
            given[unesc_field(f[0])] = unesc_field(f[1]);
    }
    std::string out;
    for (const auto& line : split(log, '\n')) {
        auto f = split(line, '\t');
        if (f.size() > 2 && given.count(f[1]))
            f[1] = given[f[1]];
        for (size_t i = 0; i < f.size(); ++i)
            out += (i ? "\t" : "") + f[i];
        out += "\n";
    }
    out.pop_back();
    write_atomic(stage + "/" + kJoblog, out);
}

bool commit_file(const std::string& from, const std::string& to, Journal& j, const std::string& name)
{
    if (rename(from.c_str(), to.c_str()) != 0)
        return false;
    j.files[name] = file_stamp(to);
    return true;
}

}  // namespace

int cmd_finish(const std::vector<std::string>& args)
{
    const Settings s = settings_from_env();
    bool interrupted = false, matrix = false, keep_records = false;
    std::string tolvar;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--interrupted")
            interrupted = true;
        else if (args[i] == "--matrix")
            matrix = true;
        else if (args[i] == "--keep-records")
            keep_records = true;
        else if (args[i] == "--tolvar" && i + 1 < args.size())
            tolvar = args[++i];
        else if (args[i] == "--jobs" && i + 1 < args.size())
            ++i;
    }
    catch_signals(true);
    // A stop that came while this process was starting (with the stop
    // signals ignored, as quenlor-batch starts it), before it could catch
    // the SIGURG that passes it on: quenlor-batch notes it in the stage.
    if (exists(s.stage + "/" + kStopNote))
        raise(SIGURG);
    // Through Slurm the job log is made from the tasks' notes.
    const bool slurm = is_slurm_stage(s.stage);
    if (slurm) {
        std::vector<TaskRun> runs = read_task_runs(s.stage);
        SlurmJobs ids;
        const std::string log = joblog_text(runs, read_slurm_jobs(s.stage, ids) ? ids.array : "?");
        if (log.empty())
            unlink((s.stage + "/" + kJoblog).c_str());
        else if (!write_atomic(s.stage + "/" + kJoblog, log))
            say("cannot write " + shown(s.stage + "/" + kJoblog) + ": " + errtext(errno));
    }
    name_hosts(s.stage);
    std::vector<PlanEntry> plan;
    if (!load_plan(s.stage, plan))
        die("cannot read the plan " + shown(s.stage + "/plan"));
    // The records are read, and the journal written with them, under an
    // exclusive lock of the record file, which is unlinked then: a job that
    // still runs finds it closed and commits nothing more (see settle).
    const std::string done_path = s.stage + "/done";
    const int done = open(done_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (done >= 0)
        lock_records(done);
    const auto records = read_records(s.stage, plan);
    Journal journal;
    std::string text;
    if (read_file(s.outdir + "/" + kJournal, text))
        parse_journal(text, journal);

    std::string manifest = std::string(kManifestHead) + "\n";
    std::string messages;
    Counts n;
    std::vector<std::string> peak_bases;
    std::map<long, long> short_jobs;  // jobs with recordings that did not run, and how many
    for (size_t k = 0; k < plan.size(); ++k) {
        const PlanEntry& e = plan[k];
        ++n.recordings;
        ManifestLine m{"notrun", e.base, e.name, "", e.stamp};
        const auto rec = records.find(k);
        if (e.job < 0) {
            const auto last = journal.recordings.find(e.base);
            if (last != journal.recordings.end()) {
                m.status = last->second.status;
                m.message = last->second.message;
                m.stamp = last->second.stamp;
            }
        } else if (rec != records.end()) {
            m.status = rec->second.status;
            m.message = rec->second.message;
            journal_record(journal, rec->second, e.stamp);
            if (m.status == "failed")
                messages += prog + ": FAILED " + shown(e.name) + ": " + shown(m.message) + "\n";
            else if (m.status == "warning")
                for (const auto& line : split(m.message, '\n'))
                    messages += prog + ": warning for " + shown(e.name) + ": " + shown(line) + "\n";
        } else {
            ++short_jobs[e.job];
        }
        if (m.status == "analysed" || m.status == "warning") {
            ++n.analysed;
            peak_bases.push_back(e.base);
            n.warned += m.status == "warning";
        } else if (m.status == "failed") {
            ++n.failed;
        } else {
            ++n.notrun;
        }
        manifest += manifest_line(m);
    }
    if (!interrupted && slurm)
        for (const auto& line : slurm_faults(s.stage, short_jobs))
            messages += prog + ": " + line + "\n";
    else if (!interrupted)
        for (const auto& j : failed_jobs(s.stage + "/" + kJoblog, short_jobs))
            messages += prog + ": " + j + "; its recordings that had not ended did not run\n";
    bool bad = n.failed > 0 || n.notrun > 0;
    if (!write_all(2, messages))
        bad = true;

    // The journal first, with the files about to be committed pending.
    const std::string out = s.outdir + "/";
    const std::string shown_out = s.shown_out + "/";
    journal.pending.insert(kManifest);
    journal.pending.insert(kJoblog);
    if (matrix)
        journal.pending.insert(kMatrix);
    // On a full disk the records' space goes to the journal; once it holds
    // them, to the manifest and r.csv. (Unless they are kept for a second
    // try at these books: the final job of a batch through Slurm may be
    // stopped half-way.)
    bool saved = save_journal(s.outdir, journal);
    if (!keep_records)
        unlink(done_path.c_str());
    if (done >= 0)
        close(done);
    if (!saved)
        saved = save_journal(s.outdir, journal);
    if (!saved) {
        say("cannot write " + shown(shown_out + kJournal) + ": " + errtext(errno));
        bad = true;
    } else if (keep_records) {
        // Records kept, but the journal holds them: the staging directory
        // may go with its batch.
        write_atomic(s.stage + "/" + kRecordsRead, "");
    }
    if (!write_atomic(s.stage + "/" + kManifest, manifest) ||
        !commit_file(s.stage + "/" + kManifest, out + kManifest, journal, kManifest)) {
        say("cannot write " + shown(shown_out + kManifest) + ": " + errtext(errno));
        bad = true;
    }
    if (exists(s.stage + "/" + kJoblog)) {
        if (!commit_file(s.stage + "/" + kJoblog, out + kJoblog, journal, kJoblog)) {
            say("cannot write " + shown(shown_out + kJoblog) + ": " + errtext(errno));
            bad = true;
        }
    } else {
        // Nothing ran (--resume found everything done): an earlier job log
        // would describe another batch.
        unlink((out + kJoblog).c_str());
        journal.files.erase(kJoblog);
    }
    bool stopped = false;
    if (matrix && (interrupted || stop_signal())) {
        // r.csv of an earlier batch would not match this batch's manifest.
        unlink((out + kMatrix).c_str());
        journal.files.erase(kMatrix);
        stopped = !interrupted;
    } else if (matrix) {
        const MatrixOutcome mo = write_matrix(peak_bases, s.outdir, s.shown_out, tolvar);
        std::string t;
        for (const auto& msg : mo.messages)
            t += prog + ": " + shown(msg) + "\n";
        if (!write_all(2, t))
            bad = true;
        if (mo.stopped) {
            unlink((out + kMatrix).c_str());
            journal.files.erase(kMatrix);
            stopped = true;
        } else if (!mo.write_error.empty()) {
            say(shown(mo.write_error));
            bad = true;
        } else {
            journal.files[kMatrix] = file_stamp(out + kMatrix);
        }
        if (mo.missing > 0 && !mo.stopped) {
            say("FAILED: " + std::to_string(mo.missing) + " cells of " + shown(shown_out + kMatrix) +
                " have no r (tolvar failed)");
            bad = true;
        }
    }
    if (stopped) {
        say(shown(shown_out + kMatrix) + " was not written: interrupted");
        bad = true;
    }
    for (const char* name : {kManifest, kJoblog, kMatrix})
        journal.pending.erase(name);
    if (!save_journal(s.outdir, journal)) {
        say("cannot write " + shown(shown_out + kJournal) + ": " + errtext(errno));
        bad = true;
    }
    const std::string summary = summary_line(n, interrupted || stopped);
    if (!write_all(1, summary)) {
        say("cannot write standard output: " + errtext(errno));
        write_all(2, summary);
        bad = true;
    }
    return bad ? 1 : 0;
}

int cmd_noted(const std::vector<std::string>& args)
{
    const Settings s = settings_from_env();
    const bool before = args.size() == 1 && args[0] == "--before";
    Journal journal;
    std::string text;
    if (read_file(s.outdir + "/" + kJournal, text))
        parse_journal(text, journal);
    if (before) {
        for (const char* name : {kIndex, kReportDir, kReportTmp})
            journal.pending.insert(name);
    } else {
        for (const char* name : {kIndex, kReportDir, kReportTmp})
            journal.pending.erase(name);
        const FileStamp index = file_stamp(s.outdir + "/" + kIndex);
        if (index.present())
            journal.files[kIndex] = index;
        else
            journal.files.erase(kIndex);
        journal.report_tree = tree_digest(s.outdir + "/" + kReportDir);
        journal.leftovers.clear();
        for (const auto& name : dir_names(s.outdir))
            if (name.rfind(kReportTmp, 0) == 0)
                journal.leftovers.insert(name);
    }
    if (!save_journal(s.outdir, journal))
        die("cannot write " + shown(s.shown_out + "/" + kJournal) + ": " + errtext(errno));
    return 0;
}

}  // namespace qb
