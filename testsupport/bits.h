// The bit patterns of floats and doubles and the values of bit patterns,
// copied as memcpy copies them (no aliasing through pointers).
#ifndef QUENLOR_TESTSUPPORT_BITS_H
#define QUENLOR_TESTSUPPORT_BITS_H

#include <cstdint>
#include <cstring>

namespace ts {

inline std::uint32_t bits_of(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline std::uint64_t bits_of(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline float float_from_bits(std::uint32_t u)
{
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

inline double double_from_bits(std::uint64_t u)
{
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// True when a and b have the same bits (tells -0 from 0, NaNs apart).
inline bool same_bits(float a, float b)
{
    return bits_of(a) == bits_of(b);
}

inline bool same_bits(double a, double b)
{
    return bits_of(a) == bits_of(b);
}

} // namespace ts

#endif
