// do_fft and do_fft_many: zeros up to the transform length, then four1 for
// one block or four1_many for a group.
#include "quenlor.h"

int do_fft(float* data, int n, int ntotal, int p2, FILE* err)
{
    (void)p2;
    for (int k = n; k < ntotal; ++k) {
        data[2 * k] = 0.0f;
        data[2 * k + 1] = 0.0f;
    }
    return four1(data, ntotal, +1, err);
}

int do_fft_many(float* const* blocks, int count, int n, int ntotal, FILE* err)
{
    for (int b = 0; b < count; ++b)
        for (int k = n; k < ntotal; ++k) {
            blocks[b][2 * k] = 0.0f;
            blocks[b][2 * k + 1] = 0.0f;
        }
    return four1_many(blocks, count, ntotal, +1, err);
}
