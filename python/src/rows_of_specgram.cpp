// quenlor-specgram's rows as an array: its own run (sg_compute, on all the
// threads asked for) with a sink that keeps the rows, started on a thread
// of its own while the caller waits outside the GIL and looks for Ctrl-C
// every 50 ms.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "errors.h"
#include "quenlor_py.h"
#include "quenlor_specgram.h"
#include "sources.h"

namespace qpy {

namespace {

// The name the run's messages give the program; they are passed on
// without it.
constexpr const char* kProg = "quenlor.spectrogram";

// The rows, kept as numbers, and the caller's request to stop.
class keep_rows : public sgsink {
public:
    explicit keep_rows(const std::atomic<bool>& stop) : stop_(stop) {}
    void shape(const sgshape& s, const runconst& rc) override
    {
        shape_ = s;
        ntotal_ = rc.ntotal;
        const long rows = (s.blocks + s.per_row - 1) / s.per_row;
        rows_.reserve(static_cast<size_t>(rows) * static_cast<size_t>(ntotal_));
    }
    // Kept in column order, as quenlor-specgram writes a row.
    bool row(long, const float* mean) override
    {
        for (int c = 0; c < ntotal_; ++c)
            rows_.push_back(mean[sg_bin(c, ntotal_)]);
        return true;
    }
    bool stopped() override { return stop_.load(); }

    sgshape shape_{};
    int ntotal_ = 0;
    std::vector<float> rows_;

private:
    const std::atomic<bool>& stop_;
};

// A time option as text, read as quenlor-specgram reads its -s and -d: a
// float by its repr (the shortest decimal that reads back as it), an int
// or a str as it is.
std::string time_text(py::handle t, const char* what)
{
    if (py::isinstance<py::bool_>(t) || !(py::isinstance<py::str>(t) || py::isinstance<py::int_>(t) ||
                                          py::isinstance<py::float_>(t) || py::hasattr(t, "__float__")))
        throw py::type_error(std::string(what) + " must be a number of seconds (an int, a float or a str), not " +
                             py::str(py::type::handle_of(t).attr("__name__")).cast<std::string>());
    if (py::isinstance<py::str>(t))
        return t.cast<std::string>();
    if (py::isinstance<py::int_>(t))
        return py::str(t).cast<std::string>();
    return py::repr(py::float_(py::reinterpret_borrow<py::object>(t))).cast<std::string>();
}

// Messages of the run, without "error: PROG " or "warning: PROG ".
void split_messages(const std::string& text, std::string& error, std::vector<std::string>& warnings)
{
    const std::string e = std::string("error: ") + kProg + " ", w = std::string("warning: ") + kProg + " ";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind(e, 0) == 0)
            error = line.substr(e.size());
        else if (line.rfind(w, 0) == 0)
            warnings.push_back(line.substr(w.size()));
        else if (!line.empty())
            error = line;
        start = end + 1;
    }
}

} // namespace

py::tuple spectrogram(py::handle x, py::handle start, py::handle duration, long rows, py::handle threads)
{
    sgopts o;
    const std::string start_text = time_text(start, "start");
    if (!sg_read_time(start_text.c_str(), o.start))
        throw py::value_error("start must be a number of seconds, 0 or more, not " + start_text);
    o.start_text = start_text;
    if (!duration.is_none()) {
        const std::string d = time_text(duration, "duration");
        if (!sg_read_time(d.c_str(), o.duration) || o.duration.zero)
            throw py::value_error("duration must be a number of seconds, more than 0, not " + d);
        o.with_duration = true;
    }
    if (rows < 1 || rows > kMaxRows)
        throw py::value_error("rows must be 1 to " + std::to_string(kMaxRows) + ", not " + std::to_string(rows));
    o.rows = rows;
    if (!threads.is_none()) {
        if (py::isinstance<py::bool_>(threads) || !py::isinstance<py::int_>(threads))
            throw py::type_error("threads must be an int or None");
        const long long t = threads.cast<long long>();
        if (t < 1 || t > kMaxThreads)
            throw py::value_error("threads must be from 1 to " + std::to_string(kMaxThreads) + ", not " +
                                  std::to_string(t));
        o.threads = static_cast<long>(t);
    }

    const samples s = take_samples(x, "x");
    o.recording = s.name;
    FILE* in = nullptr;
    sgmemory mem;
    if (s.in_memory()) {
        mem.data = reinterpret_cast<const char*>(s.data);
        mem.bytes = s.count * 2 * static_cast<long long>(sizeof(float));
    } else {
        const int fd = dup(s.fd.get());
        in = fd < 0 ? nullptr : fdopen(fd, "rb");
        if (!in) {
            if (fd >= 0)
                ::close(fd);
            throw_errno(errno, s.path);
        }
    }
    char* text = nullptr;
    size_t length = 0;
    FILE* err = open_memstream(&text, &length);
    if (!err) {
        if (in)
            std::fclose(in);
        throw std::bad_alloc();
    }

    std::atomic<bool> stop{false};
    keep_rows sink(stop);
    int status = 1;
    bool interrupted = false;
    {
        py::gil_scoped_release nogil;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread run([&] {
            const int st = sg_compute(o, in, s.in_memory() ? &mem : nullptr, kProg, sink, err, -1.0);
            std::lock_guard<std::mutex> lock(m);
            status = st;
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            if (interrupted)
                continue;
            lock.unlock();
            {
                py::gil_scoped_acquire gil;
                interrupted = PyErr_CheckSignals() != 0;
            }
            if (interrupted)
                stop.store(true);
            lock.lock();
        }
        lock.unlock();
        run.join();
    }
    if (in)
        std::fclose(in);
    std::fclose(err);
    const std::string messages(text ? text : "", length);
    std::free(text);
    if (interrupted)
        throw py::error_already_set();
    s.check();

    std::string error;
    std::vector<std::string> warnings;
    split_messages(messages, error, warnings);
    if (status != 0) {
        // What the run found wrong with the request is a ValueError: no
        // complete sample, a start past the end. Anything else is the file's.
        const long long blocks = (s.count + kBlockSamples - 1) / kBlockSamples;
        if (s.count == 0 || sg_first_block(o.start) >= blocks)
            throw py::value_error(error);
        throw os_error(EIO, error, s.path);
    }
    const size_t nrows = sink.ntotal_ > 0 ? sink.rows_.size() / static_cast<size_t>(sink.ntotal_) : 0;
    auto* kept = new std::vector<float>(std::move(sink.rows_));
    py::capsule owner(kept, [](void* p) { delete static_cast<std::vector<float>*>(p); });
    py::array_t<float> power({static_cast<py::ssize_t>(nrows), static_cast<py::ssize_t>(sink.ntotal_)}, kept->data(),
                             owner);
    py::list shown;
    for (const auto& w : warnings)
        shown.append(py::str(w));
    return py::make_tuple(power, sink.shape_.first, sink.shape_.blocks, sink.shape_.per_row, shown);
}

py::array_t<double> column_frequencies()
{
    // Column c holds bin sg_bin(c), labelled as the listing labels it.
    const py::array_t<double> bins = bin_frequencies();
    const int ntotal = static_cast<int>(bins.size());
    py::array_t<double> f(ntotal);
    for (int c = 0; c < ntotal; ++c)
        f.mutable_at(c) = bins.at(sg_bin(c, ntotal));
    return f;
}

} // namespace qpy
