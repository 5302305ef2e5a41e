"""The heatmap's order: average-linkage hierarchical clustering on 1 - r,
found with the nearest-neighbour chain. The compiled reader of r.csv
(report/linkage.cpp) takes the same steps in the same arithmetic; the
tests hold the two equal."""
import math
from array import array

INF = math.inf
# The largest magnitude a cell may have to count as a number: more than any
# single-precision r prints, so that no sum of distances can overflow.
VALUE_MAX = 1e39


def cell_value(c):
    """An r cell as a number; NaN for NaN, empty, infinite or larger cells."""
    if not c:
        return math.nan
    try:
        v = float(c)
    except ValueError:
        return math.nan
    return v if abs(v) < VALUE_MAX else math.nan


def pair_distance(a, b):
    if a == a:
        return 1.0 - (a + b) * 0.5 if b == b else 1.0 - a
    return 1.0 - b if b == b else 1.0


def distance_rows(values):
    """1 - r of each pair, r the mean of r(i,j) and r(j,i) where both are
    numbers, the one that is otherwise, and 0 when neither is; infinite on
    the diagonal (a cluster is never its own neighbour). One array a row."""
    n = len(values)
    cols = [array("d", (values[i][j] for i in range(n))) for j in range(n)]
    d = []
    for i in range(n):
        row = array("d", map(pair_distance, values[i], cols[i]))
        row[i] = INF
        d.append(row)
    return d


def cluster_order(values):
    """Leaf order of the clustering of the matrix values (NaN where r is
    no number): ties go to the lowest index, so the order is deterministic;
    of two clusters merged, the one holding the lower recording index
    comes first."""
    n = len(values)
    if n <= 2:
        return list(range(n))
    d = distance_rows(values)
    size = [1] * n
    leaves = [[i] for i in range(n)]
    active = set(range(n))
    chain = []
    while len(active) > 1:
        if not chain:
            chain.append(min(active))
        a = chain[-1]
        row = d[a]
        m = min(row)
        b = row.index(m)
        if len(chain) > 1 and row[chain[-2]] == m:
            b = chain[-2]
        if len(chain) > 1 and b == chain[-2]:
            chain.pop()
            chain.pop()
            # merge a and b into the lower of the two slots
            i, j = (a, b) if a < b else (b, a)
            si, sj = size[i], size[j]
            t = si + sj
            new = array("d", ((si * x + sj * y) / t for x, y in zip(d[i], d[j])))
            new[i] = INF
            new[j] = INF
            d[i] = new
            d[j] = None
            active.discard(j)
            for k in active:
                if k != i:
                    dk = d[k]
                    dk[i] = new[k]
                    dk[j] = INF
            size[i] = t
            first, second = (leaves[i], leaves[j]) if min(leaves[i]) < min(leaves[j]) else (leaves[j], leaves[i])
            leaves[i] = first + second
            leaves[j] = None
        else:
            chain.append(b)
    return leaves[min(active)]
