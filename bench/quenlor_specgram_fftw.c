/* A spectrogram of a whole recording with FFTW's single-precision transform,
 * as a speed anchor for quenlor's block step: blocks of 256 complex samples,
 * 64 blocks a plan execution (fftwf_plan_many_dft, FFTW_BACKWARD: the
 * positive exponent), the means removed per block with single-precision
 * sums, powers in double rounded to single, summed per row in double.
 * Rows: ceil(blocks / 1000) blocks each; each row's means (sum / blocks,
 * rounded to single) are written to standard output as 256 raw float32
 * values in bin order. Its last digits may differ from quenlor's. The plan
 * is FFTW_ESTIMATE's unless built with -DPLAN=FFTW_MEASURE (which spends
 * about 60 ms finding one). With --plan it prints the plan it makes (the
 * codelets FFTW runs, whose names end in the instruction set they use) and
 * reads nothing.
 * Usage: quenlor_specgram_fftw RECORDING > MATRIX
 *        quenlor_specgram_fftw --plan */
#include <fftw3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifndef PLAN
#define PLAN FFTW_ESTIMATE
#endif

enum { kN = 256, kGroup = 64, kRows = 1000 };

static int fail(const char *what)
{
    fprintf(stderr, "quenlor_specgram_fftw: %s\n", what);
    return 1;
}

/* Writes the means of the row's `blocks` blocks and clears its sums. */
static int flush_row(double *sum, long blocks, FILE *out)
{
    float mean[kN];
    for (int k = 0; k < kN; ++k) {
        mean[k] = (float)(sum[k] / (double)blocks);
        sum[k] = 0.0;
    }
    return fwrite(mean, sizeof mean, 1, out) == 1 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return fail("usage: quenlor_specgram_fftw RECORDING | --plan");
    if (strcmp(argv[1], "--plan") == 0) {
        fftwf_complex *x = fftwf_malloc(sizeof(fftwf_complex) * kN * kGroup);
        if (!x)
            return fail("out of memory");
        const int n[1] = {kN};
        fftwf_plan plan = fftwf_plan_many_dft(1, n, kGroup, x, NULL, 1, kN, x, NULL, 1, kN, FFTW_BACKWARD, PLAN);
        if (!plan)
            return fail("no plan");
        fftwf_print_plan(plan);
        printf("\n");
        fftwf_destroy_plan(plan);
        fftwf_free(x);
        return fflush(stdout) == 0 ? 0 : fail("write error");
    }
    FILE *in = fopen(argv[1], "rb");
    if (!in)
        return fail("cannot open the recording");
    struct stat st;
    if (fstat(fileno(in), &st) != 0)
        return fail("cannot read the recording's length");
    const long blocks = (long)((st.st_size / 8 + kN - 1) / kN);
    const long per_row = blocks / kRows + (blocks % kRows != 0);

    fftwf_complex *x = fftwf_malloc(sizeof(fftwf_complex) * kN * kGroup);
    if (!x)
        return fail("out of memory");
    const int n[1] = {kN};
    fftwf_plan plan = fftwf_plan_many_dft(1, n, kGroup, x, NULL, 1, kN, x, NULL, 1, kN,
                                          FFTW_BACKWARD, PLAN);
    if (!plan)
        return fail("no plan");

    double sum[kN] = {0};
    long inrow = 0;
    for (;;) {
        const size_t got = fread(x, sizeof(float), 2 * kN * kGroup, in);
        const int samples = (int)(got / 2);
        if (samples == 0)
            break;
        const int nblocks = (samples + kN - 1) / kN;
        memset((float *)x + 2 * (size_t)samples, 0, sizeof(fftwf_complex) * ((size_t)kN * kGroup - samples));
        for (int b = 0; b < nblocks; ++b) {
            fftwf_complex *v = x + (size_t)b * kN;
            float sr = 0.0f, si = 0.0f;
            for (int k = 0; k < kN; ++k) {
                sr += v[k][0];
                si += v[k][1];
            }
            sr /= (float)kN;
            si /= (float)kN;
            for (int k = 0; k < kN; ++k) {
                v[k][0] -= sr;
                v[k][1] -= si;
            }
        }
        fftwf_execute(plan);
        for (int b = 0; b < nblocks; ++b) {
            const fftwf_complex *v = x + (size_t)b * kN;
            for (int k = 0; k < kN; ++k) {
                const double re = v[k][0], im = v[k][1];
                sum[k] += (double)(float)(re * re + im * im);
            }
            if (++inrow == per_row) {
                if (flush_row(sum, inrow, stdout))
                    return fail("write error");
                inrow = 0;
            }
        }
        if (got < 2 * (size_t)kN * kGroup)
            break;
    }
    if (ferror(in))
        return fail("read error");
    if (inrow > 0 && flush_row(sum, inrow, stdout))
        return fail("write error");
    fftwf_destroy_plan(plan);
    fftwf_free(x);
    return fflush(stdout) == 0 ? 0 : fail("write error");
}
