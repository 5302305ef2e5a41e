// r as tolvar computes it (getavg, docorr) and the r matrix and r.csv as
// quenlor-batch writes them (cells as tolvar prints r, names by the
// batch's own CSV rule); and tolvar's reader for two-column text.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "batch_text.h"
#include "errors.h"
#include "fixed6.h"
#include "quenlor_py.h"
#include "sources.h"
#include "tolvar.h"

namespace qpy {

namespace {

// A series as the package hands it over: a 1-D float32 array.
struct series {
    const float* v;
    long long n;
};

series take_series(py::handle a, const std::string& what)
{
    if (!py::isinstance<py::array_t<float>>(a))
        throw py::type_error(what + " must be a 1-D float32 array");
    py::array arr = py::reinterpret_borrow<py::array>(a);
    if (arr.ndim() != 1 || !(arr.flags() & py::array::c_style) || arr.dtype().kind() != 'f' || arr.itemsize() != 4)
        throw py::type_error(what + " must be a 1-D contiguous float32 array");
    return series{static_cast<const float*>(arr.data()), static_cast<long long>(arr.size())};
}

// tolvar keeps at most kMaxPairs pairs of its first file.
void check_first(const series& x, const std::string& what)
{
    if (x.n > kMaxPairs)
        throw py::value_error("too many data points: " + what + " holds " + std::to_string(x.n) +
                              " values, and tolvar takes at most " + std::to_string(kMaxPairs) +
                              " from its first file");
}

// tolvar's r: both series cut to the shorter one's length.
float r_pair(const series& x, const series& y)
{
    const int n = static_cast<int>(x.n < y.n ? x.n : y.n);
    const float xmean = getavg(x.v, n);
    const float ymean = getavg(y.v, n);
    return docorr(x.v, xmean, y.v, ymean, n);
}

} // namespace

float r_of(py::handle x, py::handle y)
{
    const series a = take_series(x, "x");
    const series b = take_series(y, "y");
    check_first(a, "x");
    return r_pair(a, b);
}

py::array_t<float> r_matrix(py::handle list)
{
    std::vector<series> all;
    std::vector<py::object> keep;
    for (py::handle t : list) {
        const std::string what = "track " + std::to_string(all.size());
        all.push_back(take_series(t, what));
        check_first(all.back(), what);
        keep.push_back(py::reinterpret_borrow<py::object>(t));
    }
    const size_t n = all.size();
    py::array_t<float> m({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    float* out = m.mutable_data();
    {
        py::gil_scoped_release nogil;
        // As quenlor-batch fills it: tolvar of tracks i and j for i <= j,
        // the same value in both cells.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i; j < n; ++j)
                out[i * n + j] = out[j * n + i] = r_pair(all[i], all[j]);
    }
    return m;
}

py::bytes r_csv(py::handle names, py::handle matrix)
{
    std::vector<std::string> nm;
    for (py::handle h : names) {
        if (!py::isinstance<py::bytes>(h))
            throw py::type_error("names must be bytes");
        nm.push_back(h.cast<std::string>());
    }
    const size_t n = nm.size();
    if (!py::isinstance<py::array_t<float>>(matrix))
        throw py::type_error("the matrix must be a float32 array");
    py::array a = py::reinterpret_borrow<py::array>(matrix);
    if (a.ndim() != 2 || static_cast<size_t>(a.shape(0)) != n || static_cast<size_t>(a.shape(1)) != n ||
        a.dtype().kind() != 'f' || a.itemsize() != 4)
        throw py::value_error("the matrix must be float32, " + std::to_string(n) + " x " + std::to_string(n) +
                              " for " + std::to_string(n) + " names");
    py::array_t<float, py::array::c_style> cells = py::array_t<float, py::array::c_style>::ensure(a);
    const float* v = cells.data();
    std::string csv;
    for (const auto& b : nm)
        csv += "," + qb::csv_field(b, true);
    csv += "\n";
    char cell[fixed6::kMaxLen + 1];
    for (size_t r = 0; r < n; ++r) {
        csv += qb::csv_field(nm[r], true);
        for (size_t c = 0; c < n; ++c) {
            // A cell is what follows "r " in tolvar's line; a NaN of
            // either sign is written NaN.
            const float x = v[r * n + c];
            csv += ',';
            if (std::isnan(x)) {
                csv += "NaN";
            } else {
                const char* end = fixed6::put_f6(cell, static_cast<double>(x));
                csv.append(cell, static_cast<size_t>(end - cell));
            }
        }
        csv += "\n";
    }
    return py::bytes(csv);
}

py::tuple read_track(py::handle text)
{
    if (!py::isinstance<py::bytes>(text))
        throw py::type_error("the track's text must be bytes");
    std::string data = text.cast<std::string>();
    std::vector<float> first, second;
    if (!data.empty()) {
        FILE* f = fmemopen(&data[0], data.size(), "r");
        if (!f)
            throw std::bad_alloc();
        float a, b;
        while (read_pair(f, a, b)) {
            first.push_back(a);
            second.push_back(b);
        }
        std::fclose(f);
    }
    py::array_t<float> x(static_cast<py::ssize_t>(first.size())), y(static_cast<py::ssize_t>(second.size()));
    std::copy(first.begin(), first.end(), x.mutable_data());
    std::copy(second.begin(), second.end(), y.mutable_data());
    return py::make_tuple(x, y);
}

} // namespace qpy
