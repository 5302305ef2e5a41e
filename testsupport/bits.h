// The bit patterns of floats and doubles and the values of bit patterns,
// copied as memcpy copies them (no aliasing through pointers); equality of
// bits; and the special floats that every schedule must treat alike.
#ifndef QUENLOR_TESTSUPPORT_BITS_H
#define QUENLOR_TESTSUPPORT_BITS_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

// Floats that schedules of the arithmetic must treat alike: zeros of both
// signs, both infinities, NaNs of both signs with and without a payload
// (one signalling), the smallest subnormal and the largest subnormal's
// negative, in this order; tests add their own after them.
inline std::vector<float> special_floats()
{
    return {0.0f,
            -0.0f,
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            float_from_bits(0x7fc00000u),
            float_from_bits(0xffc00000u),
            float_from_bits(0x7fc12345u),
            float_from_bits(0xffa00001u),
            float_from_bits(0x00000001u),
            float_from_bits(0x807fffffu)};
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
