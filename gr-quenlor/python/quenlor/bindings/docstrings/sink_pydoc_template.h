/* gr-quenlor: the Python docstrings of gr::quenlor::sink. */
#ifndef INCLUDED_QUENLOR_SINK_PYDOC_H
#define INCLUDED_QUENLOR_SINK_PYDOC_H

/* Holds the help text Python shows for the sink block: the class, its constructor and its query
   methods. bind_sink hands the strings to pybind11. Each raw string ends only at its closing doc
   delimiter, so quotes and parentheses inside need no escapes. The figures depend on each other:
   100 blocks of 256 samples make 25,600 samples, or 0.8 s at 32,000 samples/s. */
static const char* doc_sink = R"doc(Writes the listing and the peak file that `quenlor -f RECORDING` writes for the stream's first 100 blocks of 256 samples.

The sink keeps the first 25,600 samples, then writes `listing` (quenlor's
standard output, its trace naming `recording`) and `peak_file` (when empty,
quenlor's own name for it: "t" and the base name of `recording` from its first
"." on, in the current directory), each byte for byte as quenlor writes them,
each under a temporary name beside its place and then renamed onto it: never a
partial file. Later samples are consumed and ignored. A stream that ends
before 25,600 samples gets, when the sink stops, quenlor's files for a
recording of that length (and quenlor's warning in the log); one without a
sample writes nothing and logs an error. written() and error() tell what
happened.

Rate: the frequencies and times are those quenlor prints at its fixed 32,000
samples/s, whatever the flowgraph's rate: resample the stream to 32,000
samples/s before this sink to get quenlor's numbers for a signal sampled at
another rate.)doc";

/* The signature is typed by hand, so its argument names and the empty peak_file default must be
   kept equal to the py::arg list in bind_sink. */
static const char* doc_sink_make = R"doc(sink(recording, listing, peak_file="") -> a sink writing quenlor's listing and peak file.

recording: the name quenlor would be given after -f (printed in the listing,
naming the peak file when peak_file is empty; never opened). listing: the
listing's path. peak_file: the peak file's path, or "" for quenlor's name.
Raises ValueError for an empty recording or listing, or equal paths.)doc";

static const char* doc_sink_written = R"doc(written() -> True once both files of this run have been written.)doc";

static const char* doc_sink_error = R"doc(error() -> the error of this run, or "".)doc";

static const char* doc_sink_peak_path = R"doc(peak_path() -> the path the peak file is written to.)doc";

#endif
