// quenlor-batch-worker: what OUTDIR holds and whose it is (outdir.h).
#include "outdir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "batch_text.h"
#include "files.h"
#include "slurm_books.h"
#include "stage.h"

namespace qb {

namespace {

// Whether the batch of a staging directory is gone: its owner process (on
// this machine) has ended, or is this one; and none of its jobs still runs
// (each holds its owner file locked).
bool owner_gone(const std::string& path, long self, bool other_host_gone)
{
    std::string owner;
    if (!read_file(path + "/owner", owner))
        return false;
    while (!owner.empty() && owner.back() == '\n')
        owner.pop_back();
    const auto f = split(owner, ' ');
    if (f.size() != 3)
        return false;
    if (f[0] != host_name())
        return other_host_gone;
    const long pid = std::atol(f[1].c_str());
    if (pid <= 0)
        return false;
    const bool gone = (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) || start_time(pid) != f[2];
    const bool mine = pid == self && start_time(pid) == f[2];
    return gone || mine;
}

bool unlocked(const std::string& path)
{
    const int lock = open((path + "/owner").c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (lock >= 0)
        close(lock);
    return free;
}

// The same for a batch through Slurm once its jobs were submitted: Slurm
// says whether they have ended (the process that submitted them may have
// ended long before, or run on another machine). While they have not
// ended, busy says so: their tasks still commit into OUTDIR and their
// final job will write its books, so no other batch may start there.
bool slurm_batch_gone(const std::string& path, const std::string& shown_path, const SlurmJobs& ids, long self,
                      std::vector<std::string>& notes, std::string& busy)
{
    std::map<std::string, std::string> states;
    std::string why;
    if (!squeue_states({ids.array, ids.final}, states, why)) {
        notes.push_back(shown(shown_path) + " belongs to the Slurm jobs " + ids.array + " and " + ids.final +
                        ", and Slurm cannot be asked whether they still run (" + shown(why) + "); it is left as it is");
        return false;
    }
    for (const auto& [id, state] : states) {
        if (is_active_state(state)) {
            busy = "the Slurm jobs " + ids.array + " and " + ids.final + " of an earlier batch into " +
                   shown(shown_path.substr(0, shown_path.rfind('/'))) + " have not ended: let them end (squeue -j " +
                   ids.array + "," + ids.final + ") or cancel them (scancel " + ids.array + " " + ids.final +
                   ") before another batch into it";
            return false;
        }
    }
    if (!owner_gone(path, self, true))
        return false;
    if (!exists(path + "/" + kSlurmDir + "/final.status"))
        notes.push_back("the batch of the Slurm jobs " + ids.array + " and " + ids.final + " in " + shown(shown_path) +
                        " did not finish its books (its final job did not end its work): what it committed is kept, "
                        "the rest did not run");
    return true;
}

bool stage_is_stale(const std::string& path, const std::string& shown_path, long self,
                    std::vector<std::string>& notes, std::string& busy)
{
    SlurmJobs ids;
    if (is_slurm_stage(path) && read_slurm_jobs(path, ids))
        return slurm_batch_gone(path, shown_path, ids, self, notes, busy);
    // (A batch through Slurm whose jobs were not both submitted has run
    // nothing: its array is released only once they are noted.)
    return owner_gone(path, self, false) && unlocked(path);
}

std::string changed_or_foreign(bool listed)
{
    return listed ? "has changed since quenlor-batch wrote it" : "was not written by quenlor-batch";
}

}  // namespace

size_t read_stage_records(const std::string& stage, Journal& j)
{
    std::vector<PlanEntry> plan;
    if (!load_plan(stage, plan))
        return 0;
    const auto records = read_records(stage, plan);
    const std::string outdir = stage.substr(0, stage.rfind('/'));
    size_t n = 0;
    for (const auto& [k, r] : records) {
        // Where the journal already holds the recording's files as they are
        // now, a later batch has written them (one that ran beside a job of
        // this one that outlived it): its word stands.
        const auto e = j.recordings.find(r.base);
        bool later = e != j.recordings.end() && e->second.known;
        for (int f = 0; f < kOutputs && later; ++f)
            later = file_stamp(outdir + "/" + r.base + kSuffix[f]) == e->second.files[f];
        if (!later) {
            journal_record(j, r, plan[k].stamp);
            ++n;
        }
    }
    return n;
}

std::string load_outdir(const std::string& absout, const std::string& shown_out, long self, OutdirState& st)
{
    st = OutdirState();
    const std::string jpath = absout + "/" + kJournal;
    std::string text;
    if (exists(jpath)) {
        if (!read_file(jpath, text) || !parse_journal(text, st.journal))
            return shown(shown_out + "/" + kJournal) + " is not the journal of quenlor-batch; the batch would "
                   "replace it: not running (move it away, or choose another -o)";
        st.has_journal = true;
    } else if (read_file(absout + "/" + kManifest, text)) {
        std::vector<ManifestLine> lines;
        if (parse_manifest(text, lines)) {
            // A batch that kept no journal wrote these.
            st.migrated = true;
            for (const auto& m : lines) {
                bool present[kOutputs];
                for (int k = 0; k < kOutputs; ++k)
                    present[k] = exists(absout + "/" + m.base + kSuffix[k]);
                st.journal.recordings[m.base] = entry_from_manifest(m, present);
            }
            for (const char* name : {kManifest, kJoblog, kMatrix, kIndex, kReportDir, kReportTmp})
                st.journal.pending.insert(name);
        }
    }
    for (const auto& n : dir_names(absout)) {
        if (n.rfind(kStagePrefix, 0) != 0)
            continue;
        const std::string path = absout + "/" + n;
        std::string busy;
        if (stage_is_stale(path, shown_out + "/" + n, self, st.notes, busy)) {
            const int done = open((path + "/done").c_str(), O_RDONLY | O_CLOEXEC);
            if (done >= 0) {
                lock_records(done);
                st.held.push_back(done);
            }
            read_stage_records(path, st.journal);
            st.stale.push_back(path);
        }
        if (!busy.empty())
            return busy;
    }
    return "";
}

std::string foreign_reason(const OutdirState& st, const std::string& absout, const std::string& name)
{
    const FileStamp now = file_stamp(absout + "/" + name);
    if (!now.present() || st.journal.pending.count(name))
        return "";
    const auto f = st.journal.files.find(name);
    if (f != st.journal.files.end() && f->second == now)
        return "";
    return changed_or_foreign(f != st.journal.files.end());
}

std::string foreign_output(const OutdirState& st, const std::string& absout, const std::string& base, int k)
{
    const FileStamp now = file_stamp(absout + "/" + base + kSuffix[k]);
    if (!now.present())
        return "";
    const auto e = st.journal.recordings.find(base);
    const bool listed = e != st.journal.recordings.end() && e->second.files[k].present();
    if (listed && (!e->second.known || e->second.files[k] == now))
        return "";
    return changed_or_foreign(listed);
}

std::vector<std::string> foreign_report_files(const OutdirState& st, const std::string& absout)
{
    // The report writes its files again whenever it runs (by the batch or
    // by hand): index.html is the report's when the journal lists it, and
    // report/ when it holds the names the report left there.
    std::vector<std::string> out;
    if (exists(absout + "/" + kIndex) && !st.journal.pending.count(kIndex) && !st.journal.files.count(kIndex))
        out.push_back(std::string(kIndex) + " " + changed_or_foreign(false));
    const std::string dir = absout + "/" + kReportDir;
    if (exists(dir) && !st.journal.pending.count(kReportDir)) {
        if (st.journal.report_tree.empty())
            out.push_back(std::string(kReportDir) + " " + changed_or_foreign(false));
        else if (tree_digest(dir) != st.journal.report_tree)
            out.push_back(std::string(kReportDir) + " holds files that quenlor-report did not write there");
    }
    if (!st.journal.pending.count(kReportTmp)) {
        for (const auto& n : dir_names(absout)) {
            if (n.rfind(kReportTmp, 0) == 0 && !st.journal.leftovers.count(n))
                out.push_back(n + " " + changed_or_foreign(false));
        }
    }
    return out;
}

void close_stale_records(OutdirState& st)
{
    for (const auto& p : st.stale)
        unlink((p + "/done").c_str());
    for (const int fd : st.held)
        close(fd);
    st.held.clear();
}

bool save_journal(const std::string& absout, const Journal& j)
{
    return write_atomic(absout + "/" + kJournal, journal_text(j));
}

}  // namespace qb
