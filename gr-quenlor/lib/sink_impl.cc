/* gr-quenlor: the sink. It keeps the stream's first 100 blocks, then runs
 * quenlor's block loop (do_blocks) over them, read from memory as quenlor
 * reads its recording, into two temporary files beside their places, which
 * are then renamed onto them. */
#include "sink_impl.h"

#include <gnuradio/io_signature.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <quenlor.h>

namespace gr {
namespace quenlor {

namespace {

// A file written under a temporary name beside `path` and renamed onto it
// by commit(); removed unless committed.
class staged_file
{
public:
    explicit staged_file(const std::string& path) : d_path(path)
    {
        static std::atomic<unsigned> serial{ 0 };
        // O_EXCL: never an existing file, and the mode honours the umask as
        // quenlor's own files do.
        for (int tries = 0; tries < 100 && !d_file; ++tries) {
            d_tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
            const int fd = open(d_tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                break;
            d_file = fdopen(fd, "w");
            d_created = d_file != nullptr;
            if (!d_file) {
                const int e = errno;
                close(fd);
                unlink(d_tmp.c_str());
                errno = e;
            }
            break;
        }
        if (!d_file)
            d_why = std::strerror(errno);
    }
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;
    ~staged_file()
    {
        if (d_file)
            std::fclose(d_file);
        if (d_created && !d_committed)
            unlink(d_tmp.c_str());
    }

    FILE* file() const { return d_file; }
    const std::string& why() const { return d_why; }

    // Closes the file; true when everything written reached it.
    bool close_file()
    {
        const bool bad = std::ferror(d_file) != 0;
        errno = 0;
        const bool closed = std::fclose(d_file) == 0;
        const int e = errno;
        d_file = nullptr;
        if (!closed)
            d_why = std::strerror(e);
        else if (bad)
            d_why = "a write failed";
        return closed && !bad;
    }

    bool commit()
    {
        if (std::rename(d_tmp.c_str(), d_path.c_str()) != 0) {
            d_why = std::strerror(errno);
            return false;
        }
        d_committed = true;
        return true;
    }

private:
    std::string d_path;
    std::string d_tmp;
    std::string d_why;
    FILE* d_file = nullptr;
    bool d_created = false;  // d_tmp is this object's file
    bool d_committed = false;
};

void put(FILE* f, const std::string& s) { std::fwrite(s.data(), 1, s.size(), f); }

// What quenlor -f prints before its first block: the trace of its two opens
// and the transform length.
void put_trace(FILE* f, const std::string& recording, const runconst& rc)
{
    std::string peakname;
    dopkfile(recording.c_str(), peakname);
    put(f, "file name is " + recording + "\n");
    put(f, "name is " + recording + "\nmode is rb\n");
    put(f, "name is " + peakname + "\nmode is w\n");
    put(f, "# power of two for " + std::to_string(rc.n) + " is " + std::to_string(rc.p2) + "\n");
    put(f, "# ntotal is " + std::to_string(rc.ntotal) + "\n");
}

std::string default_peak(const std::string& recording)
{
    std::string name;
    dopkfile(recording.c_str(), name);
    return name;
}

} // namespace

sink::sptr sink::make(const std::string& recording, const std::string& listing, const std::string& peak_file)
{
    return gnuradio::make_block_sptr<sink_impl>(recording, listing, peak_file);
}

sink_impl::sink_impl(const std::string& recording, const std::string& listing, const std::string& peak_file)
    : gr::sync_block("sink",
                     gr::io_signature::make(1, 1, sizeof(gr_complex)),
                     gr::io_signature::make(0, 0, 0)),
      d_recording(recording),
      d_listing(listing),
      d_peak(peak_file.empty() ? default_peak(recording) : peak_file)
{
    if (d_recording.empty())
        throw std::invalid_argument("quenlor sink: the recording's name is empty");
    if (d_listing.empty())
        throw std::invalid_argument("quenlor sink: the listing's path is empty");
    if (d_listing == d_peak)
        throw std::invalid_argument("quenlor sink: the listing and the peak file are both " + d_listing);
    const runconst rc = make_runconst();
    d_want = 2 * static_cast<size_t>(rc.n) * static_cast<size_t>(rc.nblocks);
    d_samples.reserve(d_want);
}

bool sink_impl::start()
{
    // Every run of the flowgraph is a run of its own.
    d_samples.clear();
    d_tried = false;
    std::lock_guard<std::mutex> lock(d_mutex);
    d_written = false;
    d_error.clear();
    return true;
}

bool sink_impl::stop()
{
    // A stream that ended, or a flowgraph stopped, before 100 blocks.
    if (!d_tried)
        commit();
    return true;
}

int sink_impl::work(int noutput_items,
                    gr_vector_const_void_star& input_items,
                    gr_vector_void_star&)
{
    if (!d_tried) {
        const auto in = static_cast<const float*>(input_items[0]);
        const size_t take = std::min(d_want - d_samples.size(), 2 * static_cast<size_t>(noutput_items));
        d_samples.insert(d_samples.end(), in, in + take);
        if (d_samples.size() == d_want)
            commit();
    }
    return noutput_items;
}

bool sink_impl::written() const
{
    std::lock_guard<std::mutex> lock(d_mutex);
    return d_written;
}

std::string sink_impl::error() const
{
    std::lock_guard<std::mutex> lock(d_mutex);
    return d_error;
}

void sink_impl::fail(const std::string& message)
{
    d_logger->error("{}", message);
    std::lock_guard<std::mutex> lock(d_mutex);
    d_error = message;
}

void sink_impl::commit()
{
    d_tried = true;
    const runconst rc = make_runconst();
    if (d_samples.empty()) {
        fail("the stream of " + d_recording + " ended before its first sample: "
             "no listing and no peak file written");
        return;
    }
    // A directory in either place would refuse its rename only after the
    // other file had been put in place: neither is written then.
    for (const std::string* path : { &d_listing, &d_peak }) {
        struct stat st;
        if (stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            fail("cannot write " + *path + ": it is a directory");
            return;
        }
    }
    // quenlor's block loop reads the samples as it reads a recording.
    FILE* const in = fmemopen(d_samples.data(), d_samples.size() * sizeof(float), "rb");
    if (!in) {
        fail("cannot read the samples kept: " + std::string(std::strerror(errno)));
        return;
    }
    std::vector<float> indat(2 * static_cast<size_t>(rc.ntotal));
    std::vector<float> pspect(static_cast<size_t>(rc.ntotal));
    const long first = read_block(in, indat.data(), rc.n);

    staged_file listing(d_listing);
    staged_file peak(d_peak);
    std::string problem;
    if (!listing.file())
        problem = "cannot write " + d_listing + ": " + listing.why();
    else if (!peak.file())
        problem = "cannot write " + d_peak + ": " + peak.why();
    if (!problem.empty()) {
        std::fclose(in);
        fail(problem);
        return;
    }
    put_trace(listing.file(), d_recording, rc);
    char* messages = nullptr;
    size_t message_size = 0;
    FILE* const err = open_memstream(&messages, &message_size);
    blockcount count{};
    const int status = do_blocks(in, peak.file(), indat.data(), pspect.data(), rc,
                                 listing.file(), err ? err : stderr, count, first);
    std::fclose(in);
    if (err) {
        std::fclose(err);
        if (message_size > 0)
            d_logger->error("{}", std::string(messages, message_size));
        std::free(messages);
    }
    if (status != 0) {
        fail("cannot read the samples kept");
        return;
    }
    if (!listing.close_file())
        problem = "cannot write " + d_listing + ": " + listing.why();
    else if (!peak.close_file())
        problem = "cannot write " + d_peak + ": " + peak.why();
    else if (!peak.commit())
        problem = "cannot rename the peak file onto " + d_peak + ": " + peak.why();
    else if (!listing.commit())
        problem = "cannot rename the listing onto " + d_listing + ": " + listing.why();
    if (!problem.empty()) {
        fail(problem);
        return;
    }
    const long full = static_cast<long>(rc.n) * rc.nblocks;
    if (count.samples < full)
        d_logger->warn("the stream of {} holds {} complete sample{}, fewer than {}; "
                       "{} of {} blocks analysed",
                       d_recording, count.samples, count.samples == 1 ? "" : "s", full,
                       count.analysed, rc.nblocks);
    std::lock_guard<std::mutex> lock(d_mutex);
    d_written = true;
}

} // namespace quenlor
} // namespace gr
