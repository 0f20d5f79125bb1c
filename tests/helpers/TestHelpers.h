#pragma once

#include "ProcessInBlocks.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace flintwick::test
{
/** Sets a parameter the way the host or a knob does: through its normalised value. */
inline void setParameter (FlintwickAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float rawValue (FlintwickAudioProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

/** A buffer of numSamples frames holding value on every channel (silence by default). */
inline juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value = 0.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
    return buffer;
}

/** Runs a buffer through processBlock in blocks of the given size and returns the output. */
inline juce::AudioBuffer<float> process (FlintwickAudioProcessor& p, juce::AudioBuffer<float> buffer, int blockSize)
{
    processInBlocks (p, buffer, blockSize);
    return buffer;
}

/** Runs one frame, one value per channel, through processBlock and returns the first
    channel's output. */
inline float processFrame (FlintwickAudioProcessor& p, std::initializer_list<float> frame)
{
    juce::AudioBuffer<float> buffer ((int) frame.size(), 1);
    int c = 0;
    for (auto x : frame)
        buffer.setSample (c++, 0, x);
    return process (p, std::move (buffer), 1).getSample (0, 0);
}

/** Feeds a buffer to processBlock one frame at a time, in place, and calls afterFrame (n)
    after frame n, so a test can watch the engine between samples. */
template <typename Fn>
void processFrameByFrame (FlintwickAudioProcessor& p, juce::AudioBuffer<float>& buffer, Fn&& afterFrame)
{
    int n = 0;
    juce::MidiBuffer midi;
    forEachBlock (buffer, { 1 },
                  [&] (juce::AudioBuffer<float>& frame)
                  {
                      p.processBlock (frame, midi);
                      afterFrame (n++);
                  });
}

/** A processor with the given channel layout (1 or 2), prepared at the given rate. */
inline std::unique_ptr<FlintwickAudioProcessor> makePrepared (double sampleRate, int numChannels = 1)
{
    auto p = std::make_unique<FlintwickAudioProcessor>();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (p->setBusesLayout (layout));
    p->setRateAndBufferSizeDetails (sampleRate, 512);
    p->prepareToPlay (sampleRate, 512);
    return p;
}

inline int countActiveVoices (FlintwickAudioProcessor& p)
{
    int n = 0;
    for (const auto& v : engine (p).voices)
        n += v.active ? 1 : 0;
    return n;
}
} // namespace flintwick::test
