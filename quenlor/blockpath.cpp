// The per-block arithmetic around the transform: the size checks of DC
// removal, and the one place where a schedule of DC removal, power and peak
// search is chosen (blockpath_impl.h).
#include <cstdio>

#include "blockpath_impl.h"
#include "quenlor.h"


namespace {

// The fastest schedule last: a processor that lacks what it needs runs the
// one before it.
const blockpath_schedule kSchedules[] = {
    {"plain", subdc_plain, subdc_many_plain, means_many_plain, subtract_plain, power_plain, peak_plain,
     cpu_needs::nothing},
#ifdef QUENLOR_SIMD_SSE2
    {"sse2", subdc_sse2, subdc_many_sse2, means_many_sse2, subtract_sse2, power_sse2, peak_sse2,
     cpu_needs::nothing},
#endif
#ifdef QUENLOR_SIMD_AVX
    // AVX schedules exist for power and many-block DC removal; one
    // block's DC removal and the peak search stay SSE2's.
    {"avx", subdc_sse2, subdc_many_avx, means_many_avx, subtract_avx, power_avx, peak_sse2, cpu_needs::avx},
#endif
};

// How many of kSchedules this processor runs, found on first use (a
// function-local static: safe from several threads at once).
int usable()
{
    static const int n = usable_schedules(kSchedules);
    return n;
}

// The schedule that the public routines run.
const blockpath_schedule& fastest()
{
    return kSchedules[usable() - 1];
}

} // namespace

const blockpath_schedule* blockpath_schedules(int& count)
{
    count = usable();
    return kSchedules;
}

int subdc(float* values, int count, FILE* err)
{
    if (count <= 0) {
        std::fprintf(err, "error: array size too small in subdc (%ld)\n", static_cast<long>(count));
        return 1;
    }
    fastest().subdc(values, count);
    return 0;
}

int subdc_many(float* const* blocks, int count, int n, FILE* err)
{
    if (n <= 0) {
        std::fprintf(err, "error: array size too small in subdc (%ld)\n", static_cast<long>(n));
        return 1;
    }
    if (count <= 0)
        return 0;
    fastest().subdc_many(blocks, count, n);
    return 0;
}

int do_power(const float* data, int count, float* power)
{
    fastest().power(data, count, power);
    return 0;
}

int peak_bin(const float* power, int count)
{
    return fastest().peak(power, count);
}

void dc_means(const float* const* blocks, int nblocks, int count, float* mean)
{
    fastest().means_many(blocks, nblocks, count, mean);
}

void dc_subtract(float* values, int count, float meanre, float meanim)
{
    fastest().subtract(values, count, meanre, meanim);
}
