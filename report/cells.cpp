// quenlor-report-matrix: r.csv's cells (cells.h).
#include "cells.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qr {

namespace {

// An empty run fails, so classify turns down ".5" and "5." for want of a digit on one side of the
// dot.
bool digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

constexpr double kValueMax = 1e39;

}  // namespace

Cell classify(std::string_view t)
{
    // the common form first: 0.DDDDDD or -0.DDDDDD, not -0.000000
    const size_t n = t.size();
    if ((n == 8 || (n == 9 && t[0] == '-')) && t[n - 8] == '0' && t[n - 7] == '.') {
        int m = 0;
        bool ok = true;
        for (size_t k = n - 6; k < n; ++k) {
            // A character below '0' wraps to a huge unsigned value, so the one test d < 10 turns
            // down both sides of the digit range.
            const unsigned d = static_cast<unsigned>(t[k] - '0');
            ok = ok && d < 10;
            m = m * 10 + static_cast<int>(d);
        }
        // "-0.000000" is left to the later test, as m = 0 would lose its sign. "-0.250000" gives m
        // = -250000 and code 750005.
        if (ok && (n == 8 || m != 0)) {
            m = n == 9 ? -m : m;
            // m / 10^6 is the double nearest the text, as reading it gives
            return {static_cast<uint32_t>(kBase + kMillion + m), m / 1e6, false};
        }
    }
    if (t.empty())
        return {kEmpty, NAN, false};
    if (t == "NaN")
        return {kNan, NAN, false};
    if (t == "inf")
        return {kInf, NAN, false};
    if (t == "-inf")
        return {kNinf, NAN, false};
    const bool neg = t[0] == '-';
    const std::string_view body = neg ? t.substr(1) : t;
    const size_t dot = body.find('.');
    if (dot == std::string_view::npos || !digits(body.substr(0, dot)) || !digits(body.substr(dot + 1)))
        return {kEmpty, NAN, false};
    if (t == "-0.000000")
        return {kNzero, -0.0, false};
    const std::string_view whole = body.substr(0, dot), frac = body.substr(dot + 1);
    if (frac.size() == 6 && (whole == "0" || whole == "1")) {
        int m = (whole[0] - '0') * kMillion;
        for (int k = 0, scale = 100000; k < 6; ++k, scale /= 10)
            m += (frac[k] - '0') * scale;
        // "1.000000" still gets a code; "1.000001" falls through and is kept as text.
        if (m <= kMillion) {
            m = neg ? -m : m;
            return {static_cast<uint32_t>(kBase + kMillion + m), m / 1e6, false};
        }
    }
    const double v = std::strtod(std::string(t).c_str(), nullptr);
    // A number too large is still kept as text, but its value is NaN, so it has no part in the
    // distances.
    return {kEmpty, std::fabs(v) < kValueMax ? v : NAN, true};
}

double value_of(uint32_t code)
{
    if (code < kBase)
        return code == kNzero ? -0.0 : NAN;
    // The subtraction wraps in unsigned arithmetic and the cast brings the sign back: 750005 gives
    // -250000, hence -0.25.
    return static_cast<int>(code - kBase - kMillion) / 1e6;
}

std::string code_text(uint32_t code)
{
    static const char* const special[] = {"", "NaN", "inf", "-inf", "-0.000000"};
    if (code < kBase)
        return special[code];
    // The sign is printed apart from the magnitude, because -250000 / kMillion is 0 and would drop
    // it.
    const int m = static_cast<int>(code - kBase - kMillion), u = m < 0 ? -m : m;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%d.%06d", m < 0 ? "-" : "", u / kMillion, u % kMillion);
    return buf;
}

double pair_distance(double a, double b)
{
    // Only NaN differs from itself, so a == a asks whether a is a number. Values 0.5 and 0.7 give
    // 0.4.
    if (a == a)
        return b == b ? 1.0 - (a + b) * 0.5 : 1.0 - a;
    return b == b ? 1.0 - b : 1.0;
}

void put_codes(std::string& out, const uint32_t* codes, size_t n)
{
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t k = 0; k < n; ++k) {
        // Three bytes fill four characters exactly, so no padding is needed and each code can be
        // found at 4 * k. Code 750005 is bytes B5 71 0B, written "tXEL".
        const uint32_t c = codes[k];
        out += b64[(c >> 2) & 63];
        out += b64[((c & 3) << 4) | ((c >> 12) & 15)];
        out += b64[((c >> 8) & 15) << 2 | ((c >> 22) & 3)];
        out += b64[(c >> 16) & 63];
    }
}

}  // namespace qr
