// quenlor-report-matrix: the heatmap's order (linkage.h). The Python routine
// keeps a full matrix and marks merged clusters with an infinite distance;
// here the triangle alone is kept and the active clusters are listed, which
// gives the same minima: every distance of two active clusters is finite,
// so the first least one of a row is always an active cluster's.
#include "linkage.h"

#include <algorithm>
#include <cmath>

namespace qr {

std::vector<int> linkage_order(Condensed& d)
{
    const int n = static_cast<int>(d.n());
    std::vector<int> order;
    if (n <= 2) {
        for (int i = 0; i < n; ++i)
            order.push_back(i);
        return order;
    }
    const size_t N = static_cast<size_t>(n);
    auto pair = [&](int a, int b) { return a < b ? condensed(N, a, b) : condensed(N, b, a); };
    auto at = [&](int a, int b) { return d.get(pair(a, b)); };
    std::vector<int> active(N), size(N, 1), next(N, -1), last(N);
    for (int i = 0; i < n; ++i)
        active[i] = last[i] = i;
    std::vector<int> chain;
    while (active.size() > 1) {
        if (chain.empty())
            chain.push_back(active[0]);
        const int a = chain.back();
        double m = INFINITY;
        int b = -1;
        for (const int k : active) {
            if (k == a)
                continue;
            const double x = at(a, k);
            if (x < m) {
                m = x;
                b = k;
            }
        }
        const int prev = chain.size() > 1 ? chain[chain.size() - 2] : -1;
        if (prev >= 0 && at(a, prev) == m)
            b = prev;
        if (b != prev || prev < 0) {
            chain.push_back(b);
            continue;
        }
        chain.pop_back();
        chain.pop_back();
        // merge a and b into the lower of the two places
        const int i = std::min(a, b), j = std::max(a, b);
        const double si = size[i], sj = size[j], t = size[i] + size[j];
        for (const int k : active) {
            if (k == i || k == j)
                continue;
            const size_t p = pair(i, k);
            d.set(p, (si * d.get(p) + sj * at(j, k)) / t);
        }
        active.erase(std::lower_bound(active.begin(), active.end(), j));
        size[i] += size[j];
        next[last[i]] = j;
        last[i] = last[j];
    }
    for (int k = active[0]; k >= 0; k = next[k])
        order.push_back(k);
    return order;
}

}  // namespace qr
