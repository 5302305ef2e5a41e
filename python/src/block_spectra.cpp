// Block power spectra and the peak track, as quenlor computes them: blocks
// read by the block source (a file with pread, memory as quenlor-specgram
// reads it), their spectra by block_spectra, the peak lines by dopeak,
// read back by tolvar's reader.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"
#include "quenlor.h"
#include "quenlor_py.h"
#include "quenlor_specgram.h"
#include "sources.h"
#include "tolvar.h"

namespace qpy {

namespace {

// Blocks read and transformed at a time.
constexpr int kChunk = 16;

// A stream that takes text and keeps none (dopeak's "# Power Spectrum").
FILE* null_stream()
{
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
    return fopencookie(nullptr, "w", io);
}

// Spectra of blocks [0, blocks) of s into power (blocks x ntotal), outside
// the GIL. Returns the complete samples the blocks held.
long long compute(const samples& s, long blocks, const runconst& rc, float* power)
{
    const long long block_bytes = 2LL * rc.n * static_cast<long long>(sizeof(float));
    std::vector<float> data(static_cast<size_t>(kChunk) * 2 * static_cast<size_t>(rc.ntotal));
    float* dptr[kChunk];
    float* pptr[kChunk];
    long got[kChunk];
    for (int i = 0; i < kChunk; ++i)
        dptr[i] = data.data() + static_cast<size_t>(i) * 2 * static_cast<size_t>(rc.ntotal);
    long long samples_read = 0;
    bool failed = false;
    int read_errno = 0;
    {
        py::gil_scoped_release nogil;
        for (long b = 0; b < blocks; b += kChunk) {
            const int k = blocks - b < kChunk ? static_cast<int>(blocks - b) : kChunk;
            int r;
            if (s.in_memory()) {
                const sgmemory m{reinterpret_cast<const char*>(s.data), s.count * 2 * static_cast<long long>(sizeof(float))};
                r = sg_memory_blocks(m, b * block_bytes, dptr[0], got, k, rc.n);
            } else {
                blocksource src;
                src.fd = s.fd.get();
                src.offset = b * block_bytes;
                errno = 0;
                r = read_blocks(src, dptr, got, k, rc.n, failed);
                read_errno = errno;
            }
            for (int i = 0; i < k; ++i)
                pptr[i] = power + static_cast<size_t>(b + i) * static_cast<size_t>(rc.ntotal);
            if (failed || r < k)
                break;
            block_spectra(dptr, pptr, k, rc, stderr);
            for (int i = 0; i < k; ++i)
                samples_read += got[i];
        }
    }
    if (failed)
        throw_errno(read_errno ? read_errno : EIO, s.path);
    return samples_read;
}

// The spectra of up to `blocks` blocks, with quenlor's short-recording
// rule: a block cut short by the end is filled with 0+0i, blocks past it
// are not analysed, a recording of no complete sample is an error, and one
// of fewer than blocks * 256 samples gets quenlor's warning.
py::array_t<float> spectra_of(const samples& s, long blocks, std::string& warning)
{
    if (blocks < 1)
        throw py::value_error("blocks must be 1 or more, not " + std::to_string(blocks));
    const runconst rc = make_runconst();
    const long long sample_bytes = 2 * static_cast<long long>(sizeof(float));
    if (s.count == 0) {
        const long long b = s.file_bytes;
        throw py::value_error("file " + s.name + " holds no complete sample (" + std::to_string(b) + " byte" +
                              (b == 1 ? "" : "s") + "; a sample is " + std::to_string(sample_bytes) + ")");
    }
    const long long in_blocks = (s.count + rc.n - 1) / rc.n;
    const long analysed = in_blocks < blocks ? static_cast<long>(in_blocks) : blocks;
    py::array_t<float> power({static_cast<py::ssize_t>(analysed), static_cast<py::ssize_t>(rc.ntotal)});
    const long long got = compute(s, analysed, rc, power.mutable_data());
    s.check();
    const long long full = static_cast<long long>(rc.n) * blocks;
    const long long expected = s.count < full ? s.count : full;
    if (got != expected)
        throw os_error(EIO, "the file changed while it was read", s.path);
    if (got < full) {
        const std::string what = s.path.empty() ? "the array" : "file " + s.name;
        warning = what + " holds " + std::to_string(got) + " complete sample" + (got == 1 ? "" : "s") +
                  ", fewer than " + std::to_string(full) + "; " + std::to_string(analysed) + " of " +
                  std::to_string(blocks) + " blocks analysed";
    }
    return power;
}

py::object warning_or_none(const std::string& w)
{
    return w.empty() ? py::object(py::none()) : py::object(py::str(w));
}

} // namespace

py::tuple block_spectra(py::handle x, long blocks)
{
    const samples s = take_samples(x, "x");
    std::string warning;
    py::array_t<float> power = spectra_of(s, blocks, warning);
    return py::make_tuple(power, warning_or_none(warning));
}

py::tuple peak_track(py::handle x, long blocks)
{
    const samples s = take_samples(x, "x");
    std::string warning;
    py::array_t<float> power = spectra_of(s, blocks, warning);
    const runconst rc = make_runconst();
    const long n = static_cast<long>(power.shape(0));
    char* text = nullptr;
    size_t length = 0;
    FILE* peak = open_memstream(&text, &length);
    FILE* heading = null_stream();
    if (!peak || !heading) {
        if (peak)
            std::fclose(peak);
        if (heading)
            std::fclose(heading);
        std::free(text);
        throw std::bad_alloc();
    }
    for (long i = 0; i < n; ++i)
        dopeak(power.data(i, 0), rc.ntotal, rc.df, rc.dt, peak, static_cast<int>(i), heading);
    std::fclose(heading);
    std::fclose(peak);
    py::bytes file(text, length);
    py::array_t<float> times(n), freqs(n);
    // The peak file's values, read back by tolvar's own reader.
    FILE* in = fmemopen(text, length, "r");
    long read = 0;
    if (in) {
        float t, f;
        while (read < n && read_pair(in, t, f)) {
            times.mutable_at(read) = t;
            freqs.mutable_at(read) = f;
            ++read;
        }
        std::fclose(in);
    }
    std::free(text);
    if (read != n)
        throw std::runtime_error("the peak lines did not read back");
    return py::make_tuple(times, freqs, file, warning_or_none(warning));
}

py::array_t<double> bin_frequencies()
{
    // As wrt_pspect labels bin k: k * df, (k - ntotal) * df above the
    // half, the product in double precision.
    const runconst rc = make_runconst();
    py::array_t<double> f(rc.ntotal);
    for (int k = 0; k < rc.ntotal; ++k)
        f.mutable_at(k) = static_cast<double>(k < rc.ntotal / 2 ? k : k - rc.ntotal) * static_cast<double>(rc.df);
    return f;
}

} // namespace qpy
