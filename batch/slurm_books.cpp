// quenlor-batch-worker: the books of a batch through Slurm (slurm_books.h).
#include "slurm_books.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch_text.h"
#include "child.h"
#include "files.h"

namespace qb {

// Keeps the text files under STAGE/slurm and turns them, with squeue's answer, into a job log and
// messages on what did not run. The note_ functions build lines of tab-separated fields, and
// read_task_runs takes them apart again into runs sorted by task and run. read_claims learns from
// the file names in queue which task took which job. slurm_faults joins the three: a short job
// leads to its task, the task to its last run and its Slurm state, and describe_stop words the
// cause. Nothing is kept between calls, so each reader sees the directory as it is at that moment.
const char* const kSlurmDir = "slurm";

namespace {

// Fields are escaped before they are joined, so a tab or newline inside a value cannot pass for a
// separator; read_task_runs splits first and unescapes after. {"end", "0"} becomes "end", a tab,
// "0" and a newline.
std::string fields_line(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + esc_field(fields[i]);
    return line + "\n";
}

// At most 18 digits, so the largest value taken, 999999999999999999, stays below the limit of a
// 64-bit long and the atol calls that follow cannot overflow there. Signs, blanks and the empty
// string are refused.
bool whole_number(const std::string& s)
{
    return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Rounds to milliseconds: 12.3456 gives "12.346".
std::string seconds(double t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", t);
    return buf;
}

std::string slurm_path(const std::string& stage) { return stage + "/" + kSlurmDir; }

// What Slurm's own line in a task's output says of how it was stopped
// ("slurmstepd-NODE: error: *** JOB ID ON NODE CANCELLED AT TIME DUE TO
// TIME LIMIT ***"), for a job Slurm has forgotten; "" when it says nothing.
std::string cause_from_output(const std::string& output, const std::string& jobid)
{
    // tasks.out can hold the lines of several tasks; without an id there is no telling whose line
    // is whose.
    if (jobid.empty())
        return "";
    // The words on both sides of the id make it match whole: "*** JOB 12 ON " is not found in a
    // line about job 123.
    const std::string tag = "*** JOB " + jobid + " ON ";
    std::string cause;
    for (const auto& line : split(output, '\n')) {
        const size_t at = line.find(tag);
        if (at == std::string::npos || line.find(" CANCELLED AT ", at) == std::string::npos)
            continue;
        // The loop goes on after a match, so the last line about the job decides: one that was
        // preempted first and later hit its time limit is told as the time limit.
        if (line.find("DUE TO TIME LIMIT") != std::string::npos)
            cause = "was killed by its time limit";
        else if (line.find("DUE TO NODE FAILURE") != std::string::npos)
            cause = "was stopped: its node failed";
        else if (line.find("DUE TO PREEMPTION") != std::string::npos)
            cause = "was preempted";
        else if (line.find("DUE TO JOB REQUEUE") != std::string::npos)
            cause = "was requeued";
        else
            cause = "was cancelled";
    }
    return cause;
}

// The last line of a task's output that is not Slurm's own.
std::string last_message(const std::string& output)
{
    // Stays "" when there are only empty lines and slurmstepd's; describe_stop then leaves out the
    // message.
    std::string last;
    for (const auto& line : split(output, '\n'))
        if (!line.empty() && line.rfind("slurmstepd", 0) != 0)
            last = line;
    return last;
}

// Goes from the surest source to the weakest: a state that names the cause, then the run's own
// notes, then Slurm's line in the output. An empty state means squeue told nothing of the task,
// and last is null when the task left no notes; both are expected here.
std::string describe_stop(const std::string& state, const std::string& reason, const TaskRun* last,
                          const std::string& output)
{
    if (state == "CANCELLED")
        return "was cancelled";
    if (state == "TIMEOUT")
        return "was killed by its time limit";
    if (state == "NODE_FAIL")
        return "was stopped: its node failed";
    if (state == "PREEMPTED")
        return "was preempted";
    if (state == "OUT_OF_MEMORY")
        return "ran out of memory";
    if (state == "DEADLINE")
        return "passed its deadline";
    if (state == "BOOT_FAIL")
        return "could not start: its node failed to boot";
    // A task that began its work and never noted its end was killed, or
    // crashed: Slurm calls that a launch failure.
    if (state == "FAILED" && last && !last->ended) {
        const std::string m = last_message(output);
        return "ended before its work was done (its worker was killed, or crashed" +
               (m.empty() ? std::string() : ": " + shown(m)) + ")";
    }
    // A run that noted end signal 0 but still left recordings short counts as failed, even when
    // the state is empty.
    if (state == "FAILED" || (last && last->ended && last->end_signal == 0)) {
        std::string m = last_message(output);
        // Slurm's reason only stands in when the task printed nothing of its own; "None" would
        // tell the reader nothing.
        if (m.empty() && !reason.empty() && reason != "None")
            m = "Slurm: " + reason;
        return "failed" + (m.empty() ? std::string() : " (" + shown(m) + ")");
    }
    // Slurm has forgotten it: its own line in the task's output may say.
    const std::string said = cause_from_output(output, last ? last->jobid : "");
    if (!said.empty())
        return said;
    // The signal is not 0 here: a run that ended at 0 has returned as "failed" above.
    if (last && last->ended)
        return "was " + signal_text(last->end_signal);
    if (!last)
        return "ended before it started its work";
    return "was killed";
}

}  // namespace

// The directory alone decides; the files in it may not have been written yet.
bool is_slurm_stage(const std::string& stage) { return is_dir(slurm_path(stage)); }

// Keys go out unescaped, so a key must not hold a tab or newline. The map's order makes the text
// the same for the same settings. An empty map gives "", which parse_settings refuses.
std::string settings_text(const SlurmSettings& s)
{
    std::string t;
    for (const auto& [k, v] : s)
        t += k + "\t" + esc_field(v) + "\n";
    return t;
}

bool parse_settings(const std::string& text, SlurmSettings& s)
{
    // Cleared first, so after a false return s holds at most the pairs before the bad line and
    // none from an earlier use.
    s.clear();
    // The newline comes last in the text, so its absence shows a text that was cut short.
    if (text.empty() || text.back() != '\n')
        return false;
    for (const auto& line : split(text.substr(0, text.size() - 1), '\n')) {
        // The first tab ends the key. An empty value is allowed, an empty key is not, and of two
        // lines with the same key the later one wins.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            return false;
        s[line.substr(0, tab)] = unesc_field(line.substr(tab + 1));
    }
    return true;
}

bool read_slurm_jobs(const std::string& stage, SlurmJobs& j)
{
    std::string text;
    // Without the newline test, "120 12", cut short from "120 121", would pass as two good ids. j
    // is set only once everything has been checked.
    if (!read_file(slurm_path(stage) + "/jobs", text) || text.empty() || text.back() != '\n')
        return false;
    const auto f = split(text.substr(0, text.size() - 1), ' ');
    if (f.size() != 2 || !whole_number(f[0]) || !whole_number(f[1]))
        return false;
    j.array = f[0];
    j.final = f[1];
    return true;
}

// Four fields, the number read_task_runs insists on for a start line. The time is for whoever
// reads the file; TaskRun does not carry it.
std::string note_start(const std::string& node, const std::string& jobid, double when)
{
    return fields_line({"start", node, jobid, seconds(when)});
}

std::string note_job(const NoteJob& j)
{
    return fields_line({"job", std::to_string(j.job), j.node, seconds(j.start), seconds(j.runtime),
                        std::to_string(j.exitval), std::to_string(j.signal)});
}

// A run killed outright never gets to write this line, and that is how describe_stop tells it from
// one that stopped in order.
std::string note_end(int signal) { return fields_line({"end", std::to_string(signal)}); }

std::vector<TaskRun> read_task_runs(const std::string& stage)
{
    std::vector<TaskRun> runs;
    const std::string dir = slurm_path(stage) + "/tasks";
    for (const auto& name : dir_names(dir)) {
        const size_t dot = name.find('.');
        // Both parts must be digits: "3.0" is run 0 of task 3, while "3.0.tmp" is passed over
        // because "0.tmp" is no number.
        if (dot == std::string::npos || !whole_number(name.substr(0, dot)) || !whole_number(name.substr(dot + 1)))
            continue;
        TaskRun r;
        r.task = std::atol(name.substr(0, dot).c_str());
        r.run = std::atol(name.substr(dot + 1).c_str());
        std::string text;
        if (!read_file(dir + "/" + name, text))
            continue;
        // What follows the last newline is a line still being written, or cut by a kill, and is
        // dropped.
        const size_t whole = text.rfind('\n');
        if (whole != std::string::npos) {
            for (const auto& line : split(text.substr(0, whole), '\n')) {
                auto f = split(line, '\t');
                for (auto& x : f)
                    x = unesc_field(x);
                // A line counts only when its kind and its number of fields both fit; others are
                // ignored, and the rest of the file still stands.
                if (f[0] == "start" && f.size() == 4) {
                    r.node = f[1];
                    r.jobid = f[2];
                } else if (f[0] == "job" && f.size() == 7 && whole_number(f[1])) {
                    NoteJob j;
                    j.job = std::atol(f[1].c_str());
                    j.node = f[2];
                    j.start = std::atof(f[3].c_str());
                    j.runtime = std::atof(f[4].c_str());
                    j.exitval = std::atoi(f[5].c_str());
                    j.signal = std::atoi(f[6].c_str());
                    r.jobs.push_back(j);
                } else if (f[0] == "end" && f.size() == 2) {
                    r.ended = true;
                    r.end_signal = std::atoi(f[1].c_str());
                }
            }
        }
        // A run whose file holds no whole line is kept too, with its defaults: it did begin, and
        // slurm_faults has to count it.
        runs.push_back(r);
    }
    // By number, so that task 10 comes after task 2. slurm_faults needs the runs of a task in
    // rising order to find the last one.
    std::sort(runs.begin(), runs.end(),
              [](const TaskRun& a, const TaskRun& b) { return a.task != b.task ? a.task < b.task : a.run < b.run; });
    return runs;
}

std::map<long, long> read_claims(const std::string& stage, std::set<long>& untaken)
{
    std::map<long, long> claims;
    untaken.clear();
    for (const auto& name : dir_names(slurm_path(stage) + "/queue")) {
        const size_t dot = name.find('.');
        // A bare number is a job still waiting; once renamed, "5.2" says that task 2 took job 5.
        if (dot == std::string::npos) {
            if (whole_number(name))
                untaken.insert(std::atol(name.c_str()));
        } else if (whole_number(name.substr(0, dot)) && whole_number(name.substr(dot + 1))) {
            claims[std::atol(name.substr(0, dot).c_str())] = std::atol(name.substr(dot + 1).c_str());
        }
    }
    return claims;
}

bool squeue_states(const std::vector<std::string>& ids, std::map<std::string, std::string>& states,
                   std::string& why, std::map<std::string, std::string>* reasons)
{
    // Only states is emptied; entries already in reasons stay unless they are replaced.
    states.clear();
    std::string list, out, err;
    for (const auto& id : ids)
        list += (list.empty() ? "" : ",") + id;
    Child c;
    // -h leaves out the heading and -r gives every array element a line of its own, so that a line
    // reads "120_3 RUNNING None".
    c.argv = {"squeue", "-h", "-r", "-t", "all", "-j", list, "-o", "%i %T %r"};
    c.out.feed = [&](const char* p, size_t n) { out.append(p, n); return true; };
    c.err.feed = [&](const char* p, size_t n) { err.append(p, n); return true; };
    c.timeout = 120;
    c.stop_with = 0;
    const Outcome o = run_child(c);
    if (o.kind == Outcome::cannot_start) {
        why = o.message;
        return false;
    }
    if (o.kind == Outcome::exited && o.code == 0) {
        for (const auto& line : split(out, '\n')) {
            const auto f = split(line, ' ');
            if (f.size() < 2 || f[0].empty())
                continue;
            states[f[0]] = f[1];
            // The reason may hold blanks, so it is the rest of the line and not the third field:
            // for "120_3 RUNNING None" it starts at 5 + 7 + 2 = 14.
            if (reasons && f.size() > 2)
                (*reasons)[f[0]] = line.substr(f[0].size() + f[1].size() + 2);
        }
        return true;
    }
    // A job Slurm has forgotten (some time after its end) is not an error;
    // when it knows none of them, squeue says so and fails.
    if (o.kind == Outcome::exited && err.find("Invalid job id") != std::string::npos)
        return true;
    // The last line squeue wrote to its error output serves as the reason why.
    std::string said;
    for (const auto& line : split(err, '\n'))
        if (!line.empty())
            said = line;
    why = "squeue " + (said.empty() ? std::string("failed") : said);
    return false;
}

// Lists the states that are final, so an unknown state, or "", counts as active.
bool is_active_state(const std::string& state)
{
    static const char* const ended[] = {"COMPLETED", "CANCELLED", "FAILED",  "TIMEOUT",       "NODE_FAIL",
                                        "PREEMPTED", "BOOT_FAIL", "DEADLINE", "OUT_OF_MEMORY", "REVOKED"};
    for (const char* e : ended)
        if (state == e)
            return false;
    return true;
}

std::string joblog_text(const std::vector<TaskRun>& runs, const std::string& array)
{
    struct Line {
        double end;
        std::string text;
    };
    std::vector<Line> lines;
    for (const auto& r : runs) {
        for (const auto& j : r.jobs) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%ld\t%s\t%.3f\t%10.3f\t0\t0\t%d\t%d\ttask %s_%ld job %ld\n", j.job,
                          j.node.c_str(), j.start, j.runtime, j.exitval, j.signal, array.c_str(), r.task, j.job);
            lines.push_back({j.start + j.runtime, buf});
        }
    }
    // Without jobs there is no heading either.
    if (lines.empty())
        return "";
    // In the order in which the jobs ended, as parallel writes its own log; jobs that ended at the
    // same moment keep their order by task and run.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.end < b.end; });
    std::string t = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
    for (const auto& l : lines)
        t += l.text;
    return t;
}

std::vector<std::string> slurm_faults(const std::string& stage, const std::map<long, long>& short_jobs)
{
    SlurmJobs ids;
    // The notes and claims can be told without the ids; "?" takes the id's place in the messages,
    // and squeue is not asked.
    if (!read_slurm_jobs(stage, ids))
        ids.array = "?";
    const auto runs = read_task_runs(stage);
    std::set<long> untaken;
    const auto claims = read_claims(stage, untaken);
    std::set<long> stopped;
    long lost_jobs = 0, lost = 0;
    for (const auto& [job, n] : short_jobs) {
        const auto c = claims.find(job);
        // A claimed job puts its task among those to explain, once however many of its jobs are
        // short. An unclaimed job has no task to ask about and is only counted, for the line at
        // the end.
        if (c != claims.end()) {
            stopped.insert(c->second);
        } else {
            ++lost_jobs;
            lost += n;
        }
    }
    // Points into runs, which must stay unchanged while this map is in use. Later runs overwrite
    // earlier ones, so the last run remains.
    std::map<long, const TaskRun*> last;
    for (const auto& r : runs)
        last[r.task] = &r;
    std::set<long> tasks = stopped;
    for (const auto& [task, r] : last)
        if (r->run > 0)
            tasks.insert(task);
    std::map<std::string, std::string> states, reasons;
    std::string why;
    // When squeue cannot tell, both maps stay empty and describe_stop works from the notes and the
    // output.
    if (!tasks.empty() && ids.array != "?")
        squeue_states({ids.array}, states, why, &reasons);
    std::vector<std::string> out;
    const std::string dir = slurm_path(stage);
    for (const long task : tasks) {
        const std::string element = ids.array + "_" + std::to_string(task);
        const auto l = last.find(task);
        const TaskRun* r = l == last.end() ? nullptr : l->second;
        const std::string who = "array task " + std::to_string(task) + " (job " + element + ")";
        // Runs count from 0, so a last run of 2 means that the task ran 3 times.
        if (r && r->run > 0)
            out.push_back(who + " was requeued by Slurm and ran " + std::to_string(r->run + 1) +
                          " times; what an earlier run committed was kept, the rest ran again");
        // A task that is here only because it was requeued gets no line about a stop.
        if (!stopped.count(task))
            continue;
        std::string output, more;
        read_file(dir + "/task-" + std::to_string(task) + ".out", output);
        // Joined at the end, so where both files speak of the task, the shared one has the last
        // word: the functions that search the output keep the last match.
        if (read_file(dir + "/tasks.out", more))
            output += more;
        const auto st = states.find(element);
        const auto why_not = reasons.find(element);
        out.push_back(who + " " +
                      describe_stop(st == states.end() ? "" : st->second,
                                    why_not == reasons.end() ? "" : why_not->second, r, output) +
                      "; its recordings that had not ended did not run");
    }
    if (lost_jobs > 0)
        out.push_back("the array's tasks ended before " +
                      (lost_jobs == 1 ? std::string("one of its jobs was") : std::to_string(lost_jobs) + " of its jobs were") +
                      " taken; " + (lost == 1 ? std::string("its recording") : "their " + std::to_string(lost) + " recordings") +
                      " did not run");
    return out;
}

}  // namespace qb
