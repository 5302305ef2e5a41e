// A model of r as tolvar defines it, written straight from the formula with
// plain double and float values, and with switches for the nearest other
// ways of rounding it. The rounding tests check that the program prints what
// the model prints, and that each switched model prints something else.
#ifndef TOLVAR_R_MODEL_H
#define TOLVAR_R_MODEL_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace rmodel {

// One way of computing r: all false is the tool's own.
struct way {
    bool read_single = false;      // decimal text straight to single precision
    bool read_double = false;      // numbers kept in double, never rounded to single
    bool mean_wide_sum = false;    // the mean's running sum kept in double, rounded once with the quotient
    bool mean_reciprocal = false;  // mean as sum * (1/n), both single precision
    bool diff_single = false;      // x - xmean and y - ymean in single precision
    int products_single = 0;       // bits 1, 2, 4 (sxy, sxx, syy): product rounded before it is added
    int sums_wide = 0;             // bits 1, 2, 4: running sum kept in double, never rounded
    bool roots_single = false;     // each square root and their product in single precision
    bool root_of_product = false;         // sqrt of sxx * syy, in double
    bool root_of_product_single = false;  // sqrt of sxx * syy, the product in single precision
    bool denominator_single = false;      // sxy / den divided in single precision
    bool quotient_wide = false;           // sxy / den printed without rounding to single
};

inline std::string printed(double r)
{
    char b[64];
    std::snprintf(b, sizeof b, "r %f\n", r);
    return b;
}

inline double number(const std::string& text, const way& w)
{
    if (w.read_single)
        return std::strtof(text.c_str(), nullptr);
    const double d = std::strtod(text.c_str(), nullptr);
    if (w.read_double)
        return d;
    const float f = d;
    return f;
}

// A running sum: single precision, rounded after every addition, or double.
// (Written with typed variables rather than casts: g++ 12's -O2
// straight-line vectoriser drops roundings written as casts in such loops.)
struct sum {
    bool wide;
    float single = 0;
    double dbl = 0;
    void add(double term)
    {
        if (wide)
            dbl = dbl + term;
        else
            single = single + term;
    }
    double value() const { return wide ? dbl : single; }
};

inline double mean(const std::vector<double>& v, const way& w)
{
    sum s{w.mean_wide_sum};
    for (double x : v)
        s.add(x);
    const double n = static_cast<double>(v.size());
    float m;
    if (w.mean_reciprocal) {
        const float total = s.value();
        const float inverse = 1.0 / n;
        m = total * inverse;
    } else {
        m = s.value() / n;
    }
    return m;
}

// The line tolvar prints for the series xs and ys (decimal texts, equally many).
inline std::string r(const std::vector<std::string>& xs, const std::vector<std::string>& ys, const way& w)
{
    std::vector<double> x, y;
    for (const auto& s : xs)
        x.push_back(number(s, w));
    for (const auto& s : ys)
        y.push_back(number(s, w));
    const double mx = mean(x, w), my = mean(y, w);
    sum sxy{(w.sums_wide & 1) != 0}, sxx{(w.sums_wide & 2) != 0}, syy{(w.sums_wide & 4) != 0};
    for (size_t k = 0; k < x.size(); ++k) {
        double dx = x[k] - mx, dy = y[k] - my;
        const float dxs = dx, dys = dy;
        if (w.diff_single & 1)
            dx = dxs;
        if (w.diff_single & 2)
            dy = dys;
        const double pxy = dx * dy, pxx = dx * dx, pyy = dy * dy;
        const float pxys = pxy, pxxs = pxx, pyys = pyy;
        sxy.add(w.products_single & 1 ? pxys : pxy);
        sxx.add(w.products_single & 2 ? pxxs : pxx);
        syy.add(w.products_single & 4 ? pyys : pyy);
    }
    const double a = sxy.value(), b = sxx.value(), c = syy.value();
    double den;
    if (w.roots_single) {
        const float rb = std::sqrt(static_cast<float>(b)), rc = std::sqrt(static_cast<float>(c));
        const float product = rb * rc;
        den = product;
    } else if (w.root_of_product) {
        den = std::sqrt(b * c);
    } else if (w.root_of_product_single) {
        const float product = static_cast<float>(b) * static_cast<float>(c);
        den = std::sqrt(product);
    } else {
        den = std::sqrt(b) * std::sqrt(c);
    }
    if (w.denominator_single) {
        const float fa = a, fden = den;
        const float q = fa / fden;
        return printed(q);
    }
    if (w.quotient_wide)
        return printed(a / den);
    const float q = a / den;
    return printed(q);
}

} // namespace rmodel

#endif
