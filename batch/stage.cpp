// quenlor-batch-worker: the staging directory's books (stage.h).
#include "stage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "batch_text.h"
#include "files.h"

namespace qb {

namespace {

// Reads the staging directory's plan, jobs and records, and checks them on the way in. Lines of
// jobs.index have a fixed length, so a job's line is found by arithmetic, and its numbers lead to
// the job's entries in STAGE/jobs and to its slots of kRecord bytes in STAGE/done. read_job and
// committed_slots serve a single job, read_records the whole plan. They read through pread at
// given offsets, where a file that ends too early is a failed read and not a shorter text.
bool pread_text(int fd, long long at, long long len, std::string& out)
{
    out.assign(static_cast<size_t>(len), '\0');
    long long done = 0;
    while (done < len) {
        const ssize_t r = pread(fd, &out[static_cast<size_t>(done)], static_cast<size_t>(len - done),
                                static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

}  // namespace

// Four numbers of 15 digits and three blanks make 63 bytes, and the newline the 64th. Every line
// must have this length, or the offsets of all later jobs would be wrong.
std::string index_line(const JobIndex& ix)
{
    char buf[kIndexLine + 1];
    std::snprintf(buf, sizeof buf, "%015lld %015lld %015lld %015ld", ix.text_at, ix.text_len, ix.records_at, ix.count);
    std::string line(buf);
    line.resize(kIndexLine - 1, ' ');
    return line + "\n";
}

bool parse_index_line(const std::string& line, JobIndex& ix)
{
    if (line.size() != kIndexLine || line.back() != '\n')
        return false;
    const auto f = split(line.substr(0, 63), ' ');
    if (f.size() < 4)
        return false;
    // Exactly 15 digits each, so a line of zero bytes or one read from a wrong offset is refused;
    // ix is untouched until all four have passed.
    for (size_t i = 0; i < 4; ++i)
        if (f[i].size() != 15 || f[i].find_first_not_of("0123456789") != std::string::npos)
            return false;
    ix.text_at = std::atoll(f[0].c_str());
    ix.text_len = std::atoll(f[1].c_str());
    ix.records_at = std::atoll(f[2].c_str());
    ix.count = std::atol(f[3].c_str());
    return true;
}

void lock_records(int fd)
{
    for (int tries = 0; tries < 1000; ++tries) {
        // Tries without blocking, 1000 times 10 ms apart, which makes the limit of 10 s; a plain
        // LOCK_EX could wait for ever. An error other than a busy lock or an interruption would
        // not pass with time, so it ends the wait at once.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            return;
        usleep(10000);
    }
}

bool load_plan(const std::string& stage, std::vector<PlanEntry>& plan)
{
    std::string text;
    if (!read_file(stage + "/plan", text))
        return false;
    plan.clear();
    for (const auto& line : split(text, '\n')) {
        PlanEntry e;
        if (line.empty())
            continue;
        // A record names its recording by its place in the plan, so a bad line fails the whole
        // plan: skipping it would shift every entry after it.
        if (!parse_plan_line(line, e))
            return false;
        plan.push_back(e);
    }
    return true;
}

std::string read_job(const std::string& stage, long job, JobIndex& ix, std::vector<JobEntry>& entries)
{
    entries.clear();
    std::string line, text;
    const int fi = open((stage + "/jobs.index").c_str(), O_RDONLY | O_CLOEXEC);
    // Jobs count from 1: job 3 has its line at byte 128. The test of job comes before the read, so
    // that 0 does not give a negative offset.
    const bool indexed = fi >= 0 && job >= 1 &&
                         pread_text(fi, (job - 1) * static_cast<long long>(kIndexLine), kIndexLine, line) &&
                         parse_index_line(line, ix);
    if (fi >= 0)
        close(fi);
    if (!indexed)
        return "no job " + std::to_string(job) + " in " + shown(stage) + "/jobs.index";
    const int fj = open((stage + "/jobs").c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = fj >= 0 && pread_text(fj, ix.text_at, ix.text_len, text);
    if (fj >= 0)
        close(fj);
    if (!read)
        return "cannot read job " + std::to_string(job) + " in " + shown(stage) + "/jobs";
    for (const auto& l : split(text, '\n')) {
        JobEntry e;
        if (l.empty())
            continue;
        if (!parse_job_line(l, e))
            return "job " + std::to_string(job) + " in " + shown(stage) + "/jobs is not a job";
        entries.push_back(e);
    }
    // Empty lines were skipped, so the count in the index is what shows that no entry is missing.
    return static_cast<long>(entries.size()) == ix.count ? "" : "job " + std::to_string(job) + " is incomplete";
}

std::vector<bool> committed_slots(const std::string& stage, const JobIndex& ix)
{
    // All false at first, and so it stays when STAGE/done cannot be opened or read: in doubt a
    // recording runs again.
    std::vector<bool> done(static_cast<size_t>(ix.count), false);
    const int fd = open((stage + "/done").c_str(), O_RDONLY | O_CLOEXEC);
    std::string slots;
    if (fd >= 0 && pread_text(fd, ix.records_at, ix.count * static_cast<long long>(kRecord), slots)) {
        for (long slot = 0; slot < ix.count; ++slot) {
            Record r;
            // A slot never written does not parse, and a pending commit is not yet whole; neither
            // counts as done.
            done[static_cast<size_t>(slot)] =
                parse_record(slots.substr(static_cast<size_t>(slot) * kRecord, kRecord), r) && r.committed && !r.pending;
        }
    }
    if (fd >= 0)
        close(fd);
    return done;
}

std::map<size_t, Record> read_records(const std::string& stage, const std::vector<PlanEntry>& plan)
{
    std::map<size_t, Record> records;
    std::string index;
    if (!read_file(stage + "/jobs.index", index))
        return records;
    const int fd = open((stage + "/done").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return records;
    // The division drops an incomplete line at the end.
    const long jobs = static_cast<long>(index.size() / kIndexLine);
    for (long job = 1; job <= jobs; ++job) {
        JobIndex ix;
        std::string slots;
        // A job whose index line or slots cannot be read is left out; the others still count.
        if (!parse_index_line(index.substr(static_cast<size_t>(job - 1) * kIndexLine, kIndexLine), ix) ||
            !pread_text(fd, ix.records_at, ix.count * static_cast<long long>(kRecord), slots))
            continue;
        for (long slot = 0; slot < ix.count; ++slot) {
            Record r;
            // The range is checked before k is used as an index into the plan.
            if (!parse_record(slots.substr(static_cast<size_t>(slot) * kRecord, kRecord), r) || r.k < 0 ||
                static_cast<size_t>(r.k) >= plan.size())
                continue;
            const PlanEntry& e = plan[static_cast<size_t>(r.k)];
            // The record must lie where the plan puts this recording, under the same name; one in
            // another job's region or slot is ignored.
            if (e.base == r.base && e.job == job && e.slot == slot)
                records[static_cast<size_t>(r.k)] = r;
        }
    }
    close(fd);
    return records;
}

}  // namespace qb
