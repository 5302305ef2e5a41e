// quenlor-report-matrix: the second pass over r.csv (matrix.h): a band of
// TILE rows of the heatmap's order at a time, on every CPU: the band's
// tiles of exact cells, and its rows of the blocks of every level, each
// level's blocks twice the side of the one below; then the levels' tiles.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "cells.h"
#include "matrix.h"
#include "rcsv.h"
#include "work.h"

namespace qr {

namespace {

bool write_file(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void put_bytes(std::string& out, const std::vector<uint8_t>& b)
{
    size_t k = 0;
    for (; k + 3 <= b.size(); k += 3) {
        const uint32_t v = b[k] << 16 | b[k + 1] << 8 | b[k + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (k < b.size()) {
        const uint32_t v = b[k] << 16 | (k + 1 < b.size() ? b[k + 1] << 8 : 0);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += k + 1 < b.size() ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// A block of a level as it is summed: its cells' r in millionths, and 1
// when one of them has no value, 2 when one is NaN.
struct Block {
    int64_t sum = 0;
    uint8_t flags = 0;
};

// A block's byte: 0 when a cell it covers has no value, else 1 when one is
// NaN, else 2 + their mean r on 254 levels from -1 to +1, rounded half to
// even, in integers (so that the order of the sum does not matter).
uint8_t block_byte(const Block& b, int64_t cells)
{
    if (b.flags & 1)
        return 0;
    if (b.flags & 2)
        return 1;
    const int64_t den = 2 * cells * kMillion, num = 253 * (b.sum + cells * kMillion);
    int64_t q = num / den;
    const int64_t r = num - q * den;
    if (2 * r > den || (2 * r == den && (q & 1)))
        ++q;
    return static_cast<uint8_t>(2 + q);
}

// A cell as the levels sum it: its r in millionths (a number beyond -1 or
// 1 as -1 or 1), or its flag.
Block cell_block(uint32_t code, const std::string* kept)
{
    Block b;
    if (kept) {
        const double v = classify(*kept).value;
        if (v != v)
            b.flags = 2;
        else
            b.sum = v >= 1 ? kMillion : v <= -1 ? -kMillion : static_cast<int64_t>(std::nearbyint(v * 1e6));
    } else if (code == kEmpty) {
        b.flags = 1;
    } else if (code < kBase && code != kNzero) {
        b.flags = 2;
    } else if (code >= kBase) {
        b.sum = static_cast<int64_t>(code) - kBase - kMillion;
    }
    return b;
}

std::string data_file(const std::string& key, const std::string& body)
{
    return "(window.QRD = window.QRD || {})[\"" + key + "\"] = " + body + ";\n";
}

}  // namespace

int level_count(int m, int top, int tile)
{
    int k = 0;
    while ((m + (1 << k) - 1) >> k > top && (2 << k) <= tile)
        ++k;
    return k;
}

void write_tiles(const Source& src, const std::vector<int>& order, bool sym, const TileArgs& a, Trouble& trouble)
{
    const int m = src.m, T = a.tile, nt = (m + T - 1) / T;
    const int K = level_count(m, a.level_top, T);
    // each level's blocks: g[k] a side, level k's of 2^k cells
    std::vector<int> g(K + 1);
    std::vector<std::vector<uint8_t>> grid(K + 1);
    for (int k = 1; k <= K; ++k) {
        g[k] = (m + (1 << k) - 1) >> k;
        grid[k].assign(static_cast<size_t>(g[k]) * g[k], 0);
    }
    struct Hand {
        std::unique_ptr<CsvReader> rd;
        std::vector<std::string_view> f;
        std::vector<uint32_t> band, codes;
        std::map<std::pair<int, int>, std::string> kept;  // (row of the band, column): text
        std::vector<Block> lower, upper;
        std::string out;
    };
    std::vector<Hand> hands(a.threads);
    parallel(nt, a.threads, [&](int ta, int thread) {
        Hand& H = hands[thread];
        if (!H.rd)
            H.rd = std::make_unique<CsvReader>(src.fd);
        const int x0 = ta * T, h = std::min(T, m - x0);
        H.band.assign(static_cast<size_t>(h) * m, 0);
        H.kept.clear();
        for (int x = 0; x < h && !trouble.any(); ++x) {
            const int r = order[x0 + x];
            uint64_t start;
            H.rd->seek(src.rows[r]);
            if (!H.rd->next(H.f, start) || start != src.rows[r] || H.f.size() != static_cast<size_t>(m) + 1) {
                trouble.set(Trouble::failed, H.rd->error() ? "cannot read " + src.name + ": " + std::strerror(H.rd->error())
                                                           : src.name + " changed while it was read");
                return;
            }
            for (int b = 0; b < m; ++b) {
                const Cell c = classify(H.f[b + 1]);
                H.band[static_cast<size_t>(x) * m + b] = c.code;
                if (c.kept)
                    H.kept[{x, b}] = std::string(H.f[b + 1]);
            }
        }
        if (trouble.any())
            return;
        for (int tb = sym ? ta : 0; tb < nt && !trouble.any(); ++tb) {
            const int y0 = tb * T, w = std::min(T, m - y0);
            H.codes.clear();
            std::string extra;
            for (int x = 0; x < h; ++x) {
                for (int y = 0; y < w; ++y) {
                    const int b = order[y0 + y];
                    const uint32_t code = H.band[static_cast<size_t>(x) * m + b];
                    H.codes.push_back(code);
                    if (code == kEmpty && !H.kept.empty()) {
                        auto k = H.kept.find({x, b});
                        if (k != H.kept.end())
                            extra += (extra.empty() ? "\"" : ",\"") + std::to_string(x * w + y) + "\":\"" + k->second +
                                     "\"";
                    }
                }
            }
            const std::string key =
                "mt-" + std::to_string(ta) + "-" + std::to_string(tb) + "." + std::to_string(a.gen);
            H.out = "{\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) + ",\"cells\":\"";
            put_codes(H.out, H.codes.data(), H.codes.size());
            H.out += "\",\"extra\":{" + extra + "}}";
            const std::string path = a.datadir + "/" + key + ".js";
            if (!write_file(path, data_file(key, H.out)))
                trouble.set(Trouble::failed, "cannot write " + path + ": " + std::strerror(errno));
        }
        // the band's rows of each level's blocks, each level from the one below
        int rows = h, cols = m;
        for (int k = 1; k <= K; ++k) {
            const int r2 = (rows + 1) / 2, c2 = (cols + 1) / 2;
            H.upper.assign(static_cast<size_t>(r2) * c2, Block{});
            for (int x = 0; x < rows; ++x)
                for (int y = 0; y < cols; ++y) {
                    Block c;
                    if (k == 1) {
                        const int b = order[y];
                        const uint32_t code = H.band[static_cast<size_t>(x) * m + b];
                        const std::string* kept = nullptr;
                        if (code == kEmpty && !H.kept.empty()) {
                            auto e = H.kept.find({x, b});
                            kept = e != H.kept.end() ? &e->second : nullptr;
                        }
                        c = cell_block(code, kept);
                    } else {
                        c = H.lower[static_cast<size_t>(x) * cols + y];
                    }
                    Block& u = H.upper[static_cast<size_t>(x / 2) * c2 + y / 2];
                    u.sum += c.sum;
                    u.flags |= c.flags;
                }
            // the bytes, in the level's rows x0 / 2^k on
            const int side = 1 << k, u0 = x0 >> k;
            for (int u = 0; u < r2; ++u) {
                const int64_t hr = std::min(side, m - (u0 + u) * side);
                for (int v = 0; v < c2; ++v) {
                    const int64_t wc = std::min(side, m - v * side);
                    grid[k][static_cast<size_t>(u0 + u) * g[k] + v] = block_byte(H.upper[static_cast<size_t>(u) * c2 + v], hr * wc);
                }
            }
            std::swap(H.lower, H.upper);
            rows = r2;
            cols = c2;
        }
    });
    if (trouble.any())
        return;
    // each level's tiles of TILE blocks a side
    std::vector<std::pair<int, std::pair<int, int>>> jobs;
    for (int k = 1; k <= K; ++k) {
        const int n = (g[k] + T - 1) / T;
        for (int A = 0; A < n; ++A)
            for (int B = sym ? A : 0; B < n; ++B)
                jobs.push_back({k, {A, B}});
    }
    parallel(static_cast<int>(jobs.size()), a.threads, [&](int j, int thread) {
        Hand& H = hands[thread];
        const int k = jobs[j].first, A = jobs[j].second.first, B = jobs[j].second.second;
        const int y0 = A * T, x0 = B * T, h = std::min(T, g[k] - y0), w = std::min(T, g[k] - x0);
        std::vector<uint8_t> bytes;
        bytes.reserve(static_cast<size_t>(h) * w);
        for (int u = 0; u < h; ++u)
            for (int v = 0; v < w; ++v)
                bytes.push_back(grid[k][static_cast<size_t>(y0 + u) * g[k] + x0 + v]);
        const std::string key = "lv-" + std::to_string(k) + "-" + std::to_string(A) + "-" + std::to_string(B) + "." +
                                std::to_string(a.gen);
        H.out = "{\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) + ",\"levels\":\"";
        put_bytes(H.out, bytes);
        H.out += "\"}";
        const std::string path = a.datadir + "/" + key + ".js";
        if (!write_file(path, data_file(key, H.out)))
            trouble.set(Trouble::failed, "cannot write " + path + ": " + std::strerror(errno));
    });
}

}  // namespace qr
