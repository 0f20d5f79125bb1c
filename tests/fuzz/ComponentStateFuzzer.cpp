// libFuzzer target: arbitrary bytes as a VST3 component state, read by the JUCE-free reader and
// by the JUCE VST3's own code (its wrapper's private data, the processor's block); where the
// reader tells the outcome, both must leave the same values, bit for bit, and the same bypass,
// and write the same state afterwards, as they must after the settings moved over what the
// previous input left. An input that starts with '*' is expanded (StateSeed.h) and given
// JUCE's private data.
#include "ComponentState.h"
#include "JuceComponentState.h"
#include "StateSeed.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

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

/** What the previous inputs left the JUCE-free side: the document of the last block taken. */
std::optional<flintwick::presets::StateDocument>& document()
{
    static auto* kept = new std::optional<flintwick::presets::StateDocument>();
    return *kept;
}

flintwick::presets::Bytes writtenHere (const flintwick::ParameterValues& values, const std::array<bool, flintwick::parameterCount>& moved,
                                       bool bypassed)
{
    return document().has_value() ? flintwick::presets::componentState (*document(), values, moved, bypassed)
                                  : flintwick::presets::componentState (values, bypassed);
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
    const auto before = c.values();
    moveSettings (c);

    // Saved after the moves: the moved values written into what the previous input left.
    std::array<bool, flintwick::parameterCount> moved {};
    for (std::size_t i = 0; i < moved.size(); ++i)
        moved[i] = std::memcmp (&before[i], &c.values()[i], sizeof (float)) != 0;

    if (writtenHere (c.values(), moved, c.isBypassed()) != c.getState())
        std::abort();

    auto state = flintwick::test::stateBytesOfSeed (data, size);

    if (size > 0 && data[0] == '*')
    {
        // The private data of a state of ours: what follows its block (the magic, the text's
        // length, the text, a zero byte).
        const auto ours = flintwick::presets::componentState (flintwick::defaultValues(), false);
        const auto blockSize = 8 + (std::size_t) (ours[4] | ours[5] << 8 | ours[6] << 16 | ours[7] << 24) + 1;
        state.insert (state.end(), ours.begin() + (std::ptrdiff_t) blockSize, ours.end());
    }

    // Every parameter has been set, and nothing moved since the save.
    flintwick::presets::ParameterMarks marks;
    marks.set.fill (true);

    const flintwick::presets::ComponentSettings current { c.values(), c.isBypassed() };
    const auto load = flintwick::presets::loadComponentState (state.data(), state.size(), current, marks);

    if (! load.has_value() || flintwick::test::privateDataClaimsManyProperties (state))
        return 0;

    if (! c.setState (state))
        std::abort(); // the reader answered where the JUCE wrapper reads outside the data

    const auto values = c.values();

    if (std::memcmp (values.data(), load->settings.values.data(), sizeof (values)) != 0 || load->settings.bypassed != c.isBypassed())
        std::abort();

    if (load->document.has_value())
        document() = load->document;

    if (writtenHere (values, {}, load->settings.bypassed) != c.getState())
        std::abort(); // the state written back after the load is not the JUCE component's

    return 0;
}
