// quenlor-specgram: every block of a recording through quenlor's DC
// removal, transform and power, written as rows of a gnuplot matrix.
//
// Blocks go in units of kUnit through one step (read, spectra in groups of
// kGroup, the runs of the summation rule); threads alike claim the units of
// a ring, and whichever finds the oldest one done adds its runs to the rows,
// in block order, so the output does not depend on the number of threads.
#include "quenlor_specgram.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "owncpus.h"
#include "quenlor_specgram_progress.h"
#include "quenlor_specgram_ring.h"

namespace {

// Blocks a group: what one call of do_fft_many transforms.
constexpr int kGroup = 16;

// Blocks a unit of work for a thread: large enough that handing units over
// costs little beside their arithmetic (some tens of microseconds a unit).
constexpr int kUnit = 4 * kGroup;

// Room for n values, left as they are: every value is written before it is
// read, and pages never written are never touched.
template <class T>
std::unique_ptr<T[]> room(size_t n)
{
    return std::unique_ptr<T[]>(new T[n]);
}

// Pointers to `count` blocks of `each` values, one after another in `base`.
std::vector<float*> block_pointers(float* base, int count, size_t each)
{
    std::vector<float*> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        p[static_cast<size_t>(i)] = base + static_cast<size_t>(i) * each;
    return p;
}

// A thread's working buffers: a file's blocks, their spectra, and the
// sums of a run being formed.
struct sgscratch {
    explicit sgscratch(int ntotal)
        : data(room<float>(static_cast<size_t>(kUnit) * 2 * static_cast<size_t>(ntotal))),
          power(room<float>(static_cast<size_t>(kUnit) * static_cast<size_t>(ntotal))),
          dptr(block_pointers(data.get(), kUnit, 2 * static_cast<size_t>(ntotal))),
          pptr(block_pointers(power.get(), kUnit, static_cast<size_t>(ntotal))),
          work(room<double>(static_cast<size_t>(kUnit / 2) * static_cast<size_t>(ntotal)))
    {
    }
    std::unique_ptr<float[]> data, power;
    std::vector<float*> dptr, pptr;
    std::unique_ptr<double[]> work;
};

// Most runs the rule makes of a unit's blocks, for rows of per_row blocks
// (0: not known yet): each row's part of a unit is at most 14 runs (one of
// each size rising, one of each falling), and no run is empty.
int max_runs(long per_row)
{
    if (per_row < kUnit / 4)
        return kUnit;
    const long runs = (kUnit / per_row + 2) * 14;
    return runs < kUnit ? static_cast<int>(runs) : kUnit;
}

// One unit of blocks in flight: blocks [begin, end) of the selection, and
// what its analysis gives. A stream's unit also holds its blocks, which the
// main thread reads into it.
struct sgunit {
    sgunit(int ntotal, bool stream, int runs)
        : got(kUnit), sums(room<double>(static_cast<size_t>(runs) * static_cast<size_t>(ntotal))),
          pieces(static_cast<size_t>(runs))
    {
        if (!stream)
            return;
        data = room<float>(static_cast<size_t>(kUnit) * 2 * static_cast<size_t>(ntotal));
        dptr = block_pointers(data.get(), kUnit, 2 * static_cast<size_t>(ntotal));
    }
    long begin = 0, end = 0;
    long per_row = 1;       // the rows its runs are split at
    bool read = false;      // the blocks are in data already (a stream's)
    long long offset = 0;   // else: the byte offset of block `begin` in the file
    // The result.
    int blocks = 0;         // blocks read
    long samples = 0;
    bool failed = false;    // a read error after `blocks` blocks
    int npieces = 0;
    std::vector<long> got;
    std::unique_ptr<double[]> sums;
    std::vector<sgpiece> pieces;
    std::unique_ptr<float[]> data;
    std::vector<float*> dptr;
};

// What every unit of a run shares.
struct sgstep {
    int fd;
    runconst rc;
    FILE* err;
    sgmemory mem;  // with mem.data: the recording is in memory, not in fd
};

} // namespace

int sg_memory_blocks(const sgmemory& m, long long offset, float* data, long* got, int count, int n)
{
    const long long sample = 2 * static_cast<long long>(sizeof(float));
    const long long want = static_cast<long long>(n) * count;
    const long long left = m.bytes > offset ? (m.bytes - offset) / sample : 0;
    const long long samples = left < want ? left : want;
    if (samples > 0)
        std::memcpy(data, m.data + offset, static_cast<size_t>(samples * sample));
    std::fill(data + 2 * samples, data + 2 * want, 0.0f);
    int blocks = 0;
    for (int i = 0; i < count; ++i) {
        const long long in_block = samples - static_cast<long long>(i) * n;
        got[i] = in_block <= 0 ? 0 : in_block >= n ? n : static_cast<long>(in_block);
        blocks += got[i] > 0;
    }
    return blocks;
}

namespace {

// The step: read the unit (unless a stream's reader has), its spectra,
// and its runs.
void analyse(sgunit& g, sgscratch& w, const sgstep& s)
{
    const int want = static_cast<int>(g.end - g.begin);
    float* const* data = g.read ? g.dptr.data() : w.dptr.data();
    float* const* power = w.pptr.data();
    if (!g.read && s.mem.data) {
        g.failed = false;
        g.blocks = sg_memory_blocks(s.mem, g.offset, data[0], g.got.data(), want, s.rc.n);
    } else if (!g.read) {
        // The whole unit in one request: fewer calls, and fewer of the
        // system's read-ahead checks, than one a group.
        blocksource src;
        src.fd = s.fd;
        src.offset = g.offset;
        g.blocks = read_blocks(src, data, g.got.data(), want, s.rc.n, g.failed);
    }
    for (int b = 0; b < g.blocks; b += kGroup)
        block_spectra(data + b, power + b, g.blocks - b < kGroup ? g.blocks - b : kGroup, s.rc, s.err);
    g.samples = 0;
    for (int i = 0; i < g.blocks; ++i)
        g.samples += g.got[static_cast<size_t>(i)];
    g.npieces = sg_pieces(g.begin, g.begin + g.blocks, g.per_row, power, s.rc.ntotal, g.sums.get(), w.work.get(),
                          g.pieces.data());
}

// The units of a run: handed out in block order by `fill`, their runs taken
// in block order by `take`. fill(g) sets up the next unit (false: there is
// none); take(g) adds its runs (false: stop here). A file's units hold only
// their runs, so more of them are in flight (8 a thread: a thread that the
// system holds back stalls the others less); a stream's hold their blocks
// too (2 a thread). Returns once every thread has ended.
template <class Fill, class Take>
void run_units(long threads, const sgstep& step, bool stream, long per_row, Fill fill, Take take)
{
    const size_t window = threads < 2 ? 1 : static_cast<size_t>((stream ? 2 : 8) * threads + 2);
    std::vector<sgunit> units;
    units.reserve(window);
    for (size_t i = 0; i < window; ++i)
        units.emplace_back(step.rc.ntotal, stream, stream ? kUnit : max_runs(per_row));
    sgring<sgunit>(
        threads, units.data(), window,
        [&step]() {
            // Each thread's buffers, made in the thread that uses them.
            auto scratch = std::make_shared<sgscratch>(step.rc.ntotal);
            return [scratch, &step](sgunit& g) { analyse(g, *scratch, step); };
        },
        fill, take)
        .run();
}

// Skips `bytes` bytes of a stream by reading them. Returns the bytes
// skipped, or -1 on a read error.
long skip_bytes(FILE* in, long bytes)
{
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

// What one run needs to know and reports at its end.
struct sgjob {
    const sgopts& o;
    const char* prog;
    const char* name;
    FILE* in;
    sgsink& sink;
    FILE* err;
    double progress_after;
    runconst rc;
    long threads;
    long first;         // first block of the selection
    long want;          // blocks asked for; -1: to the end
    bool capped;        // -d asked for more than kMaxBlocks
    long samples = 0;   // complete samples read in the selection
    long blocks = 0;    // blocks analysed
    sgmemory mem{};     // the recording in memory, when it is
    bool unkept = false;   // the sink could not keep a row
    bool stopped = false;  // the sink asked to stop

    // The recording holds fewer bytes than one sample: says how many.
    int empty(long long bytes) const
    {
        std::fprintf(err, "error: %s file %s holds no complete sample (%lld byte%s; a sample is %d)\n", prog, name,
                     bytes, bytes == 1 ? "" : "s", static_cast<int>(2 * sizeof(float)));
        return 1;
    }
    int past_end(long recording_samples) const
    {
        // The start as typed: the value used, every digit of it.
        std::fprintf(err, "error: %s start %s s is past the end of file %s (%ld samples, %s s)\n", prog,
                     o.start_text.c_str(), name, recording_samples, sg_sample_time(recording_samples).c_str());
        return 1;
    }
    int read_error() const
    {
        std::fprintf(err, "error: %s cannot read file %s\n", prog, name);
        return 1;
    }
};

// A regular file of known length: its rows are written as they are
// complete, with one row being summed. Workers read their units with
// pread, each at its own offset.
int run_file(sgjob& j, long total_samples)
{
    const runconst& rc = j.rc;
    const long block_bytes = 2L * rc.n * static_cast<long>(sizeof(float));
    const long total_blocks = (total_samples + rc.n - 1) / rc.n;
    if (j.first >= total_blocks)
        return j.past_end(total_samples);
    const long avail = total_blocks - j.first;
    const long nblocks = j.want < 0 || j.want > avail ? avail : j.want;
    const long per_row = sg_per_row(nblocks, j.o.rows);
    j.sink.shape(sgshape{j.o.recording, j.first, nblocks, per_row}, rc);
    sgprogress progress(j.progress_after, j.prog, j.err, nblocks);
    std::vector<float> mean(static_cast<size_t>(rc.ntotal));
    sgsum row(rc.ntotal);
    long row_index = 0;
    auto write_row = [&]() {
        row.take_mean(mean.data());
        j.unkept = !j.sink.row(j.first + row_index * per_row, mean.data());
    };
    long next = 0;
    bool failed = false;
    const long units = (nblocks + kUnit - 1) / kUnit;
    const long threads = j.threads < units ? j.threads : units;
    run_units(threads, sgstep{j.mem.data ? -1 : fileno(j.in), rc, j.err, j.mem}, false, per_row,
               [&](sgunit& g) {
                   if (next >= nblocks)
                       return false;
                   g.begin = next;
                   g.end = nblocks - next < kUnit ? nblocks : next + kUnit;
                   g.per_row = per_row;
                   g.read = false;
                   g.offset = static_cast<long long>(j.first + next) * block_bytes;
                   next = g.end;
                   return true;
               },
               [&](sgunit& g) {
                   for (int i = 0; i < g.npieces; ++i) {
                       const sgpiece& p = g.pieces[static_cast<size_t>(i)];
                       if (!row.empty() && p.start / per_row != row_index) {
                           write_row();
                           if (j.unkept)
                               return false;
                       }
                       row_index = p.start / per_row;
                       row.add(p);
                   }
                   j.samples += g.samples;
                   j.blocks += g.blocks;
                   progress.tick(j.blocks);
                   failed = g.failed;
                   j.stopped = j.sink.stopped();
                   return !failed && !j.stopped && g.blocks == g.end - g.begin;
               });
    progress.end();
    if (j.stopped)
        return 1;
    if (failed)
        return j.read_error();
    // The last row, when it is whole (a file that shrank leaves it short).
    const long row_blocks = nblocks - row_index * per_row < per_row ? nblocks - row_index * per_row : per_row;
    if (!row.empty() && row.blocks() == row_blocks && !j.unkept)
        write_row();
    const long in_file = total_samples - j.first * rc.n;
    const long expected = nblocks * rc.n < in_file ? nblocks * rc.n : in_file;
    if (!j.unkept && j.samples != expected) {
        std::fprintf(j.err, "error: %s file %s changed while it was read\n", j.prog, j.name);
        return 1;
    }
    return 0;
}

// A stream: its length is not known, so its rows are kept (at most o.rows
// of them) and written at its end. The main thread reads the units.
int run_stream(sgjob& j)
{
    const runconst& rc = j.rc;
    const long block_bytes = 2L * rc.n * static_cast<long>(sizeof(float));
    const long sample_bytes = 2L * static_cast<long>(sizeof(float));
    const long skipped = skip_bytes(j.in, j.first * block_bytes);
    if (skipped < 0)
        return j.read_error();
    if (skipped < j.first * block_bytes) {
        if (skipped < sample_bytes)
            return j.empty(skipped);
        return j.past_end(skipped / sample_bytes);
    }
    sgrows rows(j.o.rows, j.want < 0 ? 1 : sg_per_row(j.want, j.o.rows), rc.ntotal);
    sgprogress progress(j.progress_after, j.prog, j.err, j.want);
    blocksource src;
    src.in = j.in;
    long next = 0;
    bool ended = false, failed = false;
    run_units(j.threads, sgstep{-1, rc, j.err, {}}, true, 0,
               [&](sgunit& g) {
                   if (ended || (j.want >= 0 && next >= j.want))
                       return false;
                   const int count = j.want >= 0 && j.want - next < kUnit ? static_cast<int>(j.want - next) : kUnit;
                   g.begin = next;
                   g.end = next + count;
                   g.per_row = rows.per_row();
                   g.read = true;
                   g.blocks = read_blocks(src, g.dptr.data(), g.got.data(), count, rc.n, g.failed);
                   // A block short of rc.n samples: the stream has ended in it.
                   ended = g.failed || g.blocks < count ||
                           (g.blocks > 0 && g.got[static_cast<size_t>(g.blocks - 1)] < rc.n);
                   if (g.blocks == 0 && !g.failed)
                       return false;
                   next += g.blocks;
                   return true;
               },
               [&](sgunit& g) {
                   if (g.failed) {
                       failed = true;
                       return false;
                   }
                   for (int i = 0; i < g.npieces; ++i)
                       rows.add(g.pieces[static_cast<size_t>(i)]);
                   j.samples += g.samples;
                   j.blocks += g.blocks;
                   progress.tick(j.blocks);
                   j.stopped = j.sink.stopped();
                   return !j.stopped;
               });
    progress.end();
    if (j.stopped)
        return 1;
    if (failed)
        return j.read_error();
    if (j.blocks == 0) {
        if (j.first == 0)
            return j.empty(src.bytes);
        return j.past_end(skipped / sample_bytes);
    }
    rows.finish();
    j.sink.shape(sgshape{j.o.recording, j.first, j.blocks, rows.per_row()}, rc);
    std::vector<float> mean(static_cast<size_t>(rc.ntotal));
    for (long r = 0; r < rows.rows(); ++r) {
        rows.mean(r, mean.data());
        if (!j.sink.row(j.first + r * rows.per_row(), mean.data()))
            break;
    }
    return 0;
}

} // namespace

long sg_processors()
{
    const long n = own_cpus();
    return n > kMaxThreads ? kMaxThreads : n;
}

namespace {

// A recording named by its open stream: a regular file's length is known,
// and its rows are given as they are complete. A stream's is not: its rows
// are kept and given at its end. The length is taken from the opened file
// itself (fstat), so it is the file that is read, whatever happens to its
// name meanwhile. (A regular file of size 0 is read as a stream: files
// under /proc say 0 and hold more.)
int sg_read(sgjob& j)
{
    struct stat st;
    const int fd = fileno(j.in);
    const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::uintmax_t size = regular ? static_cast<std::uintmax_t>(st.st_size) : 0;
    const long sample_bytes = 2L * static_cast<long>(sizeof(float));
    int status = 0;
    if (regular && size > 0) {
        const long total_samples = static_cast<long>(size / static_cast<std::uintmax_t>(sample_bytes));
        if (total_samples == 0)
            return j.empty(static_cast<long long>(size));
        status = run_file(j, total_samples);
    } else {
#ifdef F_SETPIPE_SZ
        // A pipe of 1 MiB instead of 64 KiB: its writer and this reader then
        // take turns far less often (where the system allows it).
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
            fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
        status = run_stream(j);
    }
    return status;
}

} // namespace

int sg_compute(const sgopts& o, FILE* in, const sgmemory* mem, const char* prog, sgsink& sink, FILE* err,
               double progress_after)
{
    const runconst rc = make_runconst();
    sgjob j{o, prog, o.recording.c_str(), in, sink, err, progress_after, rc, o.threads > 0 ? o.threads : sg_processors(),
            sg_first_block(o.start), -1, false};
    if (o.with_duration)
        j.want = sg_block_count(o.duration, j.capped);
    const long sample_bytes = 2L * static_cast<long>(sizeof(float));
    int status = 0;
    if (mem) {
        // Memory is read as a regular file of its length is.
        j.mem = *mem;
        const long total_samples = static_cast<long>(mem->bytes / sample_bytes);
        if (total_samples == 0)
            return j.empty(mem->bytes);
        status = run_file(j, total_samples);
    } else {
        status = sg_read(j);
    }
    if (status != 0)
        return status;

    if (!sink.finish()) {
        std::fprintf(err, "error: %s cannot write standard output\n", prog);
        return 1;
    }
    const std::string end = sg_sample_time(j.first * rc.n + j.samples);
    if (j.capped)
        std::fprintf(err,
                     "warning: %s file %s holds %ld blocks, and -d asks for more than %ld (2^50), "
                     "the most a run takes; it ends at %s s\n",
                     prog, j.name, j.blocks, kMaxBlocks, end.c_str());
    else if (j.want >= 0 && j.blocks < j.want)
        std::fprintf(err, "warning: %s file %s holds %ld of the %ld blocks asked for; it ends at %s s\n", prog,
                     j.name, j.blocks, j.want, end.c_str());
    if (j.samples % rc.n != 0)
        std::fprintf(err,
                     "warning: %s file %s ends inside block %ld (%ld of its %d samples); "
                     "the rest of the block is taken as 0+0i\n",
                     prog, j.name, j.first + j.blocks - 1, j.samples % rc.n, rc.n);
    return 0;
}
