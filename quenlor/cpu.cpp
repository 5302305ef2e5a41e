// cpu_runs (cpu.h): whether this processor runs what a SIMD schedule needs.
// With QUENLOR_SIMD=avx it asks cpuid, one or two instructions a check (the
// C runtime's full probe of every feature costs a guest machine more than a
// whole transform); the other builds' schedules need nothing.
#include "cpu.h"

#ifdef QUENLOR_SIMD_AVX
#include <cpuid.h>

namespace {

// AVX is usable when the processor has it and the operating system saves
// the YMM registers (XCR0 bits 1 and 2).
bool avx_usable()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX))
        return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
}

// AVX-512 Foundation, with the opmask and all 512-bit registers saved by
// the operating system (XCR0 bits 5 to 7, besides AVX's).
bool avx512_usable()
{
    if (!avx_usable())
        return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX512F))
        return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0xe6u) == 0xe6u;
}

} // namespace
#endif

bool cpu_runs(cpu_needs needs)
{
#ifdef QUENLOR_SIMD_AVX
    if (needs == cpu_needs::avx)
        return avx_usable();
    if (needs == cpu_needs::avx512)
        return avx512_usable();
#endif
    return needs == cpu_needs::nothing;
}
