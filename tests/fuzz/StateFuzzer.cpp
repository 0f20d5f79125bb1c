// libFuzzer target: arbitrary bytes into setStateInformation. After every call each
// parameter must be finite and inside its range, and the state must round-trip. An input that
// starts with '*' is expanded first (StateFuzzInput.h).
#include "PluginProcessor.h"
#include "StateFuzzInput.h"

#include <cstdlib>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();

    if (size > 0 && data[0] == '*')
    {
        const auto block = flintwick::test::stateBlockForFuzzInput (data, size);
        p.setStateInformation (block.data(), (int) block.size());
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
