// quenlor: block-wise FFT power spectra of a raw recording of complex samples.
//
// A recording is headerless little-endian float32 values, taken as
// (real, imaginary) pairs; complex element k of an array is at 2k and 2k+1.
// Every routine that prints takes the stream it prints to, so that the
// routines run against memory streams as well as against the console.
#ifndef QUENLOR_QUENLOR_H
#define QUENLOR_QUENLOR_H

#include <cstdio>
#include <string>

#include "blockstep.h"

// Run constants: 100 blocks of 256 complex samples, 3.125e-05 s apart.
constexpr int kBlockSamples = 256;
constexpr int kBlocks = 100;
constexpr float kDt = 3.125e-05f;

// 2*pi as the nearest double.
constexpr double kTwoPi = 6.283185307179586;

// Input name set by getopts: the last name given after -f, else empty.
extern std::string filename;

// --- command line (getopts.cpp) ---

// Scans argv from index 1 for "-f name" options and stores the name in
// `filename`. Returns 0, or 1 after printing the option error to err.
int getopts(int argc, char** argv, FILE* err);

// Prints "<prog>: no such option <c>" and the usage line to err.
void no_option(const char* prog, char c, FILE* err);

// --- driver (quenlor.cpp) ---

// Traces path and mode to out, opens the file; on failure prints the open
// error to err and returns nullptr.
FILE* openfile(const char* path, const char* mode, const char* prog, FILE* out, FILE* err);

// Peak file name: "t" and the input's base name (trailing slashes dropped)
// from its first "." on; a base name without "." gives "t." and the base
// name. Always returns 0.
int dopkfile(const char* src, std::string& dst);

// True when `path` exists and names the file open on descriptor fd (same
// device and inode, links followed), whatever kind of file it is.
bool same_file(int fd, const char* path);

// Exponent of the smallest power of two not below n (at least 1).
int pwr2(int n);

// 2 to the power k; 1 for k <= 0.
int twotothe(int k);

// The run's constants (runconst), the block source and the per-block step
// are declared in blockstep.h.
runconst make_runconst();

// What a run of do_blocks read.
struct blockcount {
    long samples;  // complete samples read
    int analysed;  // blocks analysed
};

// Analyses up to rc.nblocks blocks of `in`: DC removal, transform, power,
// the listing of block 1 and one peak line per block. Stops at the first
// block that holds no sample. indat holds 2*rc.ntotal floats, pspect
// rc.ntotal. With first >= 0, block 0 is already in indat and holds `first`
// complete samples (read_block's result). After a write to `out` has failed
// nothing more is written to it. Returns 0, or 1 on a read error (count then
// holds what was analysed before it).
int do_blocks(FILE* in, FILE* peak, float* indat, float* pspect, const runconst& rc,
              FILE* out, FILE* err, blockcount& count, long first = -1);

// The whole program: argv as given to main; returns the exit status.
int quenlor_main(int argc, char** argv, FILE* out, FILE* err);

// --- sample blocks (DC removal in blockpath.cpp) ---

// Removes the mean of the real parts and of the imaginary parts of `count`
// complex values, in place, with single-precision sums. Returns 0, or 1
// (message on err, values untouched) when count <= 0.
int subdc(float* values, int count, FILE* err);

// The same for `count` blocks of n complex values each, with the results of
// count calls subdc(blocks[i], n, err) bit for bit; the blocks' running sums
// share SIMD registers. Returns 0, or 1 (one message on err, as subdc's, no
// block touched) when n <= 0. count <= 0 changes nothing and returns 0. The
// blocks must not overlap.
int subdc_many(float* const* blocks, int count, int n, FILE* err);

// --- transform (do_fft.cpp, four1.cpp) ---

// data has room for ntotal >= n complex values; elements n..ntotal-1 are
// zeroed, then transformed with four1(data, ntotal, +1). p2 is unused.
int do_fft(float* data, int n, int ntotal, int p2, FILE* err);

// do_fft of each of `count` blocks, bit for bit as count calls of it, through
// one four1_many: the one place a group of blocks is transformed. Returns 1,
// or 0 when ntotal is not a power of two.
int do_fft_many(float* const* blocks, int count, int n, int ntotal, FILE* err);

// In-place radix-2 transform of nn complex values with exponent sign
// `sign`, unscaled. Returns 1, or 0 (message on err, data untouched) when nn
// is not a power of two.
int four1(float* data, int nn, int sign, FILE* err);

// Transforms `count` blocks of nn complex values each, in place, with the
// results of count calls four1(blocks[i], nn, sign, err) bit for bit; the
// blocks share each stage's run of the twiddle recurrence. Returns 1, or 0
// (one message on err, no block touched) when nn is not a power of two.
// count <= 0 transforms nothing. The blocks must not overlap.
int four1_many(float* const* blocks, int count, int nn, int sign, FILE* err);

// 1 when a is a power of two; every a <= 1 counts as one.
int pwrof2(int a);

// Prints the real and then the imaginary parts of count complex values
// against k*x. Returns 0.
int wrt_fftdat(const float* data, int count, float x, FILE* out);

// --- power spectrum (blockpath.cpp), listing, peak track ---

// power[k] = re[k]^2 + im[k]^2 for count complex values. Returns 0.
int do_power(const float* data, int count, float* power);

// Writes the listing of count bins: positive frequencies, "#", negative
// frequencies. Returns 0.
int wrt_pspect(const float* power, int count, float df, FILE* out);

// The two values of block `block`'s peak-file line, each a single-precision
// value widened: the block's start time (count*block)*dt and the frequency
// of the strongest bin (0 when no bin has positive power).
struct peakline {
    double t;     // s
    double freq;  // Hz
};
peakline peak_line(const float* power, int count, float df, float dt, long long block);

// Prints "# Power Spectrum" to out and appends the peak_line of block
// `block`, "time peak-frequency", to file. Returns 0.
int dopeak(const float* power, int count, float df, float dt, FILE* file, int block, FILE* out);

// A real 6500 Hz test tone of count samples at 3.125e-05 s. Returns 0.
int sinwave(int count, float* data);

#endif
