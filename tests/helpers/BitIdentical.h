#pragma once

#include <cstddef>
#include <cstring>

namespace flintwick::test
{
/** True when both buffers have the same shape and the same bits in every sample (NaNs too).
    For any buffer of channels that reads as JUCE's does: the tests' JUCE buffers and the
    engine tests' own, which need no JUCE. */
template <typename Buffer>
bool bitIdentical (const Buffer& a, const Buffer& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (std::size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace flintwick::test
