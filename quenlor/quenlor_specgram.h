// quenlor-specgram: the spectrogram of a recording, one power spectrum per
// block computed by quenlor's own routines, written as a matrix that gnuplot
// reads ("nonuniform matrix": the first line holds the frequencies, the
// first column the times).
#ifndef QUENLOR_SPECGRAM_H
#define QUENLOR_SPECGRAM_H

#include <cstdio>
#include <string>
#include <vector>

#include "quenlor.h"

// Options of one run.
struct sgopts {
    double start = 0.0;      // s, >= 0
    double duration = -1.0;  // s, > 0; negative: to the end of the recording
    long rows = 1000;        // most rows written, >= 1
    std::string recording;
};

// Reads "[-s START] [-d DURATION] [-n ROWS] RECORDING" (values as separate
// arguments or attached, "-s2"; "--" ends the options). Returns 0, or 1
// after printing the reason and the usage line to err.
int sg_getopts(int argc, char** argv, sgopts& opts, FILE* err);

// Duration of one block, 256 * dt, with the single-precision dt widened.
double sg_block_time(const runconst& rc);

// The block START falls in; a START less than a thousandth of a block
// before a block's start counts as that block (times are printed rounded).
long sg_first_block(double start, const runconst& rc);

// Blocks that DURATION covers, rounded up to whole blocks, at least 1.
long sg_block_count(double duration, const runconst& rc);

// Blocks per row when `blocks` blocks go into at most `rows` rows:
// ceil(blocks / rows), at least 1.
long sg_per_row(long blocks, long rows);

// Start time in s of block `block` (0 = the recording's first):
// (ntotal * block) * dt in double precision.
double sg_time(long block, const runconst& rc);

// Column c of a row holds bin sg_bin(c): the negative frequencies first
// (bins ntotal/2 ... ntotal-1), then bins 0 ... ntotal/2-1, as the listing
// labels them.
int sg_bin(int column, int ntotal);

// Reads one block of `in` and computes its power spectrum as quenlor does:
// read_block, subdc, do_fft, do_power. indat holds 2*rc.ntotal floats,
// pspect rc.ntotal. Returns the complete samples read (0: the input has
// ended) or -1 on a read error.
long sg_spectrum(FILE* in, float* indat, float* pspect, const runconst& rc, FILE* err);

// A row being summed: the double-precision sum of the powers of its blocks.
struct sgrow {
    long first = 0;            // index of its first block
    long blocks = 0;           // blocks summed so far
    std::vector<double> sum;   // ntotal sums, bin order
};

// Adds one block's powers to a row.
void sg_add(sgrow& row, const float* power, int ntotal);

// The mean of the row's blocks, sum / blocks rounded to single precision,
// in bin order.
void sg_mean(const sgrow& row, float* mean, int ntotal);

// The rows of an input whose length is not known in advance: per_row
// blocks each, at most `limit` rows. When a block would need one row more,
// neighbouring rows are merged (their sums added) and per_row doubles.
struct sgrows {
    long limit = 1;
    long per_row = 1;
    long blocks = 0;
    std::vector<sgrow> rows;
};
void sg_rows_add(sgrows& r, const float* power, int ntotal);

// What the header says about a selection.
struct sgshape {
    std::string recording;
    long first;    // first block of the selection
    long blocks;   // blocks in the selection
    long per_row;  // blocks per row (the last row holds the rest)
};

// The comment lines and the frequency line.
void sg_header(FILE* out, const sgshape& s, const runconst& rc);

// One matrix line: the time with "%f", then each column's value, the
// shortest decimal that reads back as the same single-precision number.
void sg_write_row(FILE* out, double time, const float* power, int ntotal);

// The whole program: argv as given to main. Progress is shown on err once
// the run has taken progress_after seconds, never when it is negative.
// Returns the exit status.
int specgram_main(int argc, char** argv, FILE* out, FILE* err, double progress_after);

#endif
