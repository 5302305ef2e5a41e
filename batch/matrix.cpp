// quenlor-batch-worker: r.csv (matrix.h). The rows are made by threads, a
// block of rows each, and written in order; in this process each cell is
// computed where it is written (the matrix is never held whole), so the
// memory is that of the series and of the blocks being written.
#include "matrix.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "batch_text.h"
#include "child.h"
#include "files.h"
#include "rmatrix.h"
#include "worker.h"

namespace qb {

namespace {

// A cell as r.csv holds it.
void put_cell(std::string& row, const char* text, size_t len)
{
    // The length is compared first, so that text which merely begins with "nan" is passed on as it
    // is. An empty text adds nothing and leaves an empty cell.
    if ((len == 3 && std::string(text, 3) == "nan") || (len == 4 && std::string(text, 4) == "-nan"))
        row += "NaN";
    else
        row.append(text, len);
}

// The cells of the upper triangle by tolvar runs, i <= j.
class External {
public:
    // Keeps a reference to peaks, not a copy: the vector must outlive this object and keep its
    // size.
    External(const std::vector<std::string>& peaks, const std::string& tolvar) : peaks_(peaks), tolvar_(tolvar)
    {
        const size_t n = peaks.size();
        // One cell for each pair i <= j, the diagonal included: 3 series make 6. A cell that stays
        // empty means that tolvar gave no r.
        cells_.resize(n * (n + 1) / 2);
    }
    // Runs them all; false when a stop signal came.
    bool run(MatrixOutcome& m)
    {
        std::atomic<size_t> next{0};
        std::mutex lock;
        std::set<std::string> messages;
        const size_t n = peaks_.size(), total = cells_.size();
        std::vector<std::pair<size_t, size_t>> pairs;
        // The order must be that of at(): for n = 3 it is 00, 01, 02, 11, 12, 22.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i; j < n; ++j)
                pairs.emplace_back(i, j);
        std::vector<std::thread> threads;
        for (long t = 0; t < processors(); ++t) {
            threads.emplace_back([&]() {
                // The stop is looked for before a pair is claimed, so a stop leaves the remaining
                // pairs empty; next++ gives each pair to one thread.
                for (size_t c; !stop_signal() && (c = next++) < total;) {
                    const auto [i, j] = pairs[c];
                    std::string out, err;
                    Child ch;
                    ch.argv = {tolvar_, peaks_[i], peaks_[j]};
                    ch.out.feed = [&](const char* p, size_t k) { out.append(p, k); return true; };
                    ch.err.feed = [&](const char* p, size_t k) { err.append(p, k); return true; };
                    const Outcome o = run_child(ch);
                    while (!out.empty() && out.back() == '\n')
                        out.pop_back();
                    // "r 0.5" from a run that ended with status 0 is kept as "0.5"; anything else
                    // leaves the cell empty. No lock is needed, since each thread writes to cells
                    // it alone has claimed and the vector is not resized.
                    if (o.kind == Outcome::exited && o.code == 0 && out.rfind("r ", 0) == 0)
                        cells_[c] = out.substr(2);
                    // Guards the messages alone. The set keeps a complaint repeated by many pairs
                    // once.
                    std::lock_guard<std::mutex> g(lock);
                    if (o.kind == Outcome::cannot_start)
                        messages.insert(o.message);
                    for (const auto& line : split(err, '\n'))
                        if (!line.empty())
                            messages.insert("tolvar: " + line);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        m.messages.assign(messages.begin(), messages.end());
        return !stop_signal();
    }
    // The lower triangle is read from its mirror cell, as at() holds for i <= j only.
    const std::string& cell(size_t r, size_t c) const { return r <= c ? cells_[at(r, c)] : cells_[at(c, r)]; }

private:
    const std::vector<std::string>& peaks_;
    std::string tolvar_;
    std::vector<std::string> cells_;
    size_t at(size_t i, size_t j) const
    {
        const size_t n = peaks_.size();
        // The rows before i hold n, n-1, ... cells. With n = 3, cell (1, 2) is 3 - 0 + 1 = 4. For
        // i = 0 the wrapped i - 1 is multiplied by 0 and does no harm.
        return i * n - i * (i - 1) / 2 + (j - i);
    }
};

}  // namespace

// With an empty tolvar the series are read here and each cell is computed as its row is made;
// otherwise the tolvar runs fill the triangle first and the rows only copy from it. A stop returns
// with stopped set, before r.csv is committed.
MatrixOutcome write_matrix(const std::vector<std::string>& bases, const std::string& dir,
                           const std::string& shown_dir, const std::string& tolvar)
{
    MatrixOutcome m;
    const size_t n = bases.size();
    std::vector<std::string> peaks;
    for (const auto& b : bases)
        peaks.push_back(dir + "/" + b + ".peaks");
    const long threads = processors();

    // The series, read once each (in this process).
    std::vector<rseries> series;
    External external(peaks, tolvar);
    if (tolvar.empty()) {
        series.resize(n);
        std::atomic<size_t> next{0};
        std::vector<std::thread> readers;
        for (long t = 0; t < threads; ++t)
            readers.emplace_back([&]() {
                for (size_t i; (i = next++) < n;)
                    series[i] = read_series(peaks[i].c_str());
            });
        for (auto& t : readers)
            t.join();
    } else if (!external.run(m)) {
        m.stopped = true;
        return m;
    }

    std::mutex lock;
    // Starts with what the tolvar runs said, because the assignment at the end replaces
    // m.messages.
    std::set<std::string> messages(m.messages.begin(), m.messages.end());
    std::atomic<size_t> missing{0};
    // Takes lock itself when a cell fails, so a caller must not hold it: the mutex is not
    // recursive.
    auto make_row = [&](size_t r) {
        std::string row = csv_field(bases[r], true);
        char text[kRcellMax];
        for (size_t c = 0; c < n; ++c) {
            row += ',';
            if (!tolvar.empty()) {
                const std::string& t = external.cell(r, c);
                put_cell(row, t.data(), t.size());
                missing += t.empty();
                continue;
            }
            // Cell (5, 2) is computed as (2, 5), so both halves get the same text. A failing pair
            // off the diagonal counts twice in missing, but its message is kept once.
            const size_t i = r < c ? r : c, j = r < c ? c : r;
            const rcell cell = tolvar_cell(series[i], peaks[i], series[j], peaks[j]);
            if (cell.ok) {
                put_cell(row, text, static_cast<size_t>(rcell_text(text, cell.r) - text));
                continue;
            }
            ++missing;
            std::lock_guard<std::mutex> g(lock);
            messages.insert("tolvar: " + cell.message + (cell.file < 0 ? " (" + peaks[i] + ")" : ""));
        }
        return row + "\n";
    };

    AtomicFile out(dir + "/r.csv");
    std::string head;
    // The leading comma leaves the corner above the row names empty.
    for (const auto& b : bases)
        head += "," + csv_field(b, true);
    out.write(head + "\n");
    // Blocks of rows, made by the threads in any order and written in order,
    // at most two blocks a thread ahead of the writer.
    const size_t rows_per_block = 8, blocks = (n + rows_per_block - 1) / rows_per_block;
    const size_t ahead = static_cast<size_t>(threads) * 2;
    std::map<size_t, std::string> made;
    std::condition_variable ready, room;
    size_t written = 0;
    std::atomic<size_t> next{0};
    std::vector<std::thread> makers;
    for (long t = 0; t < threads; ++t)
        makers.emplace_back([&]() {
            for (size_t b; !stop_signal() && (b = next++) < blocks;) {
                {
                    std::unique_lock<std::mutex> g(lock);
                    // With 4 threads, block 8 waits until block 0 has been taken for writing. The
                    // block the writer needs next always passes, so the two cannot wait for each
                    // other.
                    room.wait(g, [&]() { return b < written + ahead || stop_signal(); });
                }
                if (stop_signal())
                    break;
                std::string text;
                for (size_t r = b * rows_per_block; r < n && r < (b + 1) * rows_per_block; ++r)
                    text += make_row(r);
                std::lock_guard<std::mutex> g(lock);
                made[b] = std::move(text);
                ready.notify_all();
            }
        });
    {
        std::unique_lock<std::mutex> g(lock);
        while (written < blocks && !stop_signal()) {
            // A stop does not notify ready; the wait ends after 200 ms so that the loop looks for
            // it again.
            if (!ready.wait_for(g, std::chrono::milliseconds(200), [&]() { return made.count(written) > 0; }))
                continue;
            std::string text = std::move(made[written]);
            made.erase(written);
            ++written;
            room.notify_all();
            // The lock is released during the write so that makers can hand in blocks meanwhile.
            // Order holds because this thread alone writes.
            g.unlock();
            out.write(text);
            g.lock();
        }
        // After a stop, makers may still be waiting for room; without this wake-up the join would
        // never end.
        room.notify_all();
    }
    for (auto& t : makers)
        t.join();
    if (stop_signal()) {
        m.stopped = true;
        return m;
    }
    // The makers have been joined, so the shared results are read without the lock.
    m.missing = missing;
    m.messages.assign(messages.begin(), messages.end());
    if (!out.commit())
        m.write_error = "cannot write " + shown_dir + "/r.csv: " + errtext(errno);
    return m;
}

}  // namespace qb
