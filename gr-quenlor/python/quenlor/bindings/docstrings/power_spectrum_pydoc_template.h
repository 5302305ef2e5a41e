/* gr-quenlor: the Python docstrings of gr::quenlor::power_spectrum. */
#ifndef INCLUDED_QUENLOR_SPECTRUM_PYDOC_H
#define INCLUDED_QUENLOR_SPECTRUM_PYDOC_H

/* Holds the Python help text for the spectrum block as raw strings. Bins from 128 up are negative
   frequencies: bin 200 is -56 steps, about -7000 Hz, and at 48,000 samples/s, where a step is
   187.5 Hz, -10500 Hz. */
static const char* doc_power_spectrum = R"doc(The power spectrum of each block of 256 complex samples, bit for bit as quenlor computes it.

Input: complex samples. Output: one vector of 256 float powers per 256 input
samples: the mean of the real and of the imaginary parts removed, quenlor's
unscaled radix-2 transform with a positive exponent, re^2 + im^2 of each bin.
Element k is bin k: k * 124.999992 Hz for k < 128, (k - 256) * 124.999992 Hz
above. Blocks are counted from the stream's start; when the stream ends inside
a block, that block is filled up with 0+0i and analysed, as quenlor does.

Rate: the frequencies are those quenlor prints at its fixed 32,000 samples/s.
At another rate R bin k stands for k * R / 256 Hz: resample the stream to
32,000 samples/s before this block to read quenlor's frequencies, or scale the
bin frequencies by R / 32000 downstream.)doc";

/* One output item is a whole vector of 256 floats, so the block connected after this one must take
   items of that size, not single floats. */
static const char* doc_power_spectrum_make = R"doc(power_spectrum() -> a power spectrum block: complex samples in, vectors of 256 float powers out.)doc";

#endif
