// quenlor-specgram's summation rule, written again for the tests as a
// recursion: blocks [a, b) of a selection (its blocks counted from 0) split
// into the longest runs of 2^j blocks beginning at a multiple of 2^j, each
// run the sum of its two halves, the runs added first to last.
#ifndef QUENLOR_SPECGRAM_RULE_H
#define QUENLOR_SPECGRAM_RULE_H

#include <vector>

namespace rule {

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
