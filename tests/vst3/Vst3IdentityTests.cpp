// The DPF build's VST3 gives hosts its parameters through Vst3Identity.h: here each of its answers
// is held against the JUCE build's own parameters, as JUCE's VST3 client gives them to a host.
#include "Parameters.h"
#include "PluginProcessor.h"
#include "Vst3Identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
/** The JUCE build's parameters in the table's order, and the bypass JUCE's VST3 client adds. */
struct JuceParameters
{
    // Owned here and separate from any processor, so a test may set these parameters without
    // touching plug-in state.
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> table = flintwick::createParameters();
    juce::AudioParameterBool bypass { juce::ParameterID { "byps", 1 }, "Bypass", false };

    // An index at or past the table's end gives the bypass rather than failing, so callers must
    // keep within parameterCount themselves.
    juce::RangedAudioParameter& operator[] (std::uint32_t index)
    {
        // The cast gives both branches one type: the float and bool parameters are siblings, and
        // only their common base can refer to either.
        return index < table.size() ? static_cast<juce::RangedAudioParameter&> (*table[index]) : bypass;
    }
};

// One more than flintwick::parameterCount when the bypass follows the table directly. Loops that
// also cover the bypass use this one; those that index parameterRanges stop at the other.
constexpr std::uint32_t parameterCount = flintwick::vst3::bypassIndex + 1;

/** 0..1 on a fine grid, its ends, values just inside them, and values a host may send outside. */
std::vector<double> normalisedValues()
{
    std::vector<double> values;
    // Steps of 1/4096 are exact in float as well as double, so the later casts to float do not
    // move a grid point.
    for (int i = 0; i <= 4096; ++i)
        values.push_back (i / 4096.0);
    // The values around 0.5 lie on both sides of the point where a switch would turn over.
    for (double v : { 1.0e-7, 0.4999999, 0.5, 0.5000001, 0.52778708934783936, 0.9999999, -0.25, 1.25 })
        values.push_back (v);
    return values;
}
} // namespace

TEST (Vst3Identity, ParameterIdsAreJuces)
{
    for (std::uint32_t i = 0; i < (std::uint32_t) flintwick::parameterCount; ++i)
    {
        SCOPED_TRACE (flintwick::parameterRanges[i]->id);
        EXPECT_EQ (flintwick::vst3::parameterId (i),
                   juce::VST3ClientExtensions::convertJuceParameterId (flintwick::parameterRanges[i]->id, true))
            << "a parameter's VST3 ID is JUCE's hash of its ID string, in the Studio One form";
    }

    // The four characters are packed with the first in the highest byte: 0x62, 0x79, 0x70, 0x73
    // give 0x62797073.
    EXPECT_EQ (flintwick::vst3::parameterId (flintwick::vst3::bypassIndex), (std::uint32_t) 'b' << 24 | 'y' << 16 | 'p' << 8 | 's')
        << "the bypass's VST3 ID is 'byps'";
}

TEST (Vst3Identity, NormalisedValuesAndTextsAreJucesParameters)
{
    JuceParameters juceParameters;
    const auto grid = normalisedValues();

    for (std::uint32_t i = 0; i < parameterCount; ++i)
    {
        auto& param = juceParameters[i];
        SCOPED_TRACE (param.getName (128));

        // The bypass has no entry read from parameterRanges, so its default is given as 0,
        // matching the false it is built with. The comparison is exact, with no tolerance.
        EXPECT_EQ (
            flintwick::vst3::normalisedForValue (i, i < flintwick::vst3::bypassIndex ? flintwick::parameterRanges[i]->defaultValue : 0.0f),
            (double) param.getDefaultValue())
            << "the default a host reads is JUCE's normalised default";

        for (const auto p : grid)
        {
            SCOPED_TRACE (p);

            char text[128];
            flintwick::vst3::valueText (i, p, text, sizeof (text));
            EXPECT_EQ (juce::String (text), param.getText ((float) p, 128)) << "a value's text is the JUCE parameter's text for it";

            // The value the processor then holds, and the normalised value it reports for it.
            const auto held = flintwick::vst3::valueForNormalised (i, p);
            // This must come before getValue(), which would otherwise report the previous grid
            // point. What is compared is the value after the trip through the parameter's range,
            // not p itself.
            param.setValue ((float) p);
            EXPECT_EQ (flintwick::vst3::normalisedForValue (i, held), (double) param.getValue())
                << "the normalised value reported for a held value is the JUCE parameter's";
        }
    }
}

TEST (Vst3Identity, TypedTextsReadAsJucesParametersReadThem)
{
    JuceParameters juceParameters;
    // Each text goes to each parameter, so words such as "on" also reach the float parameters and
    // numbers such as "250" the bypass.
    const char* const texts[] { "250",    "250.0 ms", "250,5",      " 12.3abc", "1e2", "1E-1", "-5",  "+7",   ".5",   "5.",  "1500.05",
                                "999999", "0",        "0.12345678", "abc",      "",    "on",   "Off", "TRUE", "yes",  "No",  "2",
                                "-0",     "  1",      "1x",         "e5",       "inf", "-inf", "1e",  "3e+2", "0,25", "0x10" };

    for (std::uint32_t i = 0; i < parameterCount; ++i)
    {
        auto& param = juceParameters[i];
        SCOPED_TRACE (param.getName (128));

        for (const auto* text : texts)
        {
            SCOPED_TRACE (text);
            EXPECT_EQ (flintwick::vst3::normalisedForText (i, text), (double) param.getValueForText (text))
                << "a typed text stands for the normalised value the JUCE parameter reads from it";
        }
    }
}

TEST (Vst3Identity, UnsetValuesAreWhatTheProcessorHolds)
{
    FlintwickAudioProcessor processor;

    for (std::uint32_t i = 0; i < (std::uint32_t) flintwick::parameterCount; ++i)
    {
        SCOPED_TRACE (flintwick::parameterRanges[i]->id);
        // JUCE's array returns null for an index out of range, so the assertion below stops the
        // test if the processor has fewer parameters than the table.
        const auto fresh = processor.getParameters()[(int) i];
        ASSERT_NE (fresh, nullptr);
        const float held = *processor.apvts.getRawParameterValue (flintwick::parameterRanges[i]->id);
        // Compared exactly and in the parameter's own units: a fresh instance saves DECAY as
        // 250.0000152587891, so a rounded 250 would not pass.
        EXPECT_EQ (flintwick::vst3::freshValue (i), held) << "before a host sets it, a parameter holds what the JUCE processor holds";
    }
}
