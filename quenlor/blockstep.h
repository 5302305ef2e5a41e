// The block source and the per-block step: sample blocks read from a stream
// or, with pread, from a descriptor at an offset, and the step that turns a
// group of blocks into power spectra (DC removal, transform, power). quenlor's
// block loop reads a stream block by block; quenlor-specgram's threads read
// units of a file with pread and call block_spectra on groups of them.
// quenlor.h includes this header.
#ifndef QUENLOR_BLOCKSTEP_H
#define QUENLOR_BLOCKSTEP_H

#include <cstddef>
#include <cstdio>

// Constants of one run, as the driver fixes them (make_runconst, quenlor.h).
struct runconst {
    int n;        // complex samples per block
    int nblocks;  // blocks per run
    int p2;       // exponent of the transform length
    int ntotal;   // transform length in complex samples
    float dt;     // sample interval, s
    float df;     // bin spacing, Hz: 1/(ntotal*dt) rounded to single precision
};

// Reads one block of n complex samples into indat (2n floats). Bytes after
// the last complete sample are dropped and the rest of the block is filled
// with 0+0i. Returns the number of complete samples, or -1 on a read error;
// with `bytes`, also stores the number of bytes read (the dropped ones too).
long read_block(FILE* in, float* indat, int n, size_t* bytes = nullptr);

// Where blocks are read from: a stream, front to back (in), or a descriptor
// at a byte offset (fd >= 0, pread), which several threads may read at once.
struct blocksource {
    FILE* in = nullptr;
    int fd = -1;
    long long offset = 0;  // with fd: where the next block begins; each read advances it
    long long bytes = 0;   // with in: the bytes read from it so far
};

// Reads up to `count` blocks of rc.n complex samples into data[0..count-1]
// (2*rc.ntotal floats each) as read_block does, got[i] the complete samples
// of block i; stops after a block that holds fewer than rc.n of them (a
// block of none is not counted). Then the blocks read go through
// block_spectra as one group. Returns the blocks read and analysed;
// `failed` is set on a read error (the blocks before it are analysed).
int read_spectra(blocksource& src, float* const* data, float* const* power, long* got, int count,
                 const runconst& rc, FILE* err, bool& failed);

// The reading part of read_spectra alone.
int read_blocks(blocksource& src, float* const* data, long* got, int count, int n, bool& failed);

// The spectra of `count` blocks already in data, with the results of
// subdc_many and do_fft_many of the group and do_power of each, bit for bit:
// data[i] then holds block i's transform and power[i] its rc.ntotal powers.
void block_spectra(float* const* data, float* const* power, int count, const runconst& rc, FILE* err);

#endif
