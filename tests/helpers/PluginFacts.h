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
    EXPECT_EQ (p.getTailLengthSeconds(), 1.5);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

/** The most the taps can add to any sample: a voice's output is below 3.5 times the l1 norm of
    its band-pass filter's impulse response (10.2 at Q 8, at any rate) for noise within +-1, its
    other terms below that; 16 voices under the output gain of 0.6 stay below 343. */
constexpr float maxTapSum = 343.0f;

/** Every sample of out finite and within maxTapSum of the same sample of in. */
inline void expectWithinTapsOf (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        for (int n = 0; n < out.getNumSamples(); ++n)
        {
            const auto v = out.getSample (c, n);
            ASSERT_TRUE (std::isfinite (v)) << "channel " << c << ", frame " << n;
            ASSERT_LE (std::abs (v - in.getSample (c, n)), maxTapSum) << "channel " << c << ", frame " << n << ": " << v;
        }
    }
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
