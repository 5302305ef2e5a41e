/* Writes BYTES bytes of Gaussian noise, float32 values of mean 0 and
 * variance 1 (Box-Muller on a 64-bit xorshift generator with a fixed seed,
 * so every run writes the same file), to standard output.
 * Usage: gaussnoise BYTES > RECORDING   (BYTES a multiple of 8) */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint64_t state = 0x9e3779b97f4a7c15u;

/* A uniform value in (0, 1). */
static double uniform(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return ((double)(state >> 11) + 0.5) * 0x1p-53;
}

int main(int argc, char **argv)
{
    char *end = NULL;
    const long long bytes = argc == 2 ? strtoll(argv[1], &end, 10) : -1;
    if (argc != 2 || *end != '\0' || bytes < 0 || bytes % 8 != 0) {
        fprintf(stderr, "usage: gaussnoise BYTES (a multiple of 8)\n");
        return 1;
    }
    static float buf[1 << 16];
    for (long long left = bytes / 4; left > 0;) {
        const int n = left < (1 << 16) ? (int)left : 1 << 16;
        for (int i = 0; i < n; i += 2) {
            const double r = sqrt(-2.0 * log(uniform()));
            const double a = 6.283185307179586 * uniform();
            buf[i] = (float)(r * cos(a));
            buf[i + 1] = (float)(r * sin(a));
        }
        if (fwrite(buf, sizeof(float), (size_t)n, stdout) != (size_t)n) {
            fprintf(stderr, "gaussnoise: write error\n");
            return 1;
        }
        left -= n;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
