#pragma once

#include "BitIdentical.h"
#include "ProcessInBlocks.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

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

/** The block values at the parameters' defaults. */
inline TapEngine::BlockValues defaultBlock() { return TapEngine::blockValues (0.5f, 250.0f, 0.5f); }

/** Renders one frame of silence through the plug-in: the taps' sum times 0.6. */
inline float renderFrame (FlintwickAudioProcessor& p) { return processFrame (p, { 0.0f }); }

/** Feeds a mono input one sample at a time: the sample at which voice 0 started, if any. */
inline std::optional<int> firstTriggerSample (FlintwickAudioProcessor& p, juce::AudioBuffer<float> input)
{
    std::optional<int> first;
    processFrameByFrame (p, input,
                         [&] (int n)
                         {
                             if (! first && engine (p).voice (0).active)
                                 first = n;
                         });
    return first;
}

/** A drum-like test input: short noisy hits of varied level every 95 to 115 ms, close
    enough that long taps pile up and force steals. */
inline juce::AudioBuffer<float> drumPattern (int numChannels, int numSamples, double sampleRate)
{
    auto s = constant (numChannels, numSamples);
    juce::Random random (1234);
    int next = 0;

    while (next < numSamples)
    {
        const auto level = 0.3f + 0.3f * random.nextFloat();
        const auto length = (int) (sampleRate * 0.003);

        for (int n = next; n < std::min (numSamples, next + length); ++n)
            for (int c = 0; c < numChannels; ++c)
                s.setSample (c, n, level * (0.9f + 0.1f * random.nextFloat()) * ((n & 1) != 0 ? 1.0f : -1.0f));

        next += (int) (sampleRate * (0.095 + 0.02 * random.nextDouble()));
    }
    return s;
}

/** Largest difference between two signals; a NaN or infinity must be matched exactly. */
inline double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const auto x = a.getSample (c, n), y = b.getSample (c, n);

            if (! std::isfinite (x) || ! std::isfinite (y))
            {
                if (! (x == y || (std::isnan (x) && std::isnan (y))))
                    return std::numeric_limits<double>::infinity();
                continue;
            }

            largest = std::max (largest, std::abs ((double) x - (double) y));
        }

    return largest;
}

/** An engine prepared at the given rate. */
inline std::unique_ptr<TapEngine> makeEngine (double sampleRate)
{
    auto e = std::make_unique<TapEngine>();
    e->prepare (sampleRate);
    return e;
}

/** Runs a buffer through the engine in blocks of the given size, with flush-to-zero on as the
    processor has it, and returns the output. */
inline juce::AudioBuffer<float> processEngine (TapEngine& e, juce::AudioBuffer<float> buffer, int blockSize,
                                               const TapEngine::BlockValues& block)
{
    juce::ScopedNoDenormals noDenormals;
    forEachBlock (buffer, { blockSize },
                  [&] (juce::AudioBuffer<float>& b)
                  { e.process (b.getArrayOfWritePointers(), b.getNumChannels(), b.getNumSamples(), block); });
    return buffer;
}

inline int countActiveVoices (FlintwickAudioProcessor& p) { return __builtin_popcount (engine (p).soundingVoices()); }
} // namespace flintwick::test
