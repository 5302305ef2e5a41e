// add_first(a, b): a + b with a as the first operand, for the SIMD types of
// the instruction sets the including file is compiled with. Where both
// operands are NaN, an x86-64 processor returns the first one; a compiler may
// swap the operands of a sum written with an intrinsic, and then two builds of
// the same arithmetic would carry different NaNs. These fix the order, so
// that every schedule passes on the NaN of the plain form's written order
// (sum + value, a[0] + tr, ur*im + ui*re, re*re + im*im).
//
// Everything here has internal linkage: each file compiles it with its own
// instruction set, and one file's copy must never stand in for another's.
#ifndef QUENLOR_SIMD_ADD_H
#define QUENLOR_SIMD_ADD_H

#include <immintrin.h>

namespace {

#ifdef __AVX__
inline __m128 add_first(__m128 a, __m128 b)
{
    __m128 r;
    __asm__("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
    return r;
}

inline __m128d add_first(__m128d a, __m128d b)
{
    __m128d r;
    __asm__("vaddpd %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
    return r;
}

inline __m256 add_first(__m256 a, __m256 b)
{
    __m256 r;
    __asm__("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
    return r;
}

inline __m256d add_first(__m256d a, __m256d b)
{
    __m256d r;
    __asm__("vaddpd %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
    return r;
}
#else
inline __m128 add_first(__m128 a, __m128 b)
{
    __asm__("addps %1, %0" : "+x"(a) : "x"(b));
    return a;
}

inline __m128d add_first(__m128d a, __m128d b)
{
    __asm__("addpd %1, %0" : "+x"(a) : "x"(b));
    return a;
}
#endif

#ifdef __AVX512F__
inline __m512 add_first(__m512 a, __m512 b)
{
    __m512 r;
    __asm__("vaddps %2, %1, %0" : "=v"(r) : "v"(a), "vm"(b));
    return r;
}

inline __m512d add_first(__m512d a, __m512d b)
{
    __m512d r;
    __asm__("vaddpd %2, %1, %0" : "=v"(r) : "v"(a), "vm"(b));
    return r;
}
#endif

} // namespace

#endif
