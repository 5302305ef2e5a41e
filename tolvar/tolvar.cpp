// tolvar's routines: the two-column reader, the mean and the correlation
// coefficient, and the whole run (tolvar_main, which main.cpp calls).
#include "tolvar.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "fixed6.h"
#include "progrun.h"

namespace {

// Next character of a text stream, with carriage returns dropped. The
// stream belongs to this thread alone, so it is read without locking.
int next(FILE* f)
{
    int c;
    do
        c = getc_unlocked(f);
    while (c == '\r');
    return c;
}

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

} // namespace

namespace {

// Exponent counts stop growing here; a number would need more than 10^15
// digits to reach it, and a decimal exponent of 99999 already gives an
// infinity or zero.
constexpr long long kCountLimit = 1000000000000000LL;
constexpr long long kExpLimit = 99999;

// Takes the digit character c into s: the first kKeptDigits significant
// digits are kept, the rest only tell whether one of them was non-zero.
void keep(decimal& s, int c)
{
    if (s.ndigits < kKeptDigits)
        s.digits[s.ndigits++] = static_cast<char>(c);
    else if (c != '0')
        s.sticky = true;
}

// Scans what follows an exponent mark: an optional sign and at least one
// digit. Leaves in c the character after it; false if there is no digit.
bool scan_exponent(FILE* f, int& c, long long& exp10)
{
    c = next(f);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = next(f);
    }
    int digits = 0;
    for (; is_digit(c); c = next(f), ++digits)
        if (exp10 < kCountLimit)
            exp10 = exp10 * 10 + (c - '0');
    if (negative)
        exp10 = -exp10;
    return digits > 0;
}

} // namespace

bool scan_number(FILE* f, decimal& s)
{
    int c = next(f);
    while (is_space(c))
        c = next(f);
    s.negative = false;
    if (c == '+' || c == '-') {
        s.negative = c == '-';
        c = next(f);
    }
    s.ndigits = 0;
    s.sticky = false;
    // Digits from the first non-zero one to the point, less the zeros
    // between the point and the first non-zero digit.
    long long point = 0;
    int digits = 0;
    for (; is_digit(c); c = next(f), digits = 1) {
        if (s.ndigits == 0 && c == '0')
            continue;  // a leading zero
        keep(s, c);
        if (point < kCountLimit)
            ++point;
    }
    if (c == '.') {
        for (c = next(f); is_digit(c); c = next(f), digits = 1) {
            if (s.ndigits == 0 && c == '0') {
                if (point > -kCountLimit)
                    --point;
                continue;
            }
            keep(s, c);
        }
    }
    if (digits == 0)
        return false;
    long long exp10 = 0;
    if ((c == 'e' || c == 'E') && !scan_exponent(f, c, exp10))
        return false;
    if (c != EOF)
        std::ungetc(c, f);
    s.exp10 = point + exp10;
    return true;
}

double to_double(const decimal& s)
{
    // "-0.<digits><sticky>e<exponent>" and a NUL: at most 3 + 801 + 7 + 1
    // characters.
    char text[kKeptDigits + 16];
    char* p = text;
    if (s.negative)
        *p++ = '-';
    *p++ = '0';
    if (s.ndigits > 0) {
        *p++ = '.';
        std::memcpy(p, s.digits, static_cast<size_t>(s.ndigits));
        p += s.ndigits;
        if (s.sticky)
            *p++ = '1';
        const long long e = s.exp10 > kExpLimit ? kExpLimit : s.exp10 < -kExpLimit ? -kExpLimit : s.exp10;
        *p++ = 'e';
        p = std::to_chars(p, text + sizeof text, e).ptr;
    }
    double d = 0.0;
    const std::from_chars_result r = std::from_chars(text, p, d);
    // from_chars leaves d unset when the result overflows or underflows,
    // where strtod gives the infinity, zero or subnormal.
    if (r.ec != std::errc() || r.ptr != p) {
        *p = '\0';
        d = std::strtod(text, nullptr);
    }
    return d;
}

bool read_number(FILE* f, float& value)
{
    decimal s;
    if (!scan_number(f, s))
        return false;
    value = static_cast<float>(to_double(s));
    return true;
}

bool read_pair(FILE* f, float& first, float& second)
{
    return read_number(f, first) && read_number(f, second);
}

float getavg(const float* values, int n)
{
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += values[k];
    return sum / static_cast<float>(n);
}

float docorr(const float* x, float xmean, const float* y, float ymean, int n)
{
    float sxy = 0.0f;
    float sxx = 0.0f;
    float syy = 0.0f;
    for (int k = 0; k < n; ++k) {
        const double dx = static_cast<double>(x[k]) - static_cast<double>(xmean);
        const double dy = static_cast<double>(y[k]) - static_cast<double>(ymean);
        sxy = static_cast<float>(sxy + dx * dy);
        sxx = static_cast<float>(sxx + dx * dx);
        syy = static_cast<float>(syy + dy * dy);
    }
    const double den = std::sqrt(static_cast<double>(sxx)) * std::sqrt(static_cast<double>(syy));
    return static_cast<float>(static_cast<double>(sxy) / den);
}

namespace {

FILE* open_input(const char* path, FILE* err)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        std::fprintf(err, "error: cannot open input file %s\n", path);
    return f;
}

bool read_failed(FILE* f, const char* path, FILE* err)
{
    if (!std::ferror(f))
        return false;
    std::fprintf(err, "error: cannot read input file %s\n", path);
    return true;
}

} // namespace

int tolvar_run(FILE* a, const char* name_a, FILE* b, const char* name_b, FILE* out, FILE* err)
{
    float x[kMaxPairs];
    float y[kMaxPairs];
    float first;
    float second;
    int na = 0;
    while (na < kMaxPairs && read_pair(a, first, second))
        x[na++] = second;
    if (na == kMaxPairs && read_pair(a, first, second)) {
        std::fprintf(err, "too many data points\n");
        return 1;
    }
    if (read_failed(a, name_a, err))
        return 1;

    // The second file is read only as far as the first one goes.
    int nb = 0;
    while (nb < na && read_pair(b, first, second))
        y[nb++] = second;
    if (read_failed(b, name_b, err))
        return 1;

    const int n = na < nb ? na : nb;
    const float xmean = getavg(x, n);
    const float ymean = getavg(y, n);
    const float r = docorr(x, xmean, y, ymean, n);
    {
        fixed6::writer<fixed6::kMaxLen + 8> w(out);
        w.lit("r ");
        w.f6(static_cast<double>(r));
        w.ch('\n');
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "error: cannot write standard output\n");
        return 1;
    }
    return 0;
}

int tolvar_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (argc != 3) {
        std::fprintf(err, "usage: %s file1 file2\n", progname(argc, argv, "tolvar"));
        return 1;
    }
    // Both files are opened before either is read.
    runhold f;
    FILE* const a = f.file(open_input(argv[1], err));
    if (!a)
        return 1;
    FILE* const b = f.file(open_input(argv[2], err));
    if (!b)
        return 1;
    return tolvar_run(a, argv[1], b, argv[2], out, err);
}
