/* The same analysis as quenlor with FFTW's single-precision transform
 * (FFTW_BACKWARD is the positive exponent), to place the transform's share of
 * a run. Timing peer only: its last digits may differ from quenlor's.
 * Usage: quenlor_fftw -f REC */
#include <fftw3.h>
#include <stdio.h>

/* Handles at most 100 blocks, each reduced to the frequency of its strongest bin, one line per
   block in t.r1. */
int main(int argc, char **argv)
{
    if (argc != 3)
        return 1;
    const char *name = argv[2];
    printf("file name is %s\nname is %s\nmode is rb\n", name, name);
    FILE *in = fopen(name, "rb");
    if (!in)
        return 1;
    printf("name is t.r1\nmode is w\n");
    FILE *peak = fopen("t.r1", "w");
    if (!peak)
        return 1;
    printf("# power of two for 256 is 8\n# ntotal is 256\n");
    fftwf_complex *x = fftwf_malloc(sizeof(fftwf_complex) * 256);
    fftwf_complex *y = fftwf_malloc(sizeof(fftwf_complex) * 256);
    /* Planned once for these two arrays, so each block must be loaded into x and its result read
       from y. */
    fftwf_plan plan = fftwf_plan_dft_1d(256, x, y, FFTW_BACKWARD, FFTW_ESTIMATE);
    const float dt = 3.125e-05f;
    /* 1 / (256 * 3.125e-05) gives a bin spacing of 125. */
    const float df = (float)(1.0 / (256.0 * (double)dt));
    float power[256];
    for (int i = 0; i < 100; ++i) {
        /* A short final block ends the loop and gets no line. */
        if (fread(x, sizeof(fftwf_complex), 256, in) != 256)
            break;
        float sr = 0, si = 0;
        for (int k = 0; k < 256; ++k)
            sr += x[k][0], si += x[k][1];
        sr /= 256.0f, si /= 256.0f;
        for (int k = 0; k < 256; ++k)
            x[k][0] -= sr, x[k][1] -= si;
        fftwf_execute(plan);
        for (int k = 0; k < 256; ++k)
            power[k] = (float)((double)y[k][0] * y[k][0] + (double)y[k][1] * y[k][1]);
        if (i == 1) {
            printf("i is 1\n# Power Spectrum\n");
            for (int k = 0; k < 256; ++k) {
                /* Bins from 128 up stand for negative frequencies: 128 prints as -16000, 255 as
                   -125. */
                if (k == 128)
                    printf("#\n");
                printf("%f %f\n", (double)(k < 128 ? k : k - 256) * df, (double)power[k]);
            }
        }
        printf("# Power Spectrum\n");
        /* With the strict comparison the lowest bin wins a tie, and an all-zero block reports 0. */
        float best = 0, f = 0;
        for (int k = 0; k < 256; ++k)
            if (power[k] > best)
                best = power[k], f = (float)((double)(k < 128 ? k : k - 256) * df);
        fprintf(peak, "%f %f\n", (double)(float)(256.0 * i * (double)dt), (double)f);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(x);
    fftwf_free(y);
    fclose(in);
    /* Closing flushes buffered lines, so a failure here becomes exit status 1. */
    return fclose(peak) != 0;
}
