// tolvar's r for many pairs of files in one process, with tolvar's own
// reader (read_pair) and arithmetic (getavg, docorr): the text of a cell
// is byte for byte what "tolvar A B" prints after "r ", and a cell fails
// exactly where that run fails. Each file is read once; what "tolvar A B"
// reads of B (as far as A goes) is the start of what it reads of B as its
// first file, so one reading serves both places.
#ifndef QUENLOR_TOLVAR_RMATRIX_H
#define QUENLOR_TOLVAR_RMATRIX_H

#include <string>
#include <vector>

#include "tolvar.h"

// One file as tolvar reads it.
struct rseries {
    std::vector<float> values;  // the second number of each complete pair, at most kMaxPairs
    bool opened = false;        // false: "error: cannot open input file PATH"
    bool too_many = false;      // a complete pair follows the kMaxPairs-th
    bool read_error = false;    // the reading ended in a read error (after values.size() pairs)
    float mean = 0.0f;          // getavg of all values
};

// Reads path as tolvar reads its first file ("r"; pairs until the first
// incomplete one, one more pair tried after kMaxPairs).
rseries read_series(const char* path);

// The outcome of "tolvar A B" for the two files so read: ok, or the
// message tolvar prints (without its newline) and which file it names
// (0: A, 1: B; "too many data points" names none, -1).
struct rcell {
    bool ok = false;
    float r = 0.0f;
    std::string message;
    int file = -1;
};
rcell tolvar_cell(const rseries& a, const std::string& name_a, const rseries& b, const std::string& name_b);

// The text tolvar prints after "r " for a value of r ("%f" of it widened
// to double: "0.123456", "-nan", ...), at p, which has room for
// kRcellMax characters; returns its end.
constexpr size_t kRcellMax = 320;
char* rcell_text(char* p, float r);

#endif
