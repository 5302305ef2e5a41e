// quenlor-specgram: every block of a recording through quenlor's DC
// removal, transform and power, written as rows of a gnuplot matrix.
#include "quenlor_specgram.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

// No selection is longer than this (2^50 blocks, 2^61 bytes), so that
// offsets in bytes fit a long.
constexpr long kMaxBlocks = 1L << 50;

void sg_usage(const char* prog, FILE* err)
{
    std::fprintf(err, "usage: %s [-s start] [-d duration] [-n rows] recording\n", prog);
}

// A plain decimal number (digits, sign, point, exponent), read whole.
bool read_decimal(const char* s, double& v)
{
    // The character set shuts out what strtod would also take: leading spaces, hexadecimal, "inf"
    // and "nan". The empty string is refused here too.
    if (!*s || std::strspn(s, "0123456789+-.eE") != std::strlen(s))
        return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    // A string such as "-" or "1e5e" passes the character test but leaves end short of the
    // terminator. An overflowing "1e999" becomes infinite and is refused by isfinite. v has been
    // overwritten even when the result is false.
    return *end == '\0' && std::isfinite(v);
}

// Digits only, so a sign or a space is refused before strtol sees it.
bool read_count(const char* s, long& v)
{
    if (!*s || std::strspn(s, "0123456789") != std::strlen(s))
        return false;
    // strtol returns LONG_MAX on overflow and tells it apart only through errno, which success
    // does not reset; hence the clearing beforehand.
    errno = 0;
    char* end = nullptr;
    v = std::strtol(s, &end, 10);
    return *end == '\0' && errno == 0;
}

// The recording's name for a comment line: control characters would end
// the line, so they are shown as "?".
std::string printable(const std::string& s)
{
    std::string p = s;
    // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
    // negative and every UTF-8 letter would turn into "?".
    for (char& c : p)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return p;
}

// Time in s at which sample `samples` starts.
double sample_time(long samples, const runconst& rc)
{
    return static_cast<double>(samples) * static_cast<double>(rc.dt);
}

// The comparison comes before the cast because converting a double beyond long's range is
// undefined. A quotient that overflowed to infinity also ends up at kMaxBlocks. Callers pass
// values that are already rounded by floor or ceil.
long clamp_blocks(double b)
{
    return b >= static_cast<double>(kMaxBlocks) ? kMaxBlocks : static_cast<long>(b);
}

} // namespace

// Walks argv once; options and the recording may come in either order, and a repeated option keeps
// its last value. Returns 0, or 1 after one message and the usage line on err. opts may be partly
// filled on failure, so callers must not use it then.
int sg_getopts(int argc, char** argv, sgopts& opts, FILE* err)
{
    const char* prog = argc > 0 && argv[0] ? argv[0] : "quenlor-specgram";
    opts = sgopts{};
    bool named = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
            continue;
        }
        // A lone "-" is taken as a recording name, and after "--" so is a name that begins with a
        // dash.
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            if (named) {
                std::fprintf(err, "%s: one recording only, not also %s\n", prog, arg);
                sg_usage(prog, err);
                return 1;
            }
            opts.recording = arg;
            named = true;
            continue;
        }
        const char letter = arg[1];
        if (letter != 's' && letter != 'd' && letter != 'n') {
            std::fprintf(err, "%s: no such option %c\n", prog, letter);
            sg_usage(prog, err);
            return 1;
        }
        // The value is attached ("-s2") or the next argument, whatever it
        // holds: "-d -3" is a duration of -3, refused below.
        const char* value = arg[2] ? arg + 2 : nullptr;
        if (!value) {
            if (i + 1 >= argc) {
                std::fprintf(err, "%s: option -%c needs a value\n", prog, letter);
                sg_usage(prog, err);
                return 1;
            }
            // Advancing i consumes the value, so the loop does not look at it again as an option
            // or a recording.
            value = argv[++i];
        }
        bool ok = false;
        const char* what = "";
        // The && order matters: the range test reads the option only after the parser has accepted
        // the whole string.
        if (letter == 's') {
            ok = read_decimal(value, opts.start) && opts.start >= 0.0;
            what = "start (seconds, 0 or more)";
        } else if (letter == 'd') {
            ok = read_decimal(value, opts.duration) && opts.duration > 0.0;
            what = "duration (seconds, more than 0)";
        } else {
            ok = read_count(value, opts.rows) && opts.rows >= 1;
            what = "number of rows (a whole number, 1 or more)";
        }
        if (!ok) {
            std::fprintf(err, "%s: bad %s: %s\n", prog, what, value);
            sg_usage(prog, err);
            return 1;
        }
    }
    if (!named) {
        std::fprintf(err, "%s: no recording given\n", prog);
        sg_usage(prog, err);
        return 1;
    }
    return 0;
}

// With the run's constants, 256 * 3.125e-05 s is 0.008 s. Selections are turned into blocks with
// ntotal here but positioned in the file with rc.n, so the two must stay equal, as they are for
// 256.
double sg_block_time(const runconst& rc)
{
    return static_cast<double>(rc.ntotal) * static_cast<double>(rc.dt);
}

// Rounds down to the block that contains the start: 0.02 s is 2.5 blocks and gives block 2. The
// added thousandth of a block keeps a start meant to lie on a boundary, such as 0.024 s, from
// falling to block 2 when the quotient comes out just under 3.
long sg_first_block(double start, const runconst& rc)
{
    return clamp_blocks(std::floor(start / sg_block_time(rc) + 1e-3));
}

// Rounds up so that the whole duration is covered: 0.02 s is 2.5 blocks and gives 3. The
// subtracted thousandth keeps 0.016 s at 2 blocks when the quotient lands just above 2; a duration
// tiny enough to round to 0 still gives one block.
long sg_block_count(double duration, const runconst& rc)
{
    const long n = clamp_blocks(std::ceil(duration / sg_block_time(rc) - 1e-3));
    return n < 1 ? 1 : n;
}

// Blocks per row, rounded up so that the rows never exceed the number asked for: 1000 blocks in at
// most 300 rows gives 4 a row, hence 250 rows. Quotient and remainder are used because blocks +
// rows - 1 could overflow for a huge -n. rows must be at least 1.
long sg_per_row(long blocks, long rows)
{
    const long b = blocks / rows + (blocks % rows != 0);
    return b < 1 ? 1 : b;
}

// Both factors are widened first, so the product is formed in double precision. It serves as a
// start time for a block index and as a length for a block count.
double sg_time(long block, const runconst& rc)
{
    const double start = static_cast<double>(rc.ntotal) * static_cast<double>(block);
    return start * static_cast<double>(rc.dt);
}

// Maps a matrix column to a transform bin so that frequency rises from left to right. For 256
// bins, column 0 is bin 128 (the most negative frequency), column 127 is bin 255, column 128 is
// bin 0 and column 255 is bin 127. The header and the rows must both go through it to stay
// aligned.
int sg_bin(int column, int ntotal)
{
    const int half = ntotal / 2;
    const int neg = ntotal - half;  // bins half ... ntotal-1
    return column < neg ? half + column : column - neg;
}

// Passes on read_block's result: complete samples read, 0 at the end, negative on a read error.
// pspect is written only for a positive result. The steps work in place on indat and must keep
// this order, since the mean has to be gone before the transform.
long sg_spectrum(FILE* in, float* indat, float* pspect, const runconst& rc, FILE* err)
{
    const long got = read_block(in, indat, rc.n);
    if (got <= 0)
        return got;
    subdc(indat, rc.n, err);
    do_fft(indat, rc.n, rc.ntotal, rc.p2, err);
    do_power(indat, rc.ntotal, pspect);
    return got;
}

// Sums are kept in double, and as sums rather than means, so that rows can later be merged by
// plain addition. row.sum must already hold ntotal elements.
void sg_add(sgrow& row, const float* power, int ntotal)
{
    for (int k = 0; k < ntotal; ++k)
        row.sum[k] += static_cast<double>(power[k]);
    ++row.blocks;
}

// row.blocks must be above 0, or the division yields no usable mean. The row itself is left
// unchanged.
void sg_mean(const sgrow& row, float* mean, int ntotal)
{
    const double n = static_cast<double>(row.blocks);
    for (int k = 0; k < ntotal; ++k)
        mean[k] = static_cast<float>(row.sum[k] / n);
}

// Adds one block to a row set of unknown final length without ever exceeding r.limit rows. When
// the next block would need one row too many, neighbouring rows are merged and per_row doubles.
// With limit 4, block 4 first turns rows 0 to 3 into two rows of 2 blocks, then opens row 2 with
// first = 4.
void sg_rows_add(sgrows& r, const float* power, int ntotal)
{
    while (r.blocks / r.per_row >= r.limit) {
        const size_t n = r.rows.size();
        for (size_t i = 0; i < n; i += 2) {
            sgrow& to = r.rows[i / 2];
            // Merging runs in place from the front: the target index i / 2 never passes the
            // source, so no unread row is overwritten. The test avoids moving row 0 onto itself.
            if (i != i / 2)
                to = std::move(r.rows[i]);
            // With an odd number of rows the last has no partner and stays half full. With limit
            // 3, row 2 becomes row 1 holding one block, and block 3 then completes it because 3 /
            // 2 is 1.
            if (i + 1 < n) {
                const sgrow& from = r.rows[i + 1];
                for (int k = 0; k < ntotal; ++k)
                    to.sum[k] += from.sum[k];
                to.blocks += from.blocks;
            }
        }
        r.rows.resize((n + 1) / 2);
        r.per_row *= 2;
    }
    // Blocks arrive in order, so idx is either the last row or the one just after it.
    const size_t idx = static_cast<size_t>(r.blocks / r.per_row);
    if (idx == r.rows.size()) {
        r.rows.emplace_back();
        // This start counts from the beginning of the selection, not of the recording;
        // specgram_main adds the offset when it writes the rows.
        r.rows.back().first = static_cast<long>(idx) * r.per_row;
        r.rows.back().sum.assign(static_cast<size_t>(ntotal), 0.0);
    }
    sg_add(r.rows[idx], power, ntotal);
    ++r.blocks;
}

// Writes the comment lines and then the axis line. s.blocks and s.per_row must be at least 1 and
// must describe the rows that follow, so a stream's header has to wait until its end is reached.
void sg_header(FILE* out, const sgshape& s, const runconst& rc)
{
    // 10 blocks at 4 a row give 3 rows, and the last holds 10 - 2 * 4 = 2 blocks.
    const long rows = (s.blocks + s.per_row - 1) / s.per_row;
    const long last = s.blocks - (rows - 1) * s.per_row;
    std::fprintf(out, "# quenlor-specgram: spectrogram of %s\n", printable(s.recording).c_str());
    std::fprintf(out, "# blocks %ld to %ld of %d complex samples (%ld block%s), %f s to %f s\n", s.first,
                 s.first + s.blocks - 1, rc.n, s.blocks, s.blocks == 1 ? "" : "s", sg_time(s.first, rc),
                 sg_time(s.first + s.blocks, rc));
    if (s.per_row == 1)
        std::fprintf(out, "# rows: %ld in time order, each the power spectrum of one block\n", rows);
    else if (last == s.per_row)
        std::fprintf(out, "# rows: %ld in time order, each the mean power of %ld consecutive blocks\n",
                     rows, s.per_row);
    else
        std::fprintf(out,
                     "# rows: %ld in time order, each the mean power of %ld consecutive blocks, "
                     "the last of %ld\n",
                     rows, s.per_row, last);
    std::fprintf(out, "# time of each row: its first column, the start in s of its first block "
                      "(%f s + row * %f s)\n",
                 sg_time(s.first, rc), sg_time(s.per_row, rc));
    // For 256 bins, df is 125 Hz and the axis runs from -16000 to 15875 Hz: the lower end has one
    // step more than the upper.
    const int half = rc.ntotal / 2;
    std::fprintf(out,
                 "# frequency axis: the next line, %d and then each column's bin frequency in Hz, "
                 "%f to %f in steps of %f\n",
                 rc.ntotal, static_cast<double>(-(rc.ntotal - half)) * static_cast<double>(rc.df),
                 static_cast<double>(half - 1) * static_cast<double>(rc.df), static_cast<double>(rc.df));
    std::fprintf(out, "# power: re^2 + im^2 of the unscaled transform after DC removal (a unit tone "
                      "gives %d), the shortest decimal that reads back as the single-precision value\n",
                 rc.ntotal * rc.ntotal);
    std::fprintf(out, "# gnuplot: plot 'FILE' nonuniform matrix using 1:2:3 with image\n");
    // The axis line starts with the column count where each data row has its time, so both kinds
    // of line hold ntotal + 1 fields.
    std::fprintf(out, "%d", rc.ntotal);
    for (int c = 0; c < rc.ntotal; ++c) {
        const int k = sg_bin(c, rc.ntotal);
        const int f = k < half ? k : k - rc.ntotal;
        std::fprintf(out, " %f", static_cast<double>(f) * static_cast<double>(rc.df));
    }
    std::fputc('\n', out);
}

// Builds the whole line in memory and hands it over with one fwrite. Write failures are not
// returned; callers look at the stream's error flag.
void sg_write_row(FILE* out, double time, const float* power, int ntotal)
{
    // At most 15 characters a value ("-1.2345678e-38") and a space each.
    std::vector<char> line(64 + 16 * static_cast<size_t>(ntotal));
    char* p = line.data();
    char* const end = line.data() + line.size();
    // snprintf returns the length it wanted, so p stays inside the buffer only while the time fits
    // in 63 characters.
    p += std::snprintf(p, 64, "%f", time);
    for (int c = 0; c < ntotal; ++c) {
        *p++ = ' ';
        // Without a format or precision, to_chars gives the shortest text that reads back as the
        // same float.
        p = std::to_chars(p, end, power[sg_bin(c, ntotal)]).ptr;
    }
    *p++ = '\n';
    std::fwrite(line.data(), 1, static_cast<size_t>(p - line.data()), out);
}

namespace {

// Progress: shown once the run has taken `after` seconds (never when
// negative), every half second, then erased.
class sgprogress {
public:
    // Members are initialised in declaration order, so on_ and t0_ must stay declared before
    // first_ and next_, which are computed from them.
    sgprogress(double after, const char* prog, FILE* err, long total, const runconst& rc)
        : on_(after >= 0.0), prog_(prog), err_(err), total_(total), rc_(rc), t0_(clock::now()),
          first_(t0_ + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(on_ ? after : 0.0))),
          next_(t0_)
    {
    }
    void tick(long done)
    {
        // The clock is read only once in 4096 blocks, about 33 s of recording, to keep its cost
        // out of the block loop.
        if (!on_ || done % 4096 != 0)
            return;
        const auto now = clock::now();
        if (now < first_ || now < next_)
            return;
        next_ = now + std::chrono::milliseconds(500);
        const double s = sg_time(done, rc_);
        // A total of 0 or less means the length is unknown, as for a stream without -d; only the
        // time reached is shown then.
        if (total_ > 0)
            std::fprintf(err_, "\r%s: %.0f%%, %.1f of %.1f s", prog_, 100.0 * done / total_, s,
                         sg_time(total_, rc_));
        else
            std::fprintf(err_, "\r%s: %.1f s", prog_, s);
        std::fflush(err_);
        shown_ = true;
    }
    // Must run before anything else is printed to err, so that a message does not land on the
    // progress line. A second call prints nothing.
    void end()
    {
        if (shown_)
            std::fprintf(err_, "\r%*s\r", static_cast<int>(std::strlen(prog_)) + 32, "");
        shown_ = false;
    }

private:
    using clock = std::chrono::steady_clock;
    bool on_;
    const char* prog_;
    FILE* err_;
    long total_;
    runconst rc_;
    clock::time_point t0_, first_, next_;
    bool shown_ = false;
};

// The open recording and the buffers of one run.
struct sgfiles {
    std::vector<char> inbuf;
    FILE* in = nullptr;
    // The stream uses inbuf as its buffer, so it must be closed while inbuf still exists. The
    // destructor's body runs before the members are destroyed, which ensures that.
    ~sgfiles()
    {
        if (in)
            std::fclose(in);
    }
};

// Skips `bytes` bytes of a stream by reading them. Returns the bytes
// skipped, or -1 on a read error.
long skip_bytes(FILE* in, long bytes)
{
    // Reading instead of seeking also works on pipes. A result below `bytes` means that the stream
    // ended early.
    char buf[65536];
    long done = 0;
    while (done < bytes) {
        const long want = bytes - done < static_cast<long>(sizeof buf) ? bytes - done : static_cast<long>(sizeof buf);
        const size_t got = std::fread(buf, 1, static_cast<size_t>(want), in);
        if (std::ferror(in))
            return -1;
        done += static_cast<long>(got);
        if (static_cast<long>(got) < want)
            break;
    }
    return done;
}

} // namespace

int specgram_main(int argc, char** argv, FILE* out, FILE* err, double progress_after)
{
    const char* prog = argc > 0 && argv[0] ? argv[0] : "quenlor-specgram";
    sgopts o;
    if (sg_getopts(argc, argv, o, err) != 0)
        return 1;
    const char* name = o.recording.c_str();

    sgfiles f;
    f.in = std::fopen(name, "rb");
    if (!f.in) {
        std::fprintf(err, "error: %s cannot open file %s\n", prog, name);
        return 1;
    }
    // Reads of 64 KiB: a recording is read once, front to back, and a buffer
    // that stays in the processor's cache copies faster than a larger one
    // (1 MiB reads made the whole run a fifth slower).
    f.inbuf.resize(1 << 16);
    // setvbuf has to come before the first read of the stream, and inbuf must not be resized
    // afterwards.
    std::setvbuf(f.in, f.inbuf.data(), _IOFBF, f.inbuf.size());

    const runconst rc = make_runconst();
    const long block_bytes = 2L * rc.n * static_cast<long>(sizeof(float));
    const long sample_bytes = 2L * static_cast<long>(sizeof(float));
    std::vector<float> indat(2 * static_cast<size_t>(rc.ntotal));
    std::vector<float> pspect(static_cast<size_t>(rc.ntotal));
    std::vector<float> mean(static_cast<size_t>(rc.ntotal));
    const long first = sg_first_block(o.start, rc);
    // sg_getopts accepts only durations above 0, so a negative one means that -d was not given;
    // want = -1 then stands for "to the end".
    const long want = o.duration < 0 ? -1 : sg_block_count(o.duration, rc);

    // A regular file's length is known: its rows are written as they are
    // complete, with one row in memory. A stream's is not: its rows are
    // kept (at most o.rows of them) and written at its end.
    // The length is taken from the opened file itself (fstat), so it is the
    // file that is read, whatever happens to its name meanwhile.
    struct stat st;
    const bool regular = fstat(fileno(f.in), &st) == 0 && S_ISREG(st.st_mode);
    const std::uintmax_t size = regular ? static_cast<std::uintmax_t>(st.st_size) : 0;
    // (A regular file of size 0 is read as a stream: files under /proc say 0
    // and hold more.)
    const bool known = regular && size > 0;

    long samples = 0;  // complete samples read in the selection
    long blocks = 0;   // blocks analysed
    // These three print their message and return the exit status, so a failing path can simply
    // return the call.
    auto empty = [&]() {
        std::fprintf(err, "error: %s file %s holds no complete sample (8 bytes)\n", prog, name);
        return 1;
    };
    auto past_end = [&](long recording_samples) {
        std::fprintf(err, "error: %s start %g s is past the end of file %s (%ld samples, %f s)\n", prog,
                     o.start, name, recording_samples, sample_time(recording_samples, rc));
        return 1;
    };
    auto read_error = [&]() {
        std::fprintf(err, "error: %s cannot read file %s\n", prog, name);
        return 1;
    };

    if (known) {
        // The division drops a trailing incomplete sample, while the block count below rounds up:
        // 600 samples make 3 blocks, the last with 88 samples.
        const long total_samples = static_cast<long>(size / static_cast<std::uintmax_t>(sample_bytes));
        if (total_samples == 0)
            return empty();
        const long total_blocks = (total_samples + rc.n - 1) / rc.n;
        if (first >= total_blocks)
            return past_end(total_samples);
        const long avail = total_blocks - first;
        const long nblocks = want < 0 || want > avail ? avail : want;
        // first is below total_blocks here, so the seek lands inside the file.
        if (std::fseek(f.in, first * block_bytes, SEEK_SET) != 0)
            return read_error();
        const long per_row = sg_per_row(nblocks, o.rows);
        sg_header(out, sgshape{o.recording, first, nblocks, per_row}, rc);
        sgprogress progress(progress_after, prog, err, nblocks, rc);
        sgrow row;
        row.sum.assign(static_cast<size_t>(rc.ntotal), 0.0);
        for (; blocks < nblocks; ++blocks) {
            const long got = sg_spectrum(f.in, indat.data(), pspect.data(), rc, err);
            if (got < 0) {
                progress.end();
                return read_error();
            }
            if (got == 0)
                break;
            samples += got;
            // Unlike the rows of a stream, this start is counted from the beginning of the
            // recording.
            if (row.blocks == 0)
                row.first = first + blocks;
            sg_add(row, pspect.data(), rc.ntotal);
            // The second condition writes out a last row that holds fewer than per_row blocks.
            if (row.blocks == per_row || blocks + 1 == nblocks) {
                sg_mean(row, mean.data(), rc.ntotal);
                sg_write_row(out, sg_time(row.first, rc), mean.data(), rc.ntotal);
                row.blocks = 0;
                row.sum.assign(row.sum.size(), 0.0);
                if (std::ferror(out))
                    break;
            }
            progress.tick(blocks + 1);
        }
        progress.end();
        const long in_file = total_samples - first * rc.n;
        // What the header promised, in samples: whole blocks, or fewer if the file ends inside the
        // last one. For 600 samples read from block 0 it is 600, not 768. A file that shrank, or
        // whose partial last block has since grown, gives another number.
        const long expected = nblocks * rc.n < in_file ? nblocks * rc.n : in_file;
        if (!std::ferror(out) && samples != expected) {
            std::fprintf(err, "error: %s file %s changed while it was read\n", prog, name);
            return 1;
        }
    } else {
        const long skipped = skip_bytes(f.in, first * block_bytes);
        if (skipped < 0)
            return read_error();
        if (skipped < first * block_bytes) {
            if (skipped < sample_bytes)
                return empty();
            return past_end(skipped / sample_bytes);
        }
        sgrows r;
        r.limit = o.rows;
        // With -d the row size is settled at once and the limit is never reached, so no rows are
        // merged. Without it, rows start at one block each and sg_rows_add doubles that as needed.
        r.per_row = want < 0 ? 1 : sg_per_row(want, o.rows);
        sgprogress progress(progress_after, prog, err, want, rc);
        while (want < 0 || r.blocks < want) {
            const long got = sg_spectrum(f.in, indat.data(), pspect.data(), rc, err);
            if (got < 0) {
                progress.end();
                return read_error();
            }
            if (got == 0)
                break;
            samples += got;
            sg_rows_add(r, pspect.data(), rc.ntotal);
            progress.tick(r.blocks);
            if (got < rc.n)
                break;  // the stream has ended inside this block
        }
        progress.end();
        blocks = r.blocks;
        if (blocks == 0) {
            // Here the skip succeeded but no complete sample followed it, so the recording's
            // length is just what was skipped.
            if (first == 0)
                return empty();
            return past_end(skipped / sample_bytes);
        }
        sg_header(out, sgshape{o.recording, first, blocks, r.per_row}, rc);
        for (const sgrow& row : r.rows) {
            sg_mean(row, mean.data(), rc.ntotal);
            sg_write_row(out, sg_time(first + row.first, rc), mean.data(), rc.ntotal);
            if (std::ferror(out))
                break;
        }
    }

    // The flush brings out errors of text still in the buffer. It also reports the write failures
    // that ended the row loops early, before the warnings below could use their incomplete counts.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "error: %s cannot write standard output\n", prog);
        return 1;
    }
    // A recording shorter than the requested duration is only a warning; the exit status stays 0.
    if (want >= 0 && blocks < want)
        std::fprintf(err, "warning: %s file %s holds %ld of the %ld blocks asked for; it ends at %f s\n", prog,
                     name, blocks, want, sample_time(first * rc.n + samples, rc));
    // Only the last block can be short, so the remainder is that block's sample count: 600 % 256
    // is 88. A selection that ends on a full block gives 0 and no warning.
    if (samples % rc.n != 0)
        std::fprintf(err,
                     "warning: %s file %s ends inside block %ld (%ld of its %d samples); "
                     "the rest of the block is taken as 0+0i\n",
                     prog, name, first + blocks - 1, samples % rc.n, rc.n);
    return 0;
}
