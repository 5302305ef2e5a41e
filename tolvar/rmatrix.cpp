// tolvar's r for many pairs of files in one process (rmatrix.h). It follows
// tolvar_run (tolvar.cpp) step by step: the first file read to kMaxPairs
// pairs and one more tried, the second as far as the first goes, the
// series cut to the shorter, getavg of each, docorr.
#include "rmatrix.h"

#include <cstdio>

#include "fixed6.h"

rseries read_series(const char* path)
{
    rseries s;
    FILE* f = std::fopen(path, "r");
    if (!f)
        return s;
    s.opened = true;
    float first;
    float second;
    while (s.values.size() < static_cast<size_t>(kMaxPairs) && read_pair(f, first, second))
        s.values.push_back(second);
    if (s.values.size() == static_cast<size_t>(kMaxPairs) && read_pair(f, first, second))
        s.too_many = true;
    s.read_error = std::ferror(f) != 0;
    std::fclose(f);
    s.mean = getavg(s.values.data(), static_cast<int>(s.values.size()));
    return s;
}

rcell tolvar_cell(const rseries& a, const std::string& name_a, const rseries& b, const std::string& name_b)
{
    rcell c;
    // Both files are opened before either is read.
    if (!a.opened) {
        c.message = "error: cannot open input file " + name_a;
        c.file = 0;
        return c;
    }
    if (!b.opened) {
        c.message = "error: cannot open input file " + name_b;
        c.file = 1;
        return c;
    }
    if (a.too_many) {
        c.message = "too many data points";
        return c;
    }
    if (a.read_error) {
        c.message = "error: cannot read input file " + name_a;
        c.file = 0;
        return c;
    }
    // B is read while it has fewer pairs than A: its reading reaches its
    // error only when A has more pairs than B gave before it.
    const size_t na = a.values.size();
    if (b.read_error && na > b.values.size()) {
        c.message = "error: cannot read input file " + name_b;
        c.file = 1;
        return c;
    }
    const size_t n = na < b.values.size() ? na : b.values.size();
    const int count = static_cast<int>(n);
    const float xmean = n == na ? a.mean : getavg(a.values.data(), count);
    const float ymean = n == b.values.size() ? b.mean : getavg(b.values.data(), count);
    c.ok = true;
    c.r = docorr(a.values.data(), xmean, b.values.data(), ymean, count);
    return c;
}

char* rcell_text(char* p, float r)
{
    static_assert(kRcellMax >= fixed6::kMaxLen, "a cell's text must fit");
    return fixed6::put_f6(p, static_cast<double>(r));
}
