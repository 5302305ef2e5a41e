// quenlor-specgram: the spectrogram of a recording, one power spectrum per
// block computed by quenlor's own routines, written as a matrix that gnuplot
// reads ("nonuniform matrix": the first line holds the frequencies, the
// first column the times).
//
// quenlor_specgram_opts.cpp: the command line and the exact times it gives;
// quenlor_specgram_sum.cpp: the summation rule of a row (its inner loops'
// schedules in quenlor_specgram_sum_impl.h);
// quenlor_specgram_write.cpp: the header, the rows and the times as text;
// quenlor_specgram.cpp: the two read modes (a file of known length, a
// stream) over one step that analyses a unit of blocks, run on the ordered
// ring of threads of quenlor_specgram_ring.h (which includes nothing of
// this program's), with its progress (quenlor_specgram_progress.h);
// quenlor_specgram_program.cpp: the program, its rows as text.
#ifndef QUENLOR_SPECGRAM_H
#define QUENLOR_SPECGRAM_H

#include <cstdio>
#include <string>
#include <vector>

#include "quenlor.h"

// A block is 256 samples of 1/32,000 s: 0.008 s = 8,000,000 ns exactly.
constexpr long kBlockNs = 8000000;

// No selection is longer than this (2^50 blocks, 2^61 bytes), so that
// offsets in bytes fit a long.
constexpr long kMaxBlocks = 1L << 50;

// Most threads -j takes.
constexpr long kMaxThreads = 1024;

// Most rows -n takes: a stream's rows are held until its end, 256 sums of
// 8 bytes each, so at most 200 MB.
constexpr long kMaxRows = 100000;

// A time as typed on the command line, held exactly: the whole blocks of
// 0.008 s it holds, the nanoseconds past them, and whether any digit below
// a nanosecond is not 0. A time of more than kMaxBlocks blocks has
// blocks == kMaxBlocks + 1 (and ns 0): every such time selects alike.
struct sgtime {
    long blocks = 0;
    long ns = 0;            // 0 ... kBlockNs - 1
    bool below_ns = false;  // the value is above blocks * 0.008 s + ns ns
    bool zero = true;       // the value is 0
};

// Reads a plain decimal number ([+-]digits[.digits][e[+-]digits], digits on
// at least one side of the point) exactly, with no rounding at any length.
// Negative values other than 0 are refused. Returns false when s is not
// such a number.
bool sg_read_time(const char* s, sgtime& t);

// Options of one run.
struct sgopts {
    sgtime start;            // s, >= 0
    std::string start_text;  // as typed, for messages (the value used, every digit)
    sgtime duration;         // s, > 0; with_duration false: to the end of the recording
    bool with_duration = false;
    long rows = 1000;        // most rows written, 1 ... kMaxRows
    long threads = 0;        // -j; 0: the processors this process may run on
    bool help = false;       // --help or -h: the usage on standard output
    std::string recording;
};

// Reads "[-s START] [-d DURATION] [-n ROWS] [-j THREADS] RECORDING" (values
// as separate arguments or attached, "-s2"; "--" ends the options;
// "--help" and "-h" ask for the usage; a RECORDING of "-" is standard
// input). Returns 0, or 1 after printing the reason (an unknown option
// named as given) and the usage line to err.
int sg_getopts(int argc, char** argv, sgopts& opts, FILE* err);

// The usage line, and with `full` what each option does.
void sg_usage(const char* prog, FILE* f, bool full);

// The block START falls in: block k for k * 0.008 s - 0.000008 s <= START <
// (k + 1) * 0.008 s - 0.000008 s (a start less than a thousandth of a block
// before a block's start counts as that block), at most kMaxBlocks.
long sg_first_block(const sgtime& start);

// Blocks DURATION takes: k for (k - 1) * 0.008 s + 0.000008 s < DURATION <=
// k * 0.008 s + 0.000008 s, at least 1, at most kMaxBlocks (`capped` says
// when DURATION asked for more).
long sg_block_count(const sgtime& duration, bool& capped);

// Blocks per row when `blocks` blocks go into at most `rows` rows:
// ceil(blocks / rows), at least 1.
long sg_per_row(long blocks, long rows);

// Column c of a row holds bin sg_bin(c): the negative frequencies first
// (bins ntotal/2 ... ntotal-1), then bins 0 ... ntotal/2-1, as the listing
// labels them.
int sg_bin(int column, int ntotal);

// --- times as text (quenlor_specgram_write.cpp) ---

// The start of block `block`, block * 0.008 s, with six decimals: exact.
std::string sg_block_time(long block);

// The start of sample `samples`, samples / 32,000 s, rounded once to six
// decimals, a half to the even digit (as "%f" rounds an exact value).
std::string sg_sample_time(long samples);

// --- the summation rule of a row (quenlor_specgram_sum.cpp) ---
//
// A row's blocks are split into the longest runs of 2^j blocks that begin at
// a multiple of 2^j, counted from the selection's first block (its blocks
// 0 ... ); each run is summed pairwise, ((p0 + p1) + (p2 + p3)) ..., and the
// runs' sums are added from the first to the last. Every sum is in double
// precision of the single-precision powers.

// A run of blocks summed by the rule: blocks [start, start + size), size a
// power of two, start a multiple of it.
struct sgpiece {
    long start;
    long size;
    const double* sum;  // ntotal sums, bin order
};

// The sum of one row, built from its runs in order.
class sgsum {
public:
    explicit sgsum(int ntotal);
    // Adds the next run of the row; two neighbouring runs of one size whose
    // union begins at a multiple of twice it become one run, left + right.
    void add(const sgpiece& p);
    // Adds one block's powers (a run of one block).
    void add_block(long block, const float* power);
    bool empty() const { return depth_ == 0; }
    long blocks() const { return blocks_; }
    // The row's sum (the runs added first to last) into sum; then empty.
    void take(double* sum);
    // The mean of the row's blocks, sum / blocks rounded to single
    // precision, into mean (a NaN mean of more than one block: "nan", the
    // positive quiet NaN); then empty.
    void take_mean(float* mean);

private:
    int ntotal_;
    int depth_ = 0;
    long blocks_ = 0;
    std::vector<long> start_, size_;
    std::vector<double> sums_;  // depth_ runs of ntotal_ sums
    std::vector<double> one_;
};

// The runs of blocks [begin, end) of one group, split at the row boundaries
// of rows of per_row blocks (row r: blocks r*per_row ... ), each run summed
// pairwise from `power` (power[i] the spectrum of block begin + i). `sums`
// receives the runs' sums (ntotal doubles a run; there are at most
// end - begin runs), `work` has room for (end - begin) / 2 * ntotal,
// `pieces` receives the runs in order; returns how many. Allocates
// nothing, for the threads.
int sg_pieces(long begin, long end, long per_row, const float* const* power, int ntotal, double* sums,
              double* work, sgpiece* pieces);

// The rows of an input whose length is not known in advance: per_row blocks
// each, at most `limit` rows. When a block would need one row more,
// neighbouring rows are merged (their sums added, left + right) and per_row
// doubles, so that a row always holds a run of the rule.
class sgrows {
public:
    sgrows(long limit, long per_row, int ntotal);
    void add(const sgpiece& p);
    // Ends the input: the last row is complete.
    void finish();
    long per_row() const { return per_row_; }
    long blocks() const { return blocks_; }
    long rows() const { return static_cast<long>(rows_.size() / static_cast<size_t>(ntotal_)); }
    // The mean of row r, sum / its blocks rounded to single precision.
    void mean(long r, float* mean) const;

private:
    long limit_, per_row_;
    int ntotal_;
    long blocks_ = 0;
    std::vector<double> rows_;  // complete rows' sums
    sgsum current_;
};

// --- the output (quenlor_specgram_write.cpp) ---

// What the header says about a selection.
struct sgshape {
    std::string recording;
    long first;    // first block of the selection
    long blocks;   // blocks in the selection
    long per_row;  // blocks per row (the last row holds the rest)
};

// The comment lines and the frequency line.
void sg_header(FILE* out, const sgshape& s, const runconst& rc);

// One matrix line: the start of block `block` (sg_block_time), then each
// column's value, the shortest decimal that reads back as the same
// single-precision number.
void sg_write_row(FILE* out, long block, const float* power, int ntotal);

// --- the program (quenlor_specgram_program.cpp) ---

// The whole program: argv as given to main. Progress is shown on err once
// the run has taken progress_after seconds, never when it is negative.
// Returns the exit status.
int specgram_main(int argc, char** argv, FILE* out, FILE* err, double progress_after);

// The run after the options, on the open stream `in` named o.recording
// (specgram_main opens it; tests hand it streams of their own). The threads
// it starts have all ended when it returns.
int sg_run(const sgopts& o, FILE* in, const char* prog, FILE* out, FILE* err, double progress_after);

// --- the run (quenlor_specgram.cpp) ---

// The processors this process may run on (own_cpus), at most kMaxThreads.
long sg_processors();

// Where the rows of a run go: sg_run writes them as text; the Python
// module keeps them as numbers.
class sgsink {
public:
    virtual ~sgsink() = default;
    // The selection, before the first row.
    virtual void shape(const sgshape& s, const runconst& rc) = 0;
    // The row that begins at block `block`: each bin's mean power, in bin
    // order (column c is bin sg_bin(c)). False ends the run: the rows
    // cannot be kept.
    virtual bool row(long block, const float* mean) = 0;
    // After the last row: false when the rows could not be kept.
    virtual bool finish() { return true; }
    // Asked after each unit of blocks: true ends the run early; it then
    // returns 1 without a message.
    virtual bool stopped() { return false; }
};

// A recording in memory: `bytes` bytes at `data`, read as a regular file
// of that length is.
struct sgmemory {
    const char* data = nullptr;
    long long bytes = 0;
};

// Reads `count` blocks of n samples at byte `offset` of a recording in
// memory into data (room for count blocks, one after another), as
// read_blocks reads them from a file: got[i] the complete samples of block
// i, the rest of a block 0+0i. Returns the blocks that hold a sample.
int sg_memory_blocks(const sgmemory& m, long long offset, float* data, long* got, int count, int n);

// sg_run with the rows given to `sink`: the recording is `in`, or with mem
// the bytes in memory (in is not read then). Messages go to err.
int sg_compute(const sgopts& o, FILE* in, const sgmemory* mem, const char* prog, sgsink& sink, FILE* err,
               double progress_after);

#endif
