// A model of quenlor's arithmetic written straight from the formulas with
// plain double and float values, with switches for the nearest other ways
// of rounding each step. The rounding tests check that the tool prints what
// the model prints, and that each switched model prints something else.
#ifndef QUENLOR_QUENLOR_MODEL_H
#define QUENLOR_QUENLOR_MODEL_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testdata.h"

namespace smodel {

inline std::string f6(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%f", v);
    return b;
}

// --- DC removal: count complex values, (re, im) interleaved ---
struct dcway {
    int wide_sums = 0;  // bits 1, 2 (real, imaginary): the running sum kept in double
    int wide_mean = 0;  // bits 1, 2: the mean kept in double, subtracted in double
};

inline std::vector<float> dc(std::vector<float> v, int count, const dcway& w)
{
    for (int part = 0; part < 2; ++part) {
        float single = 0;
        double wide = 0;
        for (int k = 0; k < count; ++k) {
            single = single + v[2 * k + part];
            wide = wide + v[2 * k + part];
        }
        const double total = w.wide_sums >> part & 1 ? wide : single;
        const float single_mean = total / count;
        const double mean = w.wide_mean >> part & 1 ? total / count : single_mean;
        for (int k = 0; k < count; ++k)
            v[2 * k + part] = v[2 * k + part] - mean;
    }
    return v;
}

// --- power of one bin ---
// single: bit 1, the real part squared in single precision; bit 2, the
// imaginary part; both, the whole sum in single precision.
inline float power(float re, float im, int single)
{
    const double r = re, i = im;
    const float r2 = re * re, i2 = im * im;
    const double a = single & 1 ? r2 : r * r;
    const double b = single & 2 ? i2 : i * i;
    return a + b;
}

// --- frequency step and block times ---
const float kDtSingle = 3.125e-05f;

enum class dfway { tool, double_dt, unrounded };

inline double df(dfway w)
{
    const double dt = w == dfway::double_dt ? 3.125e-05 : static_cast<double>(kDtSingle);
    const double q = 1.0 / (256.0 * dt);
    return w == dfway::unrounded ? q : static_cast<double>(static_cast<float>(q));
}

enum class tway { tool, int_product, double_dt, unrounded, single_chain };

// The start time of block `block` for a transform of `count` bins.
inline double blocktime(int count, int block, tway w)
{
    const double dt = w == tway::double_dt ? 3.125e-05 : static_cast<double>(kDtSingle);
    switch (w) {
    case tway::int_product: {
        // count * block as a 32-bit product, wrapping as the hardware does.
        const auto p = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) *
                                                 static_cast<std::uint32_t>(block));
        return static_cast<float>(p * dt);
    }
    case tway::unrounded:
        return static_cast<double>(count) * block * dt;
    case tway::single_chain:
        return static_cast<float>(count) * static_cast<float>(block * kDtSingle);
    default:
        return static_cast<float>(static_cast<double>(count) * block * dt);
    }
}

// --- the transform, as a recursion on even and odd halves ---
struct fftway {
    bool wide_temps = false;  // tr, ti kept in double
    bool wide_store = false;  // elements kept in double, rounded once at the end
    bool table = false;       // twiddles from fresh cosines and sines
    int folded = 0;           // the recurrence's step folded: bit 1, ur (1 + alpha) - ui beta;
                              // bit 2, ui (1 + alpha) + ur beta
};

// Elements of type S, butterfly temporaries of type T: float and float is
// the tool's way. (Written with typed variables rather than casts: g++ 12's
// -O2 straight-line vectoriser drops the rounding of a double(float(a + b))
// written as casts.)
template <class S>
struct cplx {
    S re, im;
};

inline std::vector<cplx<double>> twiddles(int h, int sign, bool table, int folded = 0)
{
    const double twopi = 6.283185307179586;
    const double theta = twopi / (sign * 2 * h);
    std::vector<cplx<double>> w(h);
    if (table) {
        for (int k = 0; k < h; ++k)
            w[k] = {std::cos(k * theta), std::sin(k * theta)};
        return w;
    }
    const double s = std::sin(theta / 2);
    const double alpha = -2 * s * s, beta = std::sin(theta);
    double c = 1, d = 0;
    for (int k = 0; k < h; ++k) {
        w[k] = {c, d};
        const double c0 = c;
        c = folded & 1 ? c * (1 + alpha) - d * beta : c * alpha - d * beta + c;
        d = folded & 2 ? d * (1 + alpha) + c0 * beta : d * alpha + c0 * beta + d;
    }
    return w;
}

template <class S, class T>
std::vector<cplx<S>> fft(const std::vector<cplx<S>>& x, int sign, bool table, int folded)
{
    const int n = static_cast<int>(x.size());
    if (n == 1)
        return x;
    std::vector<cplx<S>> even, odd;
    for (int m = 0; m < n; m += 2) {
        even.push_back(x[m]);
        odd.push_back(x[m + 1]);
    }
    const std::vector<cplx<S>> e = fft<S, T>(even, sign, table, folded),
                               o = fft<S, T>(odd, sign, table, folded);
    const std::vector<cplx<double>> tw = twiddles(n / 2, sign, table, folded);
    std::vector<cplx<S>> out(n);
    for (int k = 0; k < n / 2; ++k) {
        const double ore = o[k].re, oim = o[k].im;
        const T tr = tw[k].re * ore - tw[k].im * oim;
        const T ti = tw[k].re * oim + tw[k].im * ore;
        const double ere = e[k].re, eim = e[k].im;
        out[k].re = ere + tr;
        out[k].im = eim + ti;
        out[k + n / 2].re = ere - tr;
        out[k + n / 2].im = eim - ti;
    }
    return out;
}

template <class S, class T>
std::vector<float> transform_as(const std::vector<float>& v, int sign, bool table, int folded)
{
    std::vector<cplx<S>> x;
    for (size_t k = 0; k + 1 < v.size(); k += 2)
        x.push_back({v[k], v[k + 1]});
    std::vector<float> out;
    for (const cplx<S>& c : fft<S, T>(x, sign, table, folded)) {
        out.push_back(static_cast<float>(c.re));
        out.push_back(static_cast<float>(c.im));
    }
    return out;
}

// The transform of interleaved single-precision values, as floats again.
inline std::vector<float> transform(const std::vector<float>& v, int sign, const fftway& w)
{
    if (w.wide_store)
        return transform_as<double, double>(v, sign, w.table, w.folded);
    if (w.wide_temps)
        return transform_as<float, double>(v, sign, w.table, w.folded);
    return transform_as<float, float>(v, sign, w.table, w.folded);
}

// --- test data ---

// 2 nn values of mixed size (integers over 4^0 .. 4^7) from a 32-bit
// linear congruential generator started at `seed`.
inline std::vector<float> generated_block(std::uint32_t seed, int nn)
{
    std::vector<float> v;
    std::uint32_t s = seed;
    for (int i = 0; i < 2 * nn; ++i) {
        const int m = static_cast<int>(ts::lcg(s) >> 16) - 32768;
        const int e = static_cast<int>(ts::lcg(s) >> 29);
        v.push_back(static_cast<float>(m) / static_cast<float>(1 << (2 * e)));
    }
    return v;
}

} // namespace smodel

#endif
