// quenlor-report-matrix: the heatmap's order, average-linkage hierarchical
// clustering found with the nearest-neighbour chain, step for step as
// quenlor-report's Python routine (qreport/cluster.py) finds it, in the same
// double-precision arithmetic, so that the two give the same order.
#ifndef QUENLOR_REPORT_LINKAGE_H
#define QUENLOR_REPORT_LINKAGE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qr {

// Where the pair i < j of n items lies in a condensed matrix (the upper
// triangle without the diagonal, row by row).
inline size_t condensed(size_t n, size_t i, size_t j)
{
    return i * (2 * n - i - 1) / 2 + (j - i - 1);
}

// A condensed matrix of n items, 8 bytes a pair: two 32-bit words (the
// reader of r.csv fills them from two rows at once, a word each), then the
// pair's distance as a double in their place.
class Condensed {
public:
    explicit Condensed(size_t n) : n_(n), w_(new uint32_t[n > 1 ? n * (n - 1) : 1]) {}  // may throw bad_alloc
    size_t n() const { return n_; }
    size_t pairs() const { return n_ * (n_ - 1) / 2; }
    // word 0 or 1 of pair k
    uint32_t& word(size_t k, int half) { return w_[2 * k + half]; }
    double get(size_t k) const
    {
        double x;
        std::memcpy(&x, &w_[2 * k], sizeof x);
        return x;
    }
    void set(size_t k, double x) { std::memcpy(&w_[2 * k], &x, sizeof x); }

private:
    size_t n_;
    std::unique_ptr<uint32_t[]> w_;
};

// The leaves of the clustering of d's items from left to right, from
// their distances, every one finite; d is used up. Ties go to the lower
// index: the chain starts from the lowest active cluster, a cluster's
// nearest is the first of least distance (the one below it in the chain
// when that one is as near), two clusters merge into the lower one's
// place, and of two merged the one holding the earlier item comes first.
std::vector<int> linkage_order(Condensed& d);

}  // namespace qr

#endif
