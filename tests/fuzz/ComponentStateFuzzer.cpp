// libFuzzer target: arbitrary bytes as a VST3 component state, read by the JUCE-free reader and
// by the JUCE VST3's own code (its wrapper's private data, the processor's block); where the
// reader tells the outcome, both must leave the same values, bit for bit, and the same bypass.
// An input that starts with '*' is expanded (StateSeed.h) and given JUCE's private data.
#include "ComponentState.h"
#include "JuceComponentState.h"
#include "StateSeed.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Lives until the process ends: libFuzzer exits from inside its own driver, after JUCE's
// statics may already be gone, so nothing here is torn down at exit.
flintwick::test::JuceComponent& component()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new flintwick::test::JuceComponent();
    juce::ignoreUnused (juceInitialiser);
    return *instance;
}

/** Moves every setting away from its default before each input, so that a load's effect shows. */
void moveSettings (flintwick::test::JuceComponent& c)
{
    const float values[] { 0.25f, 700.0f, 0.75f };

    for (int i = 0; i < flintwick::parameterCount; ++i)
    {
        auto* param = c.processor.apvts.getParameter (flintwick::parameterRanges[i]->id);
        param->setValueNotifyingHost (param->convertTo0to1 (values[i]));
    }

    c.bypass.setValueNotifyingHost (1.0f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& c = component();
    moveSettings (c);

    auto state = flintwick::test::stateBytesOfSeed (data, size);

    if (size > 0 && data[0] == '*')
    {
        // The private data of a state of ours: what follows its block (the magic, the text's
        // length, the text, a zero byte).
        const auto ours = flintwick::presets::componentState (flintwick::defaultValues(), false);
        const auto blockSize = 8 + (std::size_t) (ours[4] | ours[5] << 8 | ours[6] << 16 | ours[7] << 24) + 1;
        state.insert (state.end(), ours.begin() + (std::ptrdiff_t) blockSize, ours.end());
    }

    const flintwick::presets::ComponentSettings current { c.values(), c.isBypassed() };
    const auto read = flintwick::presets::readComponentStateIfKnown (state.data(), state.size(), current);

    if (! read.has_value() || flintwick::test::privateDataClaimsManyProperties (state))
        return 0;

    if (! c.setState (state))
        std::abort(); // the reader answered where the JUCE wrapper reads outside the data

    const auto values = c.values();

    if (std::memcmp (values.data(), read->values.data(), sizeof (values)) != 0 || read->bypassed != c.isBypassed())
        std::abort();

    return 0;
}
