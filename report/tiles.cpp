// quenlor-report-matrix: the second pass over r.csv (matrix.h): a band of
// TILE rows of the heatmap's order at a time, on every CPU, each band's
// tiles, and the overview's rows that begin in it, each overview cell
// summed cell by cell in the Python routine's order (its rows from the
// first, each row's columns from the first).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <algorithm>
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

// One overview cell: 0 when a cell it covers has no value, else 1 when one
// is NaN, else 2 + the mean r on 254 levels from -1 to +1, rounded as the
// Python routine rounds it (half to even).
uint8_t overview_cell(uint8_t flags, double sum, long cells)
{
    if (flags & 1)
        return 0;
    if (flags & 2)
        return 1;
    double mean = sum / static_cast<double>(cells);
    mean = mean < 1.0 ? mean : 1.0;
    mean = mean > -1.0 ? mean : -1.0;
    return static_cast<uint8_t>(2 + static_cast<int>(std::nearbyint((mean + 1.0) / 2.0 * 253)));
}

}  // namespace

std::vector<uint8_t> write_tiles(const Source& src, const std::vector<int>& order, bool sym, const TileArgs& a,
                                 Trouble& trouble)
{
    const int m = src.m, T = a.tile, nt = (m + T - 1) / T, g = a.overview;
    const bool with_ov = m > g;
    // overview cell u covers the rows (and columns) cut[u] to cut[u + 1] - 1
    std::vector<int> cut, cut_of;
    std::vector<double> sum;
    std::vector<uint8_t> flags;  // 1: a cell without value, 2: a NaN
    if (with_ov) {
        for (int u = 0; u <= g; ++u)
            cut.push_back(static_cast<int>(static_cast<long>(u) * m / g));
        cut_of.resize(m);
        for (int u = 0; u < g; ++u)
            for (int p = cut[u]; p < cut[u + 1]; ++p)
                cut_of[p] = u;
        sum.assign(static_cast<size_t>(g) * g, 0.0);
        flags.assign(static_cast<size_t>(g) * g, 0);
    }
    struct Hand {
        std::unique_ptr<CsvReader> rd;
        std::vector<std::string_view> f;
        std::vector<uint32_t> band, codes, row;
        std::map<std::pair<int, int>, std::string> kept;  // (row of the band, column): text
        std::map<int, std::string> row_kept;
        std::string out;
    };
    std::vector<Hand> hands(a.threads);
    parallel(nt, a.threads, [&](int ta, int thread) {
        Hand& H = hands[thread];
        if (!H.rd)
            H.rd = std::make_unique<CsvReader>(src.fd);
        const int x0 = ta * T, x1 = std::min(m, x0 + T), h = x1 - x0;
        // the overview's rows that begin in the band, maybe ending after it
        int o0 = x1, o1 = x1;
        if (with_ov) {
            int u = cut_of[x0];
            if (cut[u] < x0)
                ++u;
            o0 = u < g ? cut[u] : m;
            o1 = o0 < x1 ? cut[cut_of[x1 - 1] + 1] : o0;
        }
        H.band.assign(static_cast<size_t>(h) * m, 0);
        H.kept.clear();
        H.row.resize(m);
        for (int p = x0; p < std::max(x1, o1) && !trouble.any(); ++p) {
            const int r = order[p];
            uint64_t start;
            H.rd->seek(src.rows[r]);
            if (!H.rd->next(H.f, start) || start != src.rows[r] || H.f.size() != static_cast<size_t>(m) + 1) {
                trouble.set(Trouble::failed, H.rd->error() ? "cannot read " + src.name + ": " + std::strerror(H.rd->error())
                                                           : src.name + " changed while it was read");
                return;
            }
            H.row_kept.clear();
            for (int b = 0; b < m; ++b) {
                const Cell c = classify(H.f[b + 1]);
                H.row[b] = c.code;
                if (c.kept)
                    H.row_kept[b] = std::string(H.f[b + 1]);
            }
            if (p < x1) {
                std::copy(H.row.begin(), H.row.end(), H.band.begin() + static_cast<long>(p - x0) * m);
                for (const auto& e : H.row_kept)
                    H.kept[{p - x0, e.first}] = e.second;
            }
            if (p >= o0 && p < o1) {
                const size_t base = static_cast<size_t>(cut_of[p]) * g;
                for (int y = 0; y < m; ++y) {
                    const int b = order[y];
                    const size_t o = base + cut_of[y];
                    const uint32_t code = H.row[b];
                    double v;
                    if (code == kEmpty) {
                        auto k = H.row_kept.find(b);
                        if (k == H.row_kept.end()) {
                            flags[o] |= 1;
                            continue;
                        }
                        v = classify(k->second).value;
                    } else {
                        v = value_of(code);
                    }
                    if (v != v)
                        flags[o] |= 2;
                    else
                        sum[o] += v;
                }
            }
        }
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
            H.out = "(window.QRD = window.QRD || {})[\"" + key + "\"] = {\"w\":" + std::to_string(w) +
                    ",\"h\":" + std::to_string(h) + ",\"cells\":\"";
            put_codes(H.out, H.codes.data(), H.codes.size());
            H.out += "\",\"extra\":{" + extra + "}};\n";
            const std::string path = a.datadir + "/" + key + ".js";
            if (!write_file(path, H.out))
                trouble.set(Trouble::failed, "cannot write " + path + ": " + std::strerror(errno));
        }
    });
    std::vector<uint8_t> ov;
    if (with_ov && !trouble.any()) {
        ov.resize(static_cast<size_t>(g) * g);
        for (int u = 0; u < g; ++u)
            for (int v = 0; v < g; ++v) {
                const size_t o = static_cast<size_t>(u) * g + v;
                ov[o] = overview_cell(flags[o], sum[o], static_cast<long>(cut[u + 1] - cut[u]) * (cut[v + 1] - cut[v]));
            }
    }
    return ov;
}

}  // namespace qr
