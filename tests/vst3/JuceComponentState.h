#pragma once

#include "ComponentState.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

/** The JUCE VST3's component state, made and read with its wrapper's own code around the
    processor, for the checks and the fuzzer that hold the JUCE-free state to it. */
namespace flintwick::test
{
using flintwick::presets::Bytes;

/** The Linux VST3's component around a processor: the bypass parameter its JUCE wrapper owns
    (the processor has none), and the component state written and read with the wrapper's own
    code for it (getStateInformation and setStateInformation of its component class). */
struct JuceComponent
{
    FlintwickAudioProcessor processor;
    juce::AudioParameterBool bypass { juce::ParameterID { "byps", 1 }, "Bypass", false };

    bool isBypassed() const { return static_cast<const juce::AudioProcessorParameter&> (bypass).getValue() >= 0.5f; }

    Bytes getState()
    {
        juce::MemoryBlock destData;
        processor.getStateInformation (destData);

        juce::MemoryOutputStream extraData;
        extraData.writeInt64 (0);
        juce::ValueTree privateData ("JUCEPrivateData");
        privateData.setProperty ("Bypass", juce::var (isBypassed()), nullptr);
        privateData.writeToStream (extraData);
        const auto privateDataSize = (juce::int64) (extraData.getDataSize() - sizeof (juce::int64));
        extraData.writeInt64 (privateDataSize);
        extraData << "JUCEPrivateData";
        destData.append (extraData.getData(), extraData.getDataSize());

        const auto* bytes = static_cast<const std::uint8_t*> (destData.getData());
        return { bytes, bytes + destData.getSize() };
    }

    /** Loads a component state as the wrapper's setStateInformation does: the private data
        taken off the end, the bypass set from it, the rest handed to the processor. Returns
        false, loading nothing, where the wrapper would read outside the data. */
    bool setState (const Bytes& bytes)
    {
        const auto* buffer = reinterpret_cast<const char*> (bytes.data());
        auto size = (juce::uint64) bytes.size();

        if (size == 0)
            return true; // the wrapper reads no state from an empty stream

        const auto idSize = std::strlen ("JUCEPrivateData");

        if ((size_t) size >= idSize + sizeof (juce::int64))
        {
            const juce::String magic (juce::CharPointer_UTF8 (buffer + size - idSize), juce::CharPointer_UTF8 (buffer + size));

            if (magic == "JUCEPrivateData")
            {
                juce::uint64 privateDataSize;
                std::memcpy (&privateDataSize, buffer + ((size_t) size - idSize - sizeof (juce::uint64)), sizeof (juce::uint64));

                if (privateDataSize > size - idSize - sizeof (juce::uint64))
                    return false;

                size -= privateDataSize + idSize + sizeof (juce::uint64);

                if (privateDataSize > 0)
                {
                    const auto privateData = juce::ValueTree::readFromData (buffer + size, (size_t) (int) privateDataSize);
                    const auto bypassed = static_cast<bool> (privateData.getProperty ("Bypass", juce::var (false)));

                    if (! juce::exactlyEqual (static_cast<juce::AudioProcessorParameter&> (bypass).getValue(), bypassed ? 1.0f : 0.0f))
                        bypass.setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
                }

                size -= sizeof (juce::uint64);
            }
        }

        if (size > 0)
            processor.setStateInformation (buffer, (int) size);

        return true;
    }

    flintwick::ParameterValues values()
    {
        flintwick::ParameterValues v {};
        for (int i = 0; i < flintwick::parameterCount; ++i)
            v[(std::size_t) i] = processor.apvts.getRawParameterValue (flintwick::parameterRanges[i]->id)->load();
        return v;
    }
};

/** Whether the state ends in JUCE's private data whose size reaches before the state's start:
    the wrapper would read outside the data. */
inline bool privateDataOutside (const Bytes& state)
{
    constexpr std::size_t idSize = 15;

    if (state.size() < idSize + 8 || std::memcmp (state.data() + state.size() - idSize, "JUCEPrivateData", idSize) != 0)
        return false;

    std::uint64_t size = 0;
    for (std::size_t k = 8; k-- > 0;)
        size = (size << 8) | state[state.size() - idSize - 8 + k];

    return size > state.size() - idSize - 8;
}

/** Whether JUCE's private data claims far more properties than it has bytes: JUCE then reads
    an empty name for each one past the end, with an assertion in a debug build, which takes
    minutes for a count in the millions. Such states are read, but not by JUCE in the checks. */
inline bool privateDataClaimsManyProperties (const Bytes& state)
{
    constexpr std::size_t idSize = 15;

    if (privateDataOutside (state) || state.size() < idSize + 8
        || std::memcmp (state.data() + state.size() - idSize, "JUCEPrivateData", idSize) != 0)
        return false;

    std::uint64_t size = 0;
    for (std::size_t k = 8; k-- > 0;)
        size = (size << 8) | state[state.size() - idSize - 8 + k];

    const auto* tree = state.data() + state.size() - idSize - 8 - size;
    const auto* end = tree + size;
    const auto* p = std::find (tree, end, 0); // past the type's name

    if (p == end || ++p == end || *p == 0 || (*p & 0x80) != 0 || (*p & 0x7f) > 4 || end - p <= (*p & 0x7f))
        return false;

    std::uint32_t count = 0;
    for (int k = *p & 0x7f; k > 0; --k)
        count = (count << 8) | p[k];

    return count > 4096 && count > (std::uint32_t) (end - p);
}
} // namespace flintwick::test
