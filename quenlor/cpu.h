// What the processor and the operating system let the SIMD schedules use,
// and how many of a table of schedules (plainest first) this processor
// runs: the checks behind the transform's table (four1.cpp) and the
// per-block path's (blockpath.cpp). The checks themselves (cpu.cpp) exist
// on x86-64 with QUENLOR_SIMD=avx (QUENLOR_SIMD_AVX); other builds need
// nothing their processors lack.
#ifndef QUENLOR_CPU_H
#define QUENLOR_CPU_H

#include <cstddef>

// What a schedule needs beyond what every processor of the build has.
enum class cpu_needs { nothing, avx, avx512 };

// True when this processor runs what `needs` names (cpu.cpp).
bool cpu_runs(cpu_needs needs);

// How many of a table's schedules, listed plainest first, this processor
// runs: every one before the first whose needs it lacks.
template <class Schedule, std::size_t N>
int usable_schedules(const Schedule (&table)[N])
{
    int n = 0;
    while (n < static_cast<int>(N) && cpu_runs(table[n].needs))
        ++n;
    return n;
}

#endif
