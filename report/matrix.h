// quenlor-report-matrix: what its two passes over r.csv share (matrix.cpp
// the first pass and the order, tiles.cpp the second pass).
#ifndef QUENLOR_REPORT_MATRIX_H
#define QUENLOR_REPORT_MATRIX_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qr {

// r.csv as the first pass found it: its m rows of m cells, each record's
// start.
struct Source {
    int fd = -1;
    std::string name;
    int m = 0;
    std::vector<uint64_t> rows;
};

// What went wrong in one of the threads, the first thing only.
class Trouble {
public:
    enum Kind { none, square, too_long, failed };
    void set(Kind k, const std::string& message = "")
    {
        std::lock_guard<std::mutex> g(lock_);
        if (kind_ == none) {
            kind_ = k;
            message_ = message;
        }
        any_ = true;
    }
    bool any() const { return any_; }
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    std::mutex lock_;
    std::atomic<bool> any_{false};
    Kind kind_ = none;
    std::string message_;
};

struct TileArgs {
    std::string datadir;
    int gen = 0, tile = 0, level_top = 0, threads = 1;
};

// The levels of blocks above the cells: level k's blocks are 2^k cells a
// side, and the levels go up until one has at most `top` blocks a side
// (none when the matrix has no more), but never to blocks larger than a
// tile's side.
int level_count(int m, int top, int tile);

// Writes the tiles of the matrix in the order (rows and columns order[0],
// order[1], ...), TILE cells a side, as the data files DATADIR/mt-A-B.GEN.js,
// and those of its levels, TILE blocks a side, as DATADIR/lv-K-A-B.GEN.js
// (A <= B only when sym).
void write_tiles(const Source& src, const std::vector<int>& order, bool sym, const TileArgs& a, Trouble& trouble);

}  // namespace qr

#endif
