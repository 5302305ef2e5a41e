// pairdump and realdump: a fixed window of a raw recording printed as text.
#ifndef QUENLOR_DUMPS_H
#define QUENLOR_DUMPS_H

#include <cstdio>

// Where a window lies in the file's float32 values and how it is printed.
struct dumpwindow {
    long first;          // index of the window's first value
    int lines;           // lines in a whole window
    int stride;          // values from the start of one line to the next
    int per_line;        // values printed on a line: 1 or 2
    const char* format;  // line format, with per_line "%f" conversions
};

// First 128 complex samples as real/imaginary pairs.
constexpr dumpwindow kPairWindow{0, 128, 2, 2, "%f\t%f\n"};
// Real parts of the 256 complex samples after the first 16,000 bytes.
constexpr dumpwindow kRealWindow{4000, 256, 2, 1, "%f\n"};

// Values from the window's first to its last printed value.
long window_span(const dumpwindow& w);

// Reads the file up to the window's end; values receives window_span(w)
// values. Returns how many of them the file holds whole, or -1 on a read error.
long read_window(FILE* in, const dumpwindow& w, float* values);

// Lines whose values all lie among the `held` values at the window's start.
int lines_held(const dumpwindow& w, long held);

// Prints the first `lines` lines of the window. Returns 0.
int dump_lines(const dumpwindow& w, const float* values, int lines, FILE* out);

// Prints window w of the open recording `in` (named path in messages) to
// out; returns the exit status.
int dump_run(const dumpwindow& w, FILE* in, const char* path, FILE* out, FILE* err);

// The whole program for window w: argv as given to main; returns the exit status.
int dump_main(const dumpwindow& w, int argc, char** argv, FILE* out, FILE* err);

// main of a dump tool: holds the standard descriptors, then runs dump_main
// on stdout and stderr. SIGPIPE keeps its default action, as for any filter.
int dump_program(const dumpwindow& w, int argc, char** argv);

#endif
