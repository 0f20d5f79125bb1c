// libFuzzer target: arbitrary bytes into setStateInformation. After every call each
// parameter must be finite and inside its range, and the state must round-trip.
//
// An input that starts with '*' is expanded first, so that mutations reach structures far
// deeper than libFuzzer's own inputs: '*', a repeat count of up to 4095 (12 bits of the next
// two bytes, big-endian), then prefix, open, close and suffix separated by zero bytes. The block is the
// prefix, open repeated, close repeated and the suffix, framed as the plug-in frames its
// state.
#include "PluginProcessor.h"

#include <cstdlib>
#include <string>

namespace
{
// Lives until the process ends: libFuzzer exits from inside its own driver, after JUCE's
// statics may already be gone, so nothing here is torn down at exit.
FlintwickAudioProcessor& processor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new FlintwickAudioProcessor();
    juce::ignoreUnused (juceInitialiser);
    return *instance;
}

void checkRanges (FlintwickAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*param);
        const auto range = ranged.getNormalisableRange();
        const auto v = p.apvts.getRawParameterValue (ranged.getParameterID())->load();

        if (! (v >= range.start && v <= range.end))
            std::abort();
    }
}

juce::MemoryBlock expand (const uint8_t* data, size_t size)
{
    const auto count = size < 3 ? 0 : ((size_t) (data[1] & 0x0f) << 8 | data[2]);
    std::string parts[4];
    size_t part = 0;

    for (size_t i = 3; i < size; ++i)
    {
        if (data[i] == 0 && part < 3)
            ++part;
        else
            parts[part] += (char) data[i];
    }

    std::string text = parts[0];

    for (size_t i = 0; i < count; ++i)
        text += parts[1];

    for (size_t i = 0; i < count; ++i)
        text += parts[2];

    text += parts[3];

    // The frame the plug-in writes: magic, text length, text, a closing zero byte.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();

    if (size > 0 && data[0] == '*')
    {
        const auto block = expand (data, size);
        p.setStateInformation (block.getData(), (int) block.getSize());
    }
    else
    {
        p.setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));
    }

    checkRanges (p);

    // Whatever was accepted saves and loads again to the same bytes.
    juce::MemoryBlock saved, again;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    p.getStateInformation (again);

    if (saved != again)
        std::abort();

    return 0;
}
