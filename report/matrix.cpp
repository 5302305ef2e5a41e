// quenlor-report-matrix: the part of quenlor-report that touches every cell
// of r.csv, compiled. Usage:
//   quenlor-report-matrix -- R.CSV N LIMIT DATADIR GEN TILE TOP
// reads R.CSV, which should hold N recordings (at most LIMIT), a record at a
// time (the file is never held whole): first where its records start, then
// every row for the distances of the heatmap's order and each recording's
// similar ones, then in that order for the tiles, which it writes into
// DATADIR as the data files mt-A-B.GEN (TILE cells a side), and for the
// levels of blocks above them, up to one of at most TOP blocks a side
// (lv-K-A-B.GEN); the rows on every CPU of its affinity set, the order on
// one. Its memory is 8 bytes a pair, a byte a block of the levels, and a
// few rows a CPU. On standard output:
//   ok N SYM                     (SYM 1: every cell equals its mirror's text)
//   order P...                   the matrix's rows in the heatmap's order
//   sim NPOS NNEG NZERO NNAN<TAB>MOST<TAB>LEAST<TAB>NEITHER   one a row,
//                                each list "B:TEXT ..." (B its row)
// or one line "bad WHY COUNT" (WHY: big, count, square, long, memory;
// COUNT the recordings of its first line) when the heatmap must be left
// out. Exit status 1, with a message, when R.CSV cannot be read or a tile
// cannot be written. quenlor-report has the same routine in Python
// (qreport/matrix.py) and uses it when this program is not installed; the
// tests hold the two equal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cells.h"
#include "linkage.h"
#include "matrix.h"
#include "rcsv.h"
#include "work.h"

namespace {

using namespace qr;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "quenlor-report-matrix: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void bad(const char* why, int count)
{
    std::printf("bad %s %d\n", why, count);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

// Up to ten entries of one of a row's lists, best first; ties keep the
// earlier row.
struct Best {
    std::vector<std::pair<double, int>> e;  // (key, row): the lowest key first
    void offer(double key, int b)
    {
        if (e.size() == 10 && !(key < e.back().first))
            return;
        size_t k = e.size();
        while (k > 0 && key < e[k - 1].first)
            --k;
        e.insert(e.begin() + static_cast<long>(k), {key, b});
        if (e.size() > 10)
            e.pop_back();
    }
};

// A cell in its word of a pair: its code, or the index of its kept text
// with the top bit set.
constexpr uint32_t kKept = uint32_t{1} << 31;

// Rows read together by one thread in the first pass: for each earlier row
// b, their words of the pairs (b, a) lie side by side.
constexpr int kBlock = 16;

class FirstPass {
public:
    FirstPass(Source& src, Condensed& d, int threads) : src_(src), d_(d), threads_(threads), sims_(src.m) {}

    // Reads every row (trouble() says when a row is not one of m cells or
    // the reading failed) and makes each pair's distance.
    void run()
    {
        const int m = src_.m, blocks = (m + kBlock - 1) / kBlock;
        std::vector<Hand> hands(threads_);
        parallel(blocks, threads_, [&](int k, int thread) { block(k, hands[thread]); });
        if (trouble_.any())
            return;
        // each pair's two words, then its distance
        const size_t P = d_.pairs(), parts = static_cast<size_t>(threads_) * 8;
        std::atomic<bool> sym{true};
        parallel(static_cast<int>(parts), threads_, [&](int part, int) {
            bool same = true;
            for (size_t k = P * part / parts; k < P * (part + 1) / parts; ++k) {
                const uint32_t w0 = d_.word(k, 0), w1 = d_.word(k, 1);
                double v0, v1;
                if ((w0 & kKept) && (w1 & kKept))
                    same = same && kept_[w0 & ~kKept] == kept_[w1 & ~kKept];
                else
                    same = same && w0 == w1;
                v0 = w0 & kKept ? classify(kept_[w0 & ~kKept]).value : value_of(w0);
                v1 = w1 & kKept ? classify(kept_[w1 & ~kKept]).value : value_of(w1);
                d_.set(k, pair_distance(v0, v1));
            }
            if (!same)
                sym = false;
        });
        sym_ = sym;
    }

    Trouble& trouble() { return trouble_; }
    bool sym() const { return sym_; }
    const std::vector<std::string>& sims() const { return sims_; }

private:
    struct Hand {
        std::unique_ptr<CsvReader> rd;
        std::vector<std::string_view> f;
        std::vector<Cell> cells;
        std::map<int, std::string> kept;  // column: the text of a kept cell
    };

    void block(int k, Hand& H)
    {
        if (!H.rd)
            H.rd = std::make_unique<CsvReader>(src_.fd);
        const int m = src_.m;
        const size_t M = static_cast<size_t>(m);
        const int a0 = k * kBlock, a1 = std::min(m, a0 + kBlock);
        for (int a = a0; a < a1 && !trouble_.any(); ++a) {
            uint64_t start;
            H.rd->seek(src_.rows[a]);
            if (!H.rd->next(H.f, start)) {
                if (H.rd->too_long())
                    trouble_.set(Trouble::too_long);
                else
                    trouble_.set(Trouble::failed, "cannot read " + src_.name + ": " + std::strerror(H.rd->error()));
                return;
            }
            if (H.f.size() != M + 1) {
                trouble_.set(Trouble::square);
                return;
            }
            H.cells.resize(M);
            H.kept.clear();
            for (int b = 0; b < m; ++b) {
                H.cells[b] = classify(H.f[b + 1]);
                if (H.cells[b].kept)
                    H.kept[b] = std::string(H.f[b + 1]);
            }
            similar(a, H);
            // the row's cells into their words: word 0 of the pairs (a, b)
            // after it, word 1 of the pairs (b, a) before it
            for (int b = 0; b < m; ++b) {
                if (b == a)
                    continue;
                uint32_t w = H.cells[b].code;
                if (H.cells[b].kept) {
                    std::lock_guard<std::mutex> g(kept_lock_);
                    w = kKept | static_cast<uint32_t>(kept_.size());
                    kept_.push_back(H.kept.at(b));
                }
                if (b > a)
                    d_.word(condensed(M, a, b), 0) = w;
                else
                    d_.word(condensed(M, b, a), 1) = w;
            }
        }
    }

    // Row a's counts and lists of similar rows, a line of the output.
    void similar(int a, const Hand& H)
    {
        Best most, least;
        std::vector<int> neither;
        int npos = 0, nneg = 0, nzero = 0, nnan = 0;
        for (int b = 0; b < src_.m; ++b) {
            if (b == a)
                continue;
            const double v = H.cells[b].value;
            if (v != v) {
                ++nnan;
            } else if (v > 0) {
                ++npos;
                most.offer(-v, b);
            } else if (v < 0) {
                ++nneg;
                least.offer(v, b);
            } else {
                ++nzero;
                if (neither.size() < 10)
                    neither.push_back(b);
            }
        }
        std::string& s = sims_[a];
        s = "sim " + std::to_string(npos) + " " + std::to_string(nneg) + " " + std::to_string(nzero) + " " +
            std::to_string(nnan);
        auto list = [&](const std::vector<int>& bs) {
            s += "\t";
            for (size_t k = 0; k < bs.size(); ++k) {
                const Cell& c = H.cells[bs[k]];
                s += (k ? " " : "") + std::to_string(bs[k]) + ":" + (c.kept ? H.kept.at(bs[k]) : code_text(c.code));
            }
        };
        std::vector<int> bs;
        for (const auto& e : most.e)
            bs.push_back(e.second);
        list(bs);
        bs.clear();
        for (const auto& e : least.e)
            bs.push_back(e.second);
        list(bs);
        list(neither);
        s += "\n";
    }

    Source& src_;
    Condensed& d_;
    int threads_;
    Trouble trouble_;
    std::vector<std::string> sims_;
    std::mutex kept_lock_;
    std::vector<std::string> kept_;  // the kept texts
    bool sym_ = true;
};

struct Args {
    std::string csv;
    int n = 0, limit = 0;
    TileArgs tiles;
};

void run(const Args& a)
{
    Source src;
    src.name = a.csv;
    src.fd = open(a.csv.c_str(), O_RDONLY | O_CLOEXEC);
    if (src.fd < 0)
        fail("cannot open " + a.csv + ": " + std::strerror(errno));
    // the first line, then where every row starts
    CsvReader rd(src.fd);
    std::vector<std::string_view> f;
    uint64_t start = 0;
    const bool head = rd.next(f, start);
    auto check = [&](int count) {
        if (rd.error())
            fail("cannot read " + a.csv + ": " + std::strerror(rd.error()));
        if (rd.too_long())
            bad("long", count);
    };
    check(0);
    const int m = head ? static_cast<int>(f.size()) - 1 : 0;
    if (m > a.limit)
        bad("big", m);
    // the records after the first, as many as there are (a field too long
    // anywhere is found before the count is)
    long records = 0;
    src.rows.resize(m);
    for (uint64_t at; rd.skip(at); ++records)
        if (records < m)
            src.rows[records] = at;
    check(m);
    if (m != a.n)
        bad("count", m);
    if (records != m)
        bad("square", m);
    src.m = m;
    std::unique_ptr<Condensed> d;
    try {
        d = std::make_unique<Condensed>(m);
    } catch (const std::bad_alloc&) {
        bad("memory", m);
    }
    TileArgs ta = a.tiles;
    ta.threads = processors();
    FirstPass first(src, *d, ta.threads);
    first.run();
    if (first.trouble().kind() == Trouble::square)
        bad("square", m);
    if (first.trouble().kind() == Trouble::too_long)
        bad("long", m);
    if (first.trouble().any())
        fail(first.trouble().message());
    std::vector<int> order;
    try {
        order = linkage_order(*d);
    } catch (const std::bad_alloc&) {
        bad("memory", m);
    }
    d.reset();
    Trouble trouble;
    write_tiles(src, order, first.sym(), ta, trouble);
    if (trouble.any())
        fail(trouble.message());
    std::string out = "ok " + std::to_string(m) + " " + (first.sym() ? "1" : "0") + "\norder";
    for (const int p : order)
        out += " " + std::to_string(p);
    out += "\n";
    for (const auto& s : first.sims())
        out += s;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        fail("cannot write its results");
}

bool number(const char* s, int& v)
{
    char* end;
    errno = 0;
    const long x = std::strtol(s, &end, 10);
    if (errno || *s == '\0' || *end != '\0' || x < 0 || x > 1 << 30)
        return false;
    v = static_cast<int>(x);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Args a;
    if (argc != 9 || std::strcmp(argv[1], "--") != 0 || !number(argv[3], a.n) || !number(argv[4], a.limit) ||
        !number(argv[6], a.tiles.gen) || !number(argv[7], a.tiles.tile) || !number(argv[8], a.tiles.level_top) ||
        a.tiles.tile < 1 || a.tiles.level_top < 1) {
        std::fprintf(stderr, "usage: quenlor-report-matrix -- R.CSV N LIMIT DATADIR GEN TILE TOP\n");
        return 1;
    }
    a.csv = argv[2];
    a.tiles.datadir = argv[5];
    run(a);
    return 0;
}
