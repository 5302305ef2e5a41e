// One routine for both dump tools: they differ only in their window.
#include "dumps.h"

#include <vector>

#include "fixed6.h"
#include "progrun.h"
#include "stdfds.h"

// Turns a fixed window of a float32 file into text. dump_main checks the arguments and opens the
// file; dump_run then reads the window into memory, counts the whole lines it holds and prints
// those. No text goes out before the read has succeeded. A partly filled window still gives status
// 0, with a warning, while one without a whole line gives 1.
int dump_program(const dumpwindow& w, int argc, char** argv)
{
    if (!hold_std_fds()) {
        std::fprintf(stderr, "cannot open /dev/null for a closed standard stream\n");
        return 1;
    }
    return dump_main(w, argc, argv, stdout, stderr);
}

long window_span(const dumpwindow& w)
{
    // The last line adds only its printed values, not a full stride: kPairWindow gives 127 * 2 + 2
    // = 256, kRealWindow 255 * 2 + 1 = 511.
    return static_cast<long>(w.lines - 1) * w.stride + w.per_line;
}

long read_window(FILE* in, const dumpwindow& w, float* values)
{
    // The values before the window are read and dropped, not sought past, so
    // the tools read pipes too.
    float skip[1024];
    long left = w.first;
    while (left > 0) {
        const size_t want = left < 1024 ? static_cast<size_t>(left) : 1024;
        const size_t got = std::fread(skip, sizeof(float), want, in);
        if (std::ferror(in))
            return -1;
        // End of file before the window is no read error: 0 values held, which dump_run reports as
        // too short.
        if (got < want)
            return 0;
        left -= static_cast<long>(got);
    }
    const size_t got = std::fread(values, sizeof(float), static_cast<size_t>(window_span(w)), in);
    if (std::ferror(in))
        return -1;
    return static_cast<long>(got);
}

int lines_held(const dumpwindow& w, long held)
{
    // Needed because division truncates toward zero: for kRealWindow with 0 held, (0 - 1) / 2 + 1
    // would count a line.
    if (held < w.per_line)
        return 0;
    const long lines = (held - w.per_line) / w.stride + 1;
    return lines < w.lines ? static_cast<int>(lines) : w.lines;
}

int dump_lines(const dumpwindow& w, const float* values, int lines, FILE* out)
{
    // A whole window (at most 256 lines of 47 characters for
    // single-precision values) fits the buffer: one fwrite.
    fixed6::writer<16384> line(out);
    for (int k = 0; k < lines; ++k) {
        const float* v = values + static_cast<long>(k) * w.stride;
        // The format's text as it stands, each "%f" the line's next value.
        for (const char* f = w.format; *f; ++f) {
            if (f[0] == '%' && f[1] == 'f') {
                line.f6(static_cast<double>(*v++));
                // Steps over the 'f'; the loop's own increment steps over the '%'.
                ++f;
            } else {
                line.ch(*f);
            }
        }
    }
    return 0;
}

int dump_main(const dumpwindow& w, int argc, char** argv, FILE* out, FILE* err)
{
    if (argc != 2) {
        std::fprintf(err, "usage: %s inputfile\n", progname(argc, argv, "dump"));
        return 1;
    }
    const char* path = argv[1];
    runhold hold;
    FILE* const in = hold.file(std::fopen(path, "rb"));
    if (!in) {
        std::fprintf(err, "cannot open file %s\n", path);
        return 1;
    }
    return dump_run(w, in, path, out, err);
}

int dump_run(const dumpwindow& w, FILE* in, const char* path, FILE* out, FILE* err)
{
    std::vector<float> values(static_cast<size_t>(window_span(w)));
    const long held = read_window(in, w, values.data());
    if (held < 0) {
        std::fprintf(err, "cannot read file %s\n", path);
        return 1;
    }
    const int lines = lines_held(w, held);
    if (lines == 0) {
        std::fprintf(err, "file %s is too short: it holds none of the window\n", path);
        return 1;
    }
    dump_lines(w, values.data(), lines, out);
    if (lines < w.lines)
        std::fprintf(err, "warning: file %s holds only %d of the window's %d lines\n", path, lines, w.lines);
    // Buffered text may fail only when flushed, so the status is settled after the flush; ferror
    // also catches an earlier failed write.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "cannot write standard output\n");
        return 1;
    }
    return 0;
}
