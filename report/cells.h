// quenlor-report-matrix: r.csv's cells as the report reads them, the
// tiles' code of a cell, and the distance of a pair for the heatmap's order,
// each as quenlor-report's Python side has it (qreport/matrix.py and
// qreport/cluster.py).
#ifndef QUENLOR_REPORT_CELLS_H
#define QUENLOR_REPORT_CELLS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace qr {

// A cell as a number of 21 bits, as the page decodes it: 0 no value (or a
// text kept beside the tile), 1 NaN, 2 inf, 3 -inf, 4 "-0.000000", else
// 5 + 1000000 + r * 10^6 for a text of six decimals.
constexpr uint32_t kEmpty = 0, kNan = 1, kInf = 2, kNinf = 3, kNzero = 4, kBase = 5;
constexpr int kMillion = 1000000;

// A cell of r.csv: its code, its value for the order and the similar lists
// (NaN when it is no number) and whether its text is kept as it is (a
// number of r.csv's form that is no code's text).
struct Cell {
    uint32_t code;
    double value;
    bool kept;
};

// A cell's text: a number of r.csv's form (-?D+.D+), NaN, inf, -inf or
// nothing; any other text counts as nothing. A number counts as one when
// its magnitude is below 1e39 (more than any single-precision r prints, so
// that no sum of distances overflows).
Cell classify(std::string_view t);

// The value of a cell of this code that is not kept.
double value_of(uint32_t code);

// The text of a code.
std::string code_text(uint32_t code);

// 1 - r of a pair from its two cells' values: their mean where both are
// numbers, the one that is otherwise, r 0 when neither is.
double pair_distance(double a, double b);

// Codes as the tiles hold them: three bytes each, low byte first, in base64.
void put_codes(std::string& out, const uint32_t* codes, size_t n);

}  // namespace qr

#endif
