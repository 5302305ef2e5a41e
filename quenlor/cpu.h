// What the processor and the operating system let the SIMD schedules use:
// the checks behind the transform's table of schedules (four1.cpp) and the
// per-block path's (blockpath.cpp). cpu.cpp is built on x86-64 with
// QUENLOR_SIMD=avx only (QUENLOR_SIMD_AVX).
#ifndef QUENLOR_CPU_H
#define QUENLOR_CPU_H

// True when the processor has AVX and the operating system keeps its
// registers.
bool avx_usable();

// True when the processor has AVX-512 Foundation and the operating system
// keeps its registers.
bool avx512_usable();

#endif
