// quenlor-batch-worker: the books, as typed records and the text they are
// kept in: the table of a recording's outputs, the resume data, plan and
// job entries, the records of what became of each recording, manifest
// lines, the journal, the frames a job on another machine sends back, and
// the two decisions made from them (whether --resume runs a recording, and
// the summary line). All of it is pure: no file is touched here.
//
// Lines of the plan, jobs, records and the journal are tab-separated fields
// escaped as the manifest escapes them (esc_field); records and journal
// lines end with a check of the rest of the line, so that a line cut short
// or half overwritten is known and skipped.
#ifndef QUENLOR_BATCH_BOOKS_H
#define QUENLOR_BATCH_BOOKS_H

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files.h"

namespace qb {

// ---- the outputs of one recording, in the order they are committed ----
enum Output { kListing, kLog, kPeaks, kSpecgram, kOutputs };
extern const char* const kSuffix[kOutputs];  // ".listing", ".log", ".peaks", ".specgram"
// The longest suffix (for the file-name limit).
std::string longest_suffix(bool report);

// The batch's own files in OUTDIR, and the report's.
extern const char* const kManifest;  // "manifest"
extern const char* const kJoblog;    // "joblog"
extern const char* const kJournal;   // "journal"
extern const char* const kMatrix;    // "r.csv"
extern const char* const kIndex;     // "index.html"
extern const char* const kReportDir; // "report"
extern const char* const kReportTmp; // ".report-": the report's temporaries
extern const char* const kStagePrefix; // ".quenlor-batch."

// ---- the resume data of a recording ----
struct Stamp {
    std::string quenlor;    // which quenlor made the result
    bool regular = false;   // the recording is a regular file
    long long size = 0, sec = 0;
    long nsec = 0;
    bool specgram = false;  // a spectrogram was made with it
};
std::string stamp_text(const Stamp& s);
bool parse_stamp(const std::string& text, Stamp& s);

// ---- the plan: one entry per recording, in the order given ----
struct PlanEntry {
    std::string name;   // as given
    std::string base;
    std::string path;   // what quenlor reads: "/dir/./base"
    std::string stamp;  // stamp_text when planned
    long job = -1;      // its job; -1: not run (its earlier result stands)
    long slot = 0;      // the place of its record in its job's file
};
std::string plan_line(const PlanEntry& e);
bool parse_plan_line(const std::string& line, PlanEntry& e);

// ---- a job's entries ----
struct JobEntry {
    long k = 0;  // the recording's place in the plan
    std::string base, path;
};
std::string job_line(const JobEntry& e);
bool parse_job_line(const std::string& line, JobEntry& e);

// ---- records: what became of one recording of a job ----
// Each fills a slot of kRecord bytes in its job's file (STAGE/done/JOB),
// reserved before anything runs, so that a full disk cannot lose it.
constexpr size_t kRecord = 1024;
struct Record {
    long k = -1;
    std::string status;  // analysed, warning or failed
    std::string base;
    std::string message;
    // committed: files[] is what OUTDIR now holds of the recording; else
    // its earlier files stand as they were. pending: written just before
    // its files are put in place (files[] the new ones), so that a batch
    // killed in between still knows each of them, new or earlier, as its
    // own.
    bool committed = false;
    bool pending = false;
    FileStamp files[kOutputs];
};
// One line of at most kRecord bytes with its newline (a message too long is
// cut short: the log holds it whole).
std::string record_text(const Record& r);
bool parse_record(const std::string& slot, Record& r);

// ---- manifest lines: STATUS BASE NAME MESSAGE STAMP ----
extern const char* const kManifestHead;  // "quenlor-batch manifest 1"
struct ManifestLine {
    std::string status, base, name, message, stamp;
};
std::string manifest_line(const ManifestLine& m);
// The lines of a manifest; false when text is not one.
bool parse_manifest(const std::string& text, std::vector<ManifestLine>& lines);

// ---- the journal: everything the batch has written in OUTDIR ----
// A recording's files as the latest run left them. known false: taken from
// a manifest of a batch that kept no journal, so only their presence counts.
struct JournalEntry {
    std::string status, message, stamp;
    bool known = true;
    FileStamp files[kOutputs];
};
struct Journal {
    std::map<std::string, JournalEntry> recordings;  // by base name
    std::map<std::string, FileStamp> files;          // manifest, joblog, r.csv, index.html
    std::set<std::string> pending;   // names a step that was stopped may have written
    std::string report_tree;         // tree_digest of OUTDIR/report
    std::set<std::string> leftovers; // .report-* names the report left
};
extern const char* const kJournalHead;  // "quenlor-batch journal 1"
std::string journal_text(const Journal& j);
// false when text is not a journal; lines that fail their check are skipped.
bool parse_journal(const std::string& text, Journal& j);
// The journal of a batch that kept none: its manifest's recordings, their
// files present as they are found (present[k] for kSuffix[k]).
JournalEntry entry_from_manifest(const ManifestLine& m, const bool (&present)[kOutputs]);
// Updates the journal with what a record says of a recording run with stamp
// (a pending record: the recording's files, new or earlier, count by their
// presence, and it runs again).
void journal_record(Journal& j, const Record& r, const std::string& stamp);

// ---- whether --resume runs a recording again ----
enum class Resume {
    skip,         // its result stands
    no_result,    // no earlier result
    not_analysed, // its earlier run failed or timed out
    changed,      // another quenlor, or the recording changed, or no spectrogram
    not_regular,  // a fifo or a device: its data may have changed at any time
    files_gone,   // a file of its result is missing or not as it was written
};
Resume resume_decision(const JournalEntry* last, const Stamp& now, const FileStamp (&on_disk)[kOutputs],
                       bool report);

// ---- the summary line ----
struct Counts {
    size_t recordings = 0, analysed = 0, warned = 0, failed = 0, notrun = 0;
};
// "N recordings, A analysed, W with warnings, F failed", then ", interrupted,
// R not run" after a signal or ", R not run" when some did not run.
std::string summary_line(const Counts& c, bool interrupted);

// ---- frames: a recording's result sent back from another machine ----
struct Frame {
    long job = 0, slot = 0, k = 0;
    std::string status, base, message;
    bool has[kOutputs] = {false, false, false, false};
    std::string data[kOutputs];
};
std::string frame_text(const Frame& f);
// Takes the frames whole at the start of buf (removing them); false when
// what follows is not a frame (the rest is then useless).
bool take_frames(std::string& buf, std::vector<Frame>& frames);

}  // namespace qb

#endif
