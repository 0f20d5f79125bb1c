#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <vector>

/** What a host sees of the plug-in, written once: the unit tests check it on the processor,
    the host tests again on the built bundle through VST3 hosting. */
namespace flintwick::test::facts
{
/** The answers that never change: name, latency, tail, MIDI, editor. */
inline void expectFixedAnswers (juce::AudioProcessor& p)
{
    EXPECT_EQ (p.getName(), "FLINTWICK");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 1.5);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

struct Parameter
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue, normalisedDefault;
    const char* defaultText;
};

/** The three parameters, in order. */
inline const Parameter parameters[] {
    { "MATERIAL", "Material", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f, 0.5f, "0.5000" },
    { "DECAY", "Decay", 10.0f, 1500.0f, 0.1f, 0.35f, 250.0f, 0.5278f, "250.0" },
    { "SENSITIVITY", "Sensitivity", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f, 0.5f, "0.5000" },
};

struct Layout
{
    const char* name;
    std::vector<juce::AudioChannelSet> inputs, outputs;
    bool accepted;
};

/** Mono or stereo, the same in and out; nothing else. */
inline std::vector<Layout> layouts()
{
    using Set = juce::AudioChannelSet;

    return {
        { "mono/mono", { Set::mono() }, { Set::mono() }, true },
        { "stereo/stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono/stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo/mono", { Set::stereo() }, { Set::mono() }, false },
        { "disabled/stereo", { Set::disabled() }, { Set::stereo() }, false },
        { "stereo/disabled", { Set::stereo() }, { Set::disabled() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "5.1/5.1", { Set::create5point1() }, { Set::create5point1() }, false },
        { "LCR/LCR", { Set::createLCR() }, { Set::createLCR() }, false },
        { "quad/quad", { Set::quadraphonic() }, { Set::quadraphonic() }, false },
    };
}

inline juce::AudioProcessor::BusesLayout busesLayout (const Layout& l)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.addArray (l.inputs.data(), (int) l.inputs.size());
    layout.outputBuses.addArray (l.outputs.data(), (int) l.outputs.size());
    return layout;
}
} // namespace flintwick::test::facts
