#pragma once

#include <cstdint>
#include <cstring>

/** A float's or a double's bits and back, for checks that compare results bit for bit (a zero's
    sign and a NaN's payload included). Free of JUCE. */
namespace flintwick::test
{
/** The same bytes read as another type of the same size. */
template <typename To, typename From>
To bitCast (From x) noexcept
{
    static_assert (sizeof (To) == sizeof (From), "the same bytes");
    To y;
    std::memcpy (&y, &x, sizeof y);
    return y;
}

inline uint32_t bitsOf (float x) { return bitCast<uint32_t> (x); }
inline uint64_t bitsOf (double x) { return bitCast<uint64_t> (x); }
inline float floatFromBits (uint32_t bits) { return bitCast<float> (bits); }
inline double doubleFromBits (uint64_t bits) { return bitCast<double> (bits); }
} // namespace flintwick::test
