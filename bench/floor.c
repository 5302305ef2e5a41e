/* The floor: the least any program printing the tools' output can cost.
 * It reads the same bytes the tool reads, in the same requests, and writes
 * the same standard output and files, precomputed (floor_text.h, made by
 * run.sh from the tools' own output), with no computation at all.
 * Usage: floor quenlor REC | floor tolvar A B | floor pairdump REC | floor realdump REC */
#include <stdio.h>
#include <string.h>

#include "floor_text.h"

static int put(FILE *f, const unsigned char *text, size_t len)
{
    return fwrite(text, 1, len, f) == len ? 0 : 1;
}

static int read_all(const char *path, size_t chunk, size_t total)
{
    static unsigned char buf[1 << 16];
    FILE *f = fopen(path, "rb");
    if (!f)
        return 1;
    size_t got = 0;
    while (got < total) {
        size_t n = fread(buf, 1, chunk, f);
        if (n == 0)
            break;
        got += n;
    }
    fclose(f);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 1;
    const char *tool = argv[1];
    if (strcmp(tool, "quenlor") == 0) {
        if (read_all(argv[2], 2048, 204800))
            return 1;
        FILE *peak = fopen("t.r1", "w");
        if (!peak || put(peak, quenlor_peak, quenlor_peak_len) || fclose(peak))
            return 1;
        return put(stdout, quenlor_out, quenlor_out_len);
    }
    if (strcmp(tool, "tolvar") == 0 && argc == 4) {
        if (read_all(argv[2], 4096, 4096) || read_all(argv[3], 4096, 4096))
            return 1;
        return put(stdout, tolvar_out, tolvar_out_len);
    }
    if (strcmp(tool, "pairdump") == 0) {
        if (read_all(argv[2], 1024, 1024))
            return 1;
        return put(stdout, pairdump_out, pairdump_out_len);
    }
    if (strcmp(tool, "realdump") == 0) {
        if (read_all(argv[2], 18048, 18048))
            return 1;
        return put(stdout, realdump_out, realdump_out_len);
    }
    return 1;
}
