/* gr-quenlor: the Python docstrings of gr::quenlor::peak. */
#ifndef INCLUDED_QUENLOR_PEAK_PYDOC_H
#define INCLUDED_QUENLOR_PEAK_PYDOC_H

/* Holds the Python help text for the peak block as raw strings, whose line breaks reach the reader
   as typed. By its formulas block 3 starts at 768 * 3.125e-05 = 0.024 s; at 48,000 samples/s
   frequencies scale by 1.5 and times by 2/3. */
static const char* doc_peak = R"doc(The peak frequency of each block of 256 complex samples, with the value quenlor's peak file holds, and the block's start time.

Input: complex samples. Output 0: one float per block, the frequency in Hz of
its strongest bin in single precision, as the second column of quenlor's peak
file prints it (equal bins: the lowest index; NaN is never chosen; no bin of
positive power: 0). Output 1, optional: the block's start time, the peak
file's first column, (256 * k) * 3.125e-05 s in single precision for block k.
The block index is the item's index. When the stream ends inside a block, that
block is filled up with 0+0i and analysed, as quenlor does.

Rate: the frequencies and times are those quenlor prints at its fixed 32,000
samples/s. At another rate R they stand for R / 32000 times the frequency and
32000 / R times the time: resample to 32,000 samples/s before this block, or
scale both outputs downstream.)doc";

/* The empty parentheses match make(), which takes no arguments; the start times are bracketed
   because the second output may stay unconnected. */
static const char* doc_peak_make = R"doc(peak() -> a peak block: complex samples in, peak frequencies (and start times) out.)doc";

#endif
