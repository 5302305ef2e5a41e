// What quenlor-specgram's two test suites share: its summation rule,
// written again as a recursion, and splitting a matrix line into words.
#ifndef QUENLOR_SPECGRAM_TESTING_H
#define QUENLOR_SPECGRAM_TESTING_H

#include <sstream>
#include <string>
#include <vector>

namespace rule {

// The words of a line, as a matrix line's values.
inline std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> t;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        t.push_back(w);
    return t;
}

// The rule: blocks [a, b) of a selection (its blocks counted from 0) split
// into the longest runs of 2^j blocks beginning at a multiple of 2^j, each
// run the sum of its two halves, the runs added first to last.

// p[i][k]: bin k of block i of the selection.
inline double run_sum(const std::vector<std::vector<float>>& p, long start, long size, int k)
{
    if (size == 1)
        return static_cast<double>(p[static_cast<size_t>(start)][static_cast<size_t>(k)]);
    return run_sum(p, start, size / 2, k) + run_sum(p, start + size / 2, size / 2, k);
}

inline double row_sum(const std::vector<std::vector<float>>& p, long a, long b, int k)
{
    bool have = false;
    double sum = 0.0;
    while (a < b) {
        long z = 1;
        while (a % (2 * z) == 0 && a + 2 * z <= b)
            z *= 2;
        const double s = run_sum(p, a, z, k);
        sum = have ? sum + s : s;
        have = true;
        a += z;
    }
    return sum;
}

} // namespace rule

#endif
