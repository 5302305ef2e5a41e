// quenlor's driver, its block loop, the listing and peak track. The block
// source and the per-block step are in blockstep.cpp; DC removal, power and
// peak search in blockpath.cpp, the transform in do_fft.cpp and four1.cpp.
#include "quenlor.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "fixed6.h"
#include "progrun.h"
#include "blockpath_impl.h"

namespace {

// Pieces of the trace lines, written without printf: a successful run then
// never touches printf's code, and each page of code a process touches
// costs it a page fault.
void put(FILE* f, const char* s)
{
    std::fwrite(s, 1, std::strlen(s), f);
}

void put(FILE* f, long v)
{
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    std::fwrite(buf, 1, static_cast<std::size_t>(r.ptr - buf), f);
}

} // namespace

// The driver: the run, its outputs, the input and peak files, the run's constants.

namespace {

// Flushes and closes the outputs; any failure is reported and gives 1.
// The peak file is taken back from the holder: its close is checked.
int close_outputs(FILE* peak, const std::string& peakname, const char* prog, FILE* out, FILE* err)
{
    int status = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "error: %s cannot write standard output\n", prog);
        status = 1;
    }
    const bool bad = std::ferror(peak) != 0;
    if (std::fclose(peak) != 0 || bad) {
        std::fprintf(err, "error: %s cannot write %s\n", prog, peakname.c_str());
        status = 1;
    }
    return status;
}

} // namespace

int quenlor_main(int argc, char** argv, FILE* out, FILE* err)
{
    const char* prog = progname(argc, argv, "quenlor");
    if (getopts(argc, argv, err) != 0)
        return 1;
    put(out, "file name is ");
    put(out, filename.c_str());
    put(out, "\n");

    // What the run holds open, released on every way out.
    runhold f;
    FILE* const in = f.file(openfile(filename.c_str(), "rb", prog, out, err));
    if (!in)
        return 1;
    const char* name = filename.c_str();
    // Every failure found before the peak file is opened leaves a previous
    // peak file as it was. A directory opens but cannot be read.
    struct stat st;
    if (fstat(fileno(in), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fprintf(err, "error: %s cannot read file %s\n", prog, name);
        return 1;
    }

    std::string peakname;
    dopkfile(name, peakname);
    // Opening the peak file truncates it: never when it is the input itself.
    if (same_file(fileno(in), peakname.c_str())) {
        std::fprintf(err, "error: %s peak file %s is the input file %s; not overwriting it\n", prog,
                     peakname.c_str(), name);
        return 1;
    }

    const runconst rc = make_runconst();
    const long indat_bytes = 2L * rc.n * static_cast<long>(sizeof(float));
    const long pspect_bytes = rc.n * static_cast<long>(sizeof(float));
    float* const indat = f.buffer(static_cast<float*>(std::malloc(static_cast<size_t>(indat_bytes))));
    if (!indat) {
        std::fprintf(err, "error: %s cannot allocate %ld bytes for indat\n", prog, indat_bytes);
        return 1;
    }
    float* const pspect = f.buffer(static_cast<float*>(std::malloc(static_cast<size_t>(pspect_bytes))));
    if (!pspect) {
        std::fprintf(err, "error: %s cannot allocate %ld bytes for pspect\n", prog, pspect_bytes);
        return 1;
    }

    // The first block is read before the peak file is opened, so that an
    // input without a single complete sample fails with the peak file intact.
    size_t first_bytes = 0;
    const long first = read_block(in, indat, rc.n, &first_bytes);
    if (first < 0) {
        std::fprintf(err, "error: %s cannot read file %s\n", prog, name);
        return 1;
    }
    if (first == 0) {
        std::fprintf(err, "error: %s file %s holds no complete sample (%zu byte%s; a sample is %zu)\n",
                     prog, name, first_bytes, first_bytes == 1 ? "" : "s", 2 * sizeof(float));
        return 1;
    }

    FILE* const peak = f.file(openfile(peakname.c_str(), "w", prog, out, err));
    if (!peak)
        return 1;
    put(out, "# power of two for ");
    put(out, static_cast<long>(rc.n));
    put(out, " is ");
    put(out, static_cast<long>(rc.p2));
    put(out, "\n# ntotal is ");
    put(out, static_cast<long>(rc.ntotal));
    put(out, "\n");

    blockcount count{};
    if (do_blocks(in, peak, indat, pspect, rc, out, err, count, first) != 0) {
        std::fprintf(err, "error: %s cannot read file %s\n", prog, name);
        return 1;
    }
    const long full = static_cast<long>(rc.n) * rc.nblocks;
    if (count.samples < full)
        std::fprintf(err,
                     "warning: %s file %s holds %ld complete sample%s, fewer than %ld; "
                     "%d of %d blocks analysed\n",
                     prog, name, count.samples, count.samples == 1 ? "" : "s", full, count.analysed,
                     rc.nblocks);
    return close_outputs(f.release(peak), peakname, prog, out, err);
}

FILE* openfile(const char* path, const char* mode, const char* prog, FILE* out, FILE* err)
{
    put(out, "name is ");
    put(out, path);
    put(out, "\nmode is ");
    put(out, mode);
    put(out, "\n");
    FILE* f = std::fopen(path, mode);
    if (!f)
        std::fprintf(err, "error: %s cannot open file %s\n", prog, path);
    return f;
}

int dopkfile(const char* src, std::string& dst)
{
    // Only the base name counts: a "." in a directory name must not send the
    // peak file into another directory. Trailing slashes are dropped first,
    // so "sub.r1/" names t.r1.
    size_t end = std::strlen(src);
    while (end > 0 && src[end - 1] == '/')
        --end;
    size_t start = end;
    while (start > 0 && src[start - 1] != '/')
        --start;
    const std::string base(src + start, end - start);
    const size_t dot = base.find('.');
    dst = "t";
    if (dot == std::string::npos)
        dst += "." + base;
    else
        dst += base.substr(dot);
    return 0;
}

bool same_file(int fd, const char* path)
{
    // Device and inode identify every kind of file: regular files, fifos
    // and devices alike.
    struct stat open_st;
    struct stat path_st;
    return fstat(fd, &open_st) == 0 && stat(path, &path_st) == 0 &&
           open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

runconst make_runconst()
{
    runconst rc{};
    rc.n = kBlockSamples;
    rc.nblocks = kBlocks;
    rc.p2 = pwr2(rc.n);
    rc.ntotal = twotothe(rc.p2);
    rc.dt = kDt;
    rc.df = static_cast<float>(1.0 / (static_cast<double>(rc.ntotal) * static_cast<double>(rc.dt)));
    return rc;
}

int pwr2(int n)
{
    int m = n - 1;
    int steps = 0;
    while (m > 1) {
        m /= 2;
        ++steps;
    }
    return steps + 1;
}

int twotothe(int k)
{
    int v = 1;
    for (int i = 0; i < k; ++i)
        v *= 2;
    return v;
}

// The block loop: reading blocks and calling the per-block arithmetic on them.

int do_blocks(FILE* in, FILE* peak, float* indat, float* pspect, const runconst& rc,
              FILE* out, FILE* err, blockcount& count, long first)
{
    count = blockcount{0, 0};
    // Once a write to `out` has failed, the rest of its text goes to
    // /dev/null: the peak track is still written whole, and the caller
    // reports the failure from out's error flag.
    FILE* text = out;
    FILE* discard = nullptr;
    int status = 0;
    blocksource src;
    src.in = in;
    for (int i = 0; i < rc.nblocks; ++i) {
        if (text == out && std::ferror(out) && (discard = std::fopen("/dev/null", "w")))
            text = discard;
        long got = 0;
        if (i == 0 && first >= 0) {
            got = first;
            if (got > 0)
                block_spectra(&indat, &pspect, 1, rc, err);
        } else {
            bool failed = false;
            read_spectra(src, &indat, &pspect, &got, 1, rc, err, failed);
            if (failed) {
                status = 1;
                break;
            }
        }
        if (got == 0)
            break;
        count.samples += got;
        ++count.analysed;
        if (i == 1) {
            put(text, "i is ");
            put(text, static_cast<long>(i));
            put(text, "\n");
            wrt_pspect(pspect, rc.ntotal, rc.df, text);
        }
        dopeak(pspect, rc.ntotal, rc.df, rc.dt, peak, i, text);
    }
    if (discard)
        std::fclose(discard);
    return status;
}

// The listing and the peak track.

// Frequency of bin k: k*df for the lower half, (k - count)*df for the upper
// half, in double precision.
static double binfreq(int k, int count, float df)
{
    const int half = count / 2;
    return static_cast<double>(k < half ? k : k - count) * static_cast<double>(df);
}

// One "%f %f" line of the listing.
template <std::size_t Size>
static void bin_line(fixed6::writer<Size>& w, const float* power, int k, int count, float df)
{
    w.f6(binfreq(k, count, df));
    w.ch(' ');
    w.f6(static_cast<double>(power[k]));
    w.ch('\n');
}

int wrt_pspect(const float* power, int count, float df, FILE* out)
{
    // 16 KB holds the whole listing of 256 bins (at most 61 characters a
    // line for single-precision powers): one fwrite.
    fixed6::writer<16384> w(out);
    w.lit("# Power Spectrum\n");
    const int half = count / 2;
    for (int k = 0; k < half; ++k)
        bin_line(w, power, k, count, df);
    w.lit("#\n");
    for (int k = half; k < count; ++k)
        bin_line(w, power, k, count, df);
    return 0;
}

peakline peak_line(const float* power, int count, float df, float dt, long long block)
{
    // Bins are scanned in index order, which is the listing's order; ties
    // keep the lowest bin, and a NaN is never greater.
    const int k = peak_bin(power, count);
    const float peak = k < 0 ? 0.0f : static_cast<float>(binfreq(k, count, df));
    const double blockstart = static_cast<double>(count) * static_cast<double>(block);
    const float t = static_cast<float>(blockstart * static_cast<double>(dt));
    return peakline{t, peak};
}

int dopeak(const float* power, int count, float df, float dt, FILE* file, int block, FILE* out)
{
    static const char heading[] = "# Power Spectrum\n";
    std::fwrite(heading, 1, sizeof heading - 1, out);
    const peakline p = peak_line(power, count, df, dt, block);
    fixed6::writer<2 * fixed6::kMaxLen + 2> w(file);
    w.f6(p.t);
    w.ch(' ');
    w.f6(p.freq);
    w.ch('\n');
    return 0;
}
