// What quenlor-specgram's two test suites share: its summation rule,
// written again as a recursion, a block's power spectrum and a column's bin,
// and splitting a matrix line into words.
#ifndef QUENLOR_SPECGRAM_TESTING_H
#define QUENLOR_SPECGRAM_TESTING_H

#include <sstream>
#include <string>
#include <vector>

#include "quenlor.h"

namespace rule {

// The power spectrum of block b of a recording, computed here with
// quenlor's routines one by one (bin order); a block cut short is padded
// with zeros.
inline std::vector<float> spectrum(const std::vector<float>& rec, long b)
{
    std::vector<float> data(512, 0.0f);
    for (size_t i = 0; i < 512 && b * 512 + i < rec.size(); ++i)
        data[i] = rec[b * 512 + i];
    std::vector<float> p(256);
    subdc(data.data(), 256, stderr);
    do_fft(data.data(), 256, 256, 8, stderr);
    do_power(data.data(), 256, p.data());
    return p;
}

// Bin of column c: the negative frequencies (bins 128..255) first.
inline int bin_of(int c)
{
    return c < 128 ? 128 + c : c - 128;
}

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
