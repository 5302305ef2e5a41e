// The removal of the means of several blocks at once: the size check, and
// the choice of the fastest schedule this build carries and the processor
// runs (blockpath_impl.h).
#include <cstdio>

#include "blockpath_impl.h"
#include "four1_impl.h"
#include "quenlor.h"

namespace {

using many_schedule = void (*)(float* const*, int, int);

many_schedule pick()
{
#if defined(QUENLOR_FFT_AVX)
    return avx_usable() ? subdc_many_avx : subdc_many_sse2;
#elif defined(QUENLOR_FFT_SSE2)
    return subdc_many_sse2;
#else
    return subdc_many_plain;
#endif
}

} // namespace

int subdc_many(float* const* blocks, int count, int n, FILE* err)
{
    if (n <= 0) {
        std::fprintf(err, "error: array size too small in subdc (%ld)\n", static_cast<long>(n));
        return 1;
    }
    if (count <= 0)
        return 0;
    static const many_schedule run = pick();
    run(blocks, count, n);
    return 0;
}
