// quenlor-batch-worker: the books as typed records and their text (books.h).
#include "books.h"

#include <cstdio>
#include <cstdlib>

#include "batch_text.h"

namespace qb {

// Turns the batch's bookkeeping into text and back: plan, job, record, manifest and journal lines,
// recording stamps, and the frames that carry a result with its files' bytes. Names and messages
// are escaped before tabs join them, so a reader splits first and unescapes after. Records and
// journal lines end in a hash of the text before it, and a line whose hash does not match is not
// taken. journal_record folds a record into the journal in memory, and resume_decision judges from
// a journal entry whether the recording must run again. No file is touched here: callers do the
// reading and writing.
const char* const kSuffix[kOutputs] = {".listing", ".log", ".peaks", ".specgram"};
const char* const kManifest = "manifest";
const char* const kJoblog = "joblog";
const char* const kJournal = "journal";
const char* const kMatrix = "r.csv";
const char* const kIndex = "index.html";
const char* const kReportDir = "report";
const char* const kReportTmp = ".report-";
const char* const kStagePrefix = ".quenlor-batch.";
const char* const kManifestHead = "quenlor-batch manifest 1";
const char* const kJournalHead = "quenlor-batch journal 1";

// ".specgram" has 9 characters and ".listing" 8, so the spectrogram's suffix counts only when a
// report is wanted.
std::string longest_suffix(bool report) { return report ? kSuffix[kSpecgram] : kSuffix[kListing]; }

namespace {

// Fields escaped and joined by tabs.
std::string joined(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + esc_field(fields[i]);
    return line;
}

// A line of fields and its check.
std::string checked_line(const std::vector<std::string>& fields)
{
    // The hash covers the escaped text, without the tab before the hash or the newline. Escaping
    // leaves no raw newline in a field, so the one added here is the line's only one.
    const std::string line = joined(fields);
    return line + "\t" + hash_text(line) + "\n";
}

// The fields of a line without its newline; false when the check fails.
bool parse_checked(const std::string& line, std::vector<std::string>& fields)
{
    // The hash holds no tab, so the last tab is where it begins.
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos || line.substr(tab + 1) != hash_text(line.substr(0, tab)))
        return false;
    // Unescaping must come after the split: a field holding \t would otherwise gain a real tab and
    // be cut in two.
    fields = split(line.substr(0, tab), '\t');
    for (auto& f : fields)
        f = unesc_field(f);
    return true;
}

// Takes an optional minus and decimal digits only, where strtoll alone would also allow leading
// blanks, a plus or trailing text. At most 19 characters pass; a 19-digit number above
// 9223372036854775807 comes back as that maximum. v is untouched on failure.
bool parse_long(const std::string& s, long long& v)
{
    if (s.empty() || s.size() > 19)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return false;
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9')
            return false;
    v = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

bool parse_long(const std::string& s, long& v)
{
    long long w = 0;
    if (!parse_long(s, w))
        return false;
    v = static_cast<long>(w);
    return true;
}

// "-" for no file, "SIZE:MTIME", or "?" for a file whose stamp is unknown.
std::string file_text(const FileStamp& f, bool known = true)
{
    // Absence is tested first, so a missing file is "-" even when the stamps are unknown.
    if (!f.present())
        return "-";
    if (!known)
        return "?";
    return std::to_string(f.size) + ":" + std::to_string(f.mtime);
}

bool parse_file(const std::string& s, FileStamp& f, bool& known)
{
    f = FileStamp();
    known = true;
    if (s == "-")
        return true;
    if (s == "?") {
        // Size 0 makes the file count as present; known = false tells the caller that neither size
        // nor time may be compared.
        f.size = 0;
        known = false;
        return true;
    }
    const auto p = split(s, ':');
    return p.size() == 2 && parse_long(p[0], f.size) && f.size >= 0 && parse_long(p[1], f.mtime);
}

}  // namespace

// ---- stamps: "QUENLOR:SIZE:SEC.NSEC:s" (or ":-" without a spectrogram) for
// a regular file, "QUENLOR:-" for anything else ----

std::string stamp_text(const Stamp& s)
{
    // Without the regular flag the size, time and spectrogram flag are dropped, and parse_stamp
    // gives them back as defaults.
    if (!s.regular)
        return s.quenlor + ":-";
    char buf[96];
    // The nanoseconds are padded to nine digits, so 5 ns is written 000000005; parse_stamp insists
    // on that width.
    std::snprintf(buf, sizeof buf, ":%lld:%lld.%09ld", s.size, s.sec, s.nsec);
    return s.quenlor + buf + (s.specgram ? ":s" : ":-");
}

// The number of colon-separated parts tells the two forms apart: 2 for anything but a regular
// file, 4 for a regular one. The first part must therefore hold no colon itself. On failure s may
// be partly filled.
bool parse_stamp(const std::string& text, Stamp& s)
{
    s = Stamp();
    const auto p = split(text, ':');
    if (p.size() == 2 && p[1] == "-" && !p[0].empty()) {
        s.quenlor = p[0];
        return true;
    }
    if (p.size() != 4 || p[0].empty() || (p[3] != "s" && p[3] != "-"))
        return false;
    const auto t = split(p[2], '.');
    long long nsec = 0;
    if (t.size() != 2 || t[1].size() != 9 || !parse_long(p[1], s.size) || !parse_long(t[0], s.sec) ||
        !parse_long(t[1], nsec))
        return false;
    s.quenlor = p[0];
    s.regular = true;
    s.nsec = static_cast<long>(nsec);
    s.specgram = p[3] == "s";
    return true;
}

// ---- plan and job lines ----

std::string plan_line(const PlanEntry& e)
{
    return joined({e.name, e.base, e.path, e.stamp, std::to_string(e.job), std::to_string(e.slot)}) + "\n";
}

// Expects the line without its newline. The fields are stored before the two numbers are parsed,
// so e is already changed when a bad number makes this return false.
bool parse_plan_line(const std::string& line, PlanEntry& e)
{
    auto f = split(line, '\t');
    if (f.size() != 6)
        return false;
    for (auto& x : f)
        x = unesc_field(x);
    e.name = f[0];
    e.base = f[1];
    e.path = f[2];
    e.stamp = f[3];
    return parse_long(f[4], e.job) && parse_long(f[5], e.slot);
}

std::string job_line(const JobEntry& e) { return joined({std::to_string(e.k), e.base, e.path}) + "\n"; }

bool parse_job_line(const std::string& line, JobEntry& e)
{
    auto f = split(line, '\t');
    if (f.size() != 3 || !parse_long(f[0], e.k))
        return false;
    e.base = unesc_field(f[1]);
    e.path = unesc_field(f[2]);
    return true;
}

// ---- records ----

std::string record_text(const Record& r)
{
    // Builds the whole line for a given message, so that each shortened message gets a hash of its
    // own.
    auto line_with = [&](const std::string& message) {
        std::vector<std::string> f = {"R", std::to_string(r.k), r.status, r.base, message,
                                      r.pending ? "p" : r.committed ? "1" : "0"};
        for (const auto& file : r.files)
            f.push_back(file_text(file));
        return checked_line(f);
    };
    std::string line = line_with(r.message);
    // run_job spaces the slots kRecord bytes apart, so a longer line would run into the next
    // record. The message loses 64 bytes a round and gains "...": one of 100 bytes is tried with
    // 36, then with 0. The count is of unescaped bytes, so the line may shrink by more than 64.
    for (size_t keep = r.message.size(); line.size() > kRecord && keep > 0;) {
        keep = keep > 64 ? keep - 64 : 0;
        line = line_with(r.message.substr(0, keep) + "...");
    }
    return line;
}

bool parse_record(const std::string& slot, Record& r)
{
    // Only the text up to the first newline counts. settle writes the pending and the final record
    // at the same offset, so a shorter final line leaves the tail of the longer one behind it.
    const size_t nl = slot.find('\n');
    std::vector<std::string> f;
    if (nl == std::string::npos || !parse_checked(slot.substr(0, nl), f) || f.size() != 6 + kOutputs ||
        f[0] != "R" || !parse_long(f[1], r.k) || (f[5] != "0" && f[5] != "1" && f[5] != "p"))
        return false;
    r.status = f[2];
    r.base = f[3];
    r.message = f[4];
    // A pending record reads back as committed too, so pending must be tested first, as
    // journal_record does.
    r.committed = f[5] != "0";
    r.pending = f[5] == "p";
    for (int i = 0; i < kOutputs; ++i) {
        bool known;
        // record_text writes real stamps or "-", so a "?" here means that this is no valid record.
        if (!parse_file(f[6 + static_cast<size_t>(i)], r.files[i], known) || !known)
            return false;
    }
    return true;
}

// ---- manifest lines ----

std::string manifest_line(const ManifestLine& m)
{
    // Status and stamp go in unescaped and so must hold no tab or newline. The line has no hash,
    // unlike a journal line.
    return m.status + "\t" + esc_field(m.base) + "\t" + esc_field(m.name) + "\t" + esc_field(m.message) + "\t" +
           m.stamp + "\n";
}

bool parse_manifest(const std::string& text, std::vector<ManifestLine>& lines)
{
    const auto rows = split(text, '\n');
    if (rows.empty() || rows[0] != kManifestHead)
        return false;
    // Rows without exactly five fields are skipped, among them the empty one after the last
    // newline. The rest are appended to whatever lines already holds.
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto f = split(rows[i], '\t');
        if (f.size() == 5)
            lines.push_back({f[0], unesc_field(f[1]), unesc_field(f[2]), unesc_field(f[3]), f[4]});
    }
    return true;
}

// ---- the journal ----

std::string journal_text(const Journal& j)
{
    std::string t = std::string(kJournalHead) + "\n";
    for (const auto& [base, e] : j.recordings) {
        std::vector<std::string> f = {"r", base, e.status, e.message, e.stamp};
        // One known flag serves all files of the entry: when it is false, every present file is
        // written as "?".
        for (const auto& file : e.files)
            f.push_back(file_text(file, e.known));
        t += checked_line(f);
    }
    for (const auto& [name, file] : j.files)
        t += checked_line({"f", name, file_text(file)});
    for (const auto& name : j.pending)
        t += checked_line({"p", name});
    if (!j.report_tree.empty())
        t += checked_line({"d", kReportDir, j.report_tree});
    for (const auto& name : j.leftovers)
        t += checked_line({"t", name});
    return t;
}

bool parse_journal(const std::string& text, Journal& j)
{
    j = Journal();
    const auto rows = split(text, '\n');
    if (rows.empty() || rows[0] != kJournalHead)
        return false;
    // The last row is what follows the last newline: a line cut short.
    for (size_t i = 1; i + 1 < rows.size(); ++i) {
        std::vector<std::string> f;
        // A damaged line costs only its own entry; the lines after it are still read.
        if (!parse_checked(rows[i], f) || f.empty())
            continue;
        if (f[0] == "r" && f.size() == 5 + kOutputs) {
            JournalEntry e{f[2], f[3], f[4], true, {}};
            bool ok = true;
            for (int k = 0; k < kOutputs; ++k) {
                bool known = true;
                ok = ok && parse_file(f[5 + static_cast<size_t>(k)], e.files[k], known);
                // A single "?" makes the stamps of the whole entry unknown.
                e.known = e.known && known;
            }
            if (ok)
                j.recordings[f[1]] = e;
        } else if (f[0] == "f" && f.size() == 3) {
            FileStamp file;
            bool known;
            if (parse_file(f[2], file, known) && known)
                j.files[f[1]] = file;
        } else if (f[0] == "p" && f.size() == 2) {
            j.pending.insert(f[1]);
        } else if (f[0] == "d" && f.size() == 3 && f[1] == kReportDir) {
            j.report_tree = f[2];
        } else if (f[0] == "t" && f.size() == 2) {
            j.leftovers.insert(f[1]);
        }
    }
    return true;
}

// A manifest line tells nothing of sizes or times, so the entry records only presence (size 0 or
// -1) and is marked unknown; resume_decision then checks just that the files exist.
JournalEntry entry_from_manifest(const ManifestLine& m, const bool (&present)[kOutputs])
{
    JournalEntry e{m.status, m.message, m.stamp, false, {}};
    for (int k = 0; k < kOutputs; ++k)
        e.files[k].size = present[k] ? 0 : -1;
    return e;
}

// Creates the entry when the base is new; otherwise updates it in place, so what is not assigned
// here survives from the earlier run.
void journal_record(Journal& j, const Record& r, const std::string& stamp)
{
    JournalEntry& e = j.recordings[r.base];
    // The commit was begun but its final record never came, so each file may be the old or the new
    // one. Files the new result has are marked present, the others keep their earlier state, and
    // unknown stamps keep anyone from comparing them. The failed status makes resume_decision ask
    // for a new run.
    if (r.pending) {
        e.status = "failed";
        e.message = "the batch was killed while it put its files in place";
        e.stamp = stamp;
        e.known = false;
        for (int k = 0; k < kOutputs; ++k)
            if (r.files[k].present())
                e.files[k].size = r.files[k].size;
        return;
    }
    e.status = r.status;
    e.message = r.message;
    e.stamp = stamp;
    // Without a commit the earlier files still stand in outdir, so their stamps and the known flag
    // are kept.
    if (r.committed) {
        e.known = true;
        for (int k = 0; k < kOutputs; ++k)
            e.files[k] = r.files[k];
    }
}

// ---- --resume ----

Resume resume_decision(const JournalEntry* last, const Stamp& now, const FileStamp (&on_disk)[kOutputs], bool report)
{
    // The tests run in order and the first that fails names the reason, so a recording that both
    // changed and lost its files is reported as changed.
    if (!last)
        return Resume::no_result;
    if (last->status != "analysed" && last->status != "warning")
        return Resume::not_analysed;
    if (!now.regular)
        return Resume::not_regular;
    Stamp then;
    // A spectrogram is demanded only for a report: a run made with one still serves a batch
    // without, but not the other way round.
    if (!parse_stamp(last->stamp, then) || !then.regular || then.quenlor != now.quenlor || then.size != now.size ||
        then.sec != now.sec || then.nsec != now.nsec || (report && !then.specgram))
        return Resume::changed;
    for (int k = 0; k < kOutputs; ++k) {
        // The log is not needed, since analyse keeps none when it is empty.
        const bool needed = k == kListing || k == kPeaks || (k == kSpecgram && report);
        const FileStamp& was = last->files[k];
        if (needed && !was.present())
            return Resume::files_gone;
        // A file the journal lists must still be there even if this batch does not need it, and
        // must match its stamp when that is known.
        if (was.present() && (!on_disk[k].present() || (last->known && on_disk[k] != was)))
            return Resume::files_gone;
    }
    return Resume::skip;
}

// ---- the summary ----

std::string summary_line(const Counts& c, bool interrupted)
{
    std::string s = std::to_string(c.recordings) + (c.recordings == 1 ? " recording, " : " recordings, ") +
                    std::to_string(c.analysed) + " analysed, " + std::to_string(c.warned) + " with warnings, " +
                    std::to_string(c.failed) + " failed";
    // An interrupted batch states the number not run even when it is 0.
    if (interrupted)
        s += ", interrupted, " + std::to_string(c.notrun) + " not run";
    else if (c.notrun > 0)
        s += ", " + std::to_string(c.notrun) + " not run";
    return s + "\n";
}

// ---- frames: "qb-frame JOB SLOT K L1 ... L7 CHECK\n" and then the status,
// base, message and the four files' bytes; a missing file's length is -1,
// and CHECK covers the header before it and all the bytes ----

namespace {

constexpr const char* kFrameTag = "qb-frame";
constexpr size_t kFrameParts = 3 + kOutputs;  // status, base, message, the files

}  // namespace

std::string frame_text(const Frame& f)
{
    const std::string* parts[kFrameParts] = {&f.status, &f.base, &f.message, &f.data[0], &f.data[1], &f.data[2],
                                             &f.data[3]};
    std::string head = std::string(kFrameTag) + " " + std::to_string(f.job) + " " + std::to_string(f.slot) + " " +
                       std::to_string(f.k);
    std::string body;
    for (size_t i = 0; i < kFrameParts; ++i) {
        // Status, base and message are always sent; has[] is shifted by those three. An empty file
        // has length 0, a missing one -1.
        const bool present = i < 3 || f.has[i - 3];
        head += " " + (present ? std::to_string(parts[i]->size()) : std::string("-1"));
        if (present)
            body += *parts[i];
    }
    return head + " " + hash_text(head + body) + "\n" + body;
}

// Moves every complete frame from the front of buf into frames and leaves an unfinished one for
// the next call, when more bytes have been added. False means the stream is broken; frames taken
// before that point stay in frames, and the bad bytes stay in buf.
bool take_frames(std::string& buf, std::vector<Frame>& frames)
{
    size_t at = 0;
    bool ok = true;
    while (at < buf.size()) {
        const size_t nl = buf.find('\n', at);
        if (nl == std::string::npos) {
            // A header takes at most 235 bytes: the tag's 8, ten numbers of up to 20 characters
            // each with a space, and 17 for the space and hash. With 256 bytes and no newline,
            // this cannot be one.
            ok = buf.size() - at < 256;  // a header still coming
            break;
        }
        const auto w = split(buf.substr(at, nl - at), ' ');
        Frame f;
        long long len[kFrameParts];
        bool good = w.size() == 4 + kFrameParts + 1 && w[0] == kFrameTag && parse_long(w[1], f.job) &&
                    parse_long(w[2], f.slot) && parse_long(w[3], f.k);
        long long total = 0;
        for (size_t i = 0; good && i < kFrameParts; ++i) {
            // Only a file may have length -1. Below 2^40 each, seven lengths cannot overflow
            // total.
            good = parse_long(w[4 + i], len[i]) && len[i] >= (i < 3 ? 0 : -1) && len[i] < (1LL << 40);
            if (good && len[i] > 0)
                total += len[i];
        }
        if (!good) {
            ok = false;
            break;
        }
        if (buf.size() - (nl + 1) < static_cast<unsigned long long>(total))
            break;  // its bytes are still coming
        // The header is cut from buf as received, up to the space before the hash, to match the
        // text frame_text hashed.
        const std::string head = buf.substr(at, buf.rfind(' ', nl) - at);
        const std::string body = buf.substr(nl + 1, static_cast<size_t>(total));
        if (hash_text(head + body) != w.back()) {
            ok = false;
            break;
        }
        std::string* parts[kFrameParts] = {&f.status, &f.base, &f.message, &f.data[0], &f.data[1], &f.data[2],
                                           &f.data[3]};
        size_t p = 0;
        for (size_t i = 0; i < kFrameParts; ++i) {
            // A missing file has no bytes in the body, so p stays where it is.
            if (len[i] < 0)
                continue;
            if (i >= 3)
                f.has[i - 3] = true;
            *parts[i] = body.substr(p, static_cast<size_t>(len[i]));
            p += static_cast<size_t>(len[i]);
        }
        frames.push_back(std::move(f));
        at = nl + 1 + static_cast<size_t>(total);
    }
    // Drops just the frames taken; at still points to the start of an unfinished or bad one.
    buf.erase(0, at);
    return ok;
}

}  // namespace qb
