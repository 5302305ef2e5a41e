// tolvar: Pearson's r between the second columns of two two-column text files.
#ifndef QUENLOR_TOLVAR_H
#define QUENLOR_TOLVAR_H

#include <cstdio>

// Pairs kept from the first file at most.
constexpr int kMaxPairs = 500;

// Reads one number: white space, an optional sign, digits with an optional
// point (at least one digit), an optional exponent with at least one digit.
// The character that ends it is left in the stream; carriage returns are
// dropped. Text that is not such a number gives false. The value is
// converted to double, then rounded to single precision.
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
