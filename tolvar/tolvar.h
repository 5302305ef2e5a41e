// tolvar: Pearson's r between the second columns of two two-column text files.
#ifndef QUENLOR_TOLVAR_H
#define QUENLOR_TOLVAR_H

#include <cstdio>

// Pairs kept from the first file at most.
constexpr int kMaxPairs = 500;

// Significant digits of a number kept for its conversion. A point halfway
// between two doubles has at most 768 significant digits (the one between
// the largest subnormal and 2^-1022 has that many), so any decimal lies in
// the same rounding interval of the doubles as its first 800 significant
// digits followed by one non-zero digit when a dropped digit is non-zero:
// the double is that of the whole text, while memory stays bounded
// whatever its length.
constexpr int kKeptDigits = 800;

// A number as scanned: (negative ? -1 : 1) * 0.d1 d2 ... dn * 10^exp10, d1
// the first non-zero digit of the text (n = 0 for a zero), with a digit 1
// appended after dn when sticky says that a dropped digit was non-zero.
// digits holds the characters '0' to '9'; |exp10| < 2 * 10^15.
struct decimal {
    bool negative;
    bool sticky;
    int ndigits;
    long long exp10;
    char digits[kKeptDigits];
};

// Scans one number: white space, an optional sign, digits with an optional
// point (at least one digit), an optional exponent with at least one digit.
// The character that ends it is left in the stream; carriage returns are
// dropped. Text that is not such a number gives false.
bool scan_number(FILE* f, decimal& s);

// The double nearest the scanned number, ties to even; an infinity beyond
// the largest double.
double to_double(const decimal& s);

// Reads one number as scan_number does; its value is converted to double
// (to_double), then rounded to single precision. False if there is none.
bool read_number(FILE* f, float& value);

// Reads two numbers; false unless both are there.
bool read_pair(FILE* f, float& first, float& second);

// Single-precision mean of values[0..n-1], summed in index order; 0/0 (NaN)
// for n = 0.
float getavg(const float* values, int n);

// Correlation coefficient of x[0..n-1] and y[0..n-1] given their means:
// single-precision running sums of double-precision products.
float docorr(const float* x, float xmean, const float* y, float ymean, int n);

// Reads both series from the open streams a and b (named name_a and name_b
// in messages), prints "r %f" to out; returns the exit status.
int tolvar_run(FILE* a, const char* name_a, FILE* b, const char* name_b, FILE* out, FILE* err);

// The whole program: argv as given to main; returns the exit status.
int tolvar_main(int argc, char** argv, FILE* out, FILE* err);

#endif
