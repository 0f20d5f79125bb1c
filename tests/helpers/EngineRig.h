#pragma once

#include "FlushToZero.h"
#include "BitIdentical.h"
#include "BlockLoop.h"
#include "EngineValues.h"
#include "TapEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** What the engine's tests drive it with, free of JUCE: audio as plain channels, the three
    parameter values a block reads, and flush-to-zero on as the plug-in has it. */
namespace flintwick::test
{
/** numChannels channels of numSamples samples each. */
class Audio
{
public:
    Audio (int numChannels, int numSamples)
        : channels (numChannels), frames (numSamples), samples ((size_t) (numChannels * numSamples)), pointers ((size_t) numChannels)
    {
        point();
    }

    Audio (const Audio& other) : channels (other.channels), frames (other.frames), samples (other.samples), pointers ((size_t) channels)
    {
        point();
    }

    Audio& operator= (const Audio& other)
    {
        channels = other.channels;
        frames = other.frames;
        samples = other.samples;
        pointers.resize ((size_t) channels);
        point();
        return *this;
    }

    int getNumChannels() const { return channels; }
    int getNumSamples() const { return frames; }
    float getSample (int c, int n) const { return samples[index (c, n)]; }
    void setSample (int c, int n, float x) { samples[index (c, n)] = x; }
    float* getWritePointer (int c) { return pointers[(size_t) c]; }
    const float* getReadPointer (int c) const { return pointers[(size_t) c]; }
    float* const* getArrayOfWritePointers() { return pointers.data(); }
    const float* const* getArrayOfReadPointers() const { return pointers.data(); }

    /** Frames [start, start + count) as audio of their own. */
    Audio slice (int start, int count) const
    {
        Audio part (channels, count);
        for (int c = 0; c < channels; ++c)
            std::memcpy (part.getWritePointer (c), getReadPointer (c) + start, sizeof (float) * (size_t) count);
        return part;
    }

private:
    size_t index (int c, int n) const { return (size_t) (c * frames + n); }

    void point()
    {
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = samples.data() + (size_t) (c * frames);
    }

    int channels, frames;
    std::vector<float> samples;
    std::vector<float*> pointers;
};

/** A small fixed pseudo-random sequence for test material. */
class TestRandom
{
public:
    explicit TestRandom (uint32_t seed) : state (seed * 2654435761u + 1u) {}

    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    float nextFloat() { return (float) (next() >> 8) * 0x1p-24f; }
    double nextDouble() { return (double) next() * 0x1p-32; }
    int nextInt (int limit) { return (int) (next() % (uint32_t) limit); }

private:
    uint32_t state;
};

/** An engine prepared at a rate for a number of channels, and the three parameter values
    (MATERIAL, DECAY in ms, SENSITIVITY) each block of it reads. */
struct Rig
{
    Rig (double rate, int numChannels) : sampleRate (rate), channels (numChannels) { engine.prepare (rate); }

    TapEngine::BlockValues block() const { return blockFor (material, decay, sensitivity); }

    double sampleRate;
    int channels;
    float material { 0.5f }, decay { 250.0f }, sensitivity { 0.5f };
    TapEngine engine;
};

inline std::unique_ptr<Rig> makePreparedRig (double sampleRate, int numChannels = 1)
{
    return std::make_unique<Rig> (sampleRate, numChannels);
}

inline TapEngine& engine (Rig& r) { return r.engine; }

/** Sets one of the values by its parameter's ID. */
inline void setParameter (Rig& r, const std::string& id, float value)
{
    if (id == "MATERIAL")
        r.material = value;
    else if (id == "DECAY")
        r.decay = value;
    else if (id == "SENSITIVITY")
        r.sensitivity = value;
    else
        ADD_FAILURE() << "no parameter " << id;
}

/** The block values at the parameters' defaults. */
inline TapEngine::BlockValues defaultBlock() { return blockFor (0.5f, 250.0f, 0.5f); }

/** numSamples frames holding value on every channel (silence by default). */
inline Audio constant (int numChannels, int numSamples, float value = 0.0f)
{
    Audio a (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            a.setSample (c, n, value);
    return a;
}

/** Runs audio through an engine in place, in blocks of the given size. */
inline void processInPlace (TapEngine& e, Audio& audio, int blockSize, const TapEngine::BlockValues& block)
{
    const ScopedFlushToZero flushToZero;
    std::vector<float*> at ((size_t) audio.getNumChannels());

    forEachBlockOf (audio.getNumSamples(), { blockSize },
                    [&] (int start, int count, int)
                    {
                        for (int c = 0; c < audio.getNumChannels(); ++c)
                            at[(size_t) c] = audio.getWritePointer (c) + start;
                        e.process (at.data(), audio.getNumChannels(), count, block);
                    });
}

/** Runs audio through the engine in blocks of the given size and returns the output. */
inline Audio processEngine (TapEngine& e, Audio audio, int blockSize, const TapEngine::BlockValues& block)
{
    processInPlace (e, audio, blockSize, block);
    return audio;
}

/** Runs audio through the rig's engine at its values, in blocks of the given size. */
inline Audio process (Rig& r, Audio audio, int blockSize)
{
    processInPlace (r.engine, audio, blockSize, r.block());
    return audio;
}

/** Runs one frame, one value per channel, and returns the first channel's output. */
inline float processFrame (Rig& r, std::initializer_list<float> frame)
{
    Audio a ((int) frame.size(), 1);
    int c = 0;
    for (auto x : frame)
        a.setSample (c++, 0, x);
    return process (r, a, 1).getSample (0, 0);
}

/** Renders one frame of silence on one channel: the taps' sum times 0.6. */
inline float renderFrame (Rig& r) { return processFrame (r, { 0.0f }); }

/** Feeds audio one frame at a time, in place, and calls afterFrame (n) after frame n. */
template <typename Fn>
void processFrameByFrame (Rig& r, Audio& audio, Fn&& afterFrame)
{
    const ScopedFlushToZero flushToZero;
    std::vector<float*> at ((size_t) audio.getNumChannels());

    for (int n = 0; n < audio.getNumSamples(); ++n)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            at[(size_t) c] = audio.getWritePointer (c) + n;
        r.engine.process (at.data(), audio.getNumChannels(), 1, r.block());
        afterFrame (n);
    }
}

inline int countActiveVoices (const TapEngine& e) { return __builtin_popcount (e.soundingVoices()); }
inline int countActiveVoices (Rig& r) { return countActiveVoices (r.engine); }

/** Feeds a mono input one sample at a time: the sample at which voice 0 started, if any. */
inline std::optional<int> firstTriggerSample (Rig& r, Audio input)
{
    std::optional<int> first;
    processFrameByFrame (r, input,
                         [&] (int n)
                         {
                             if (! first && r.engine.voice (0).active)
                                 first = n;
                         });
    return first;
}

/** A drum-like test input: short noisy hits of varied level every 95 to 115 ms, close
    enough that long taps pile up and force steals. */
inline Audio drumPattern (int numChannels, int numSamples, double sampleRate)
{
    auto s = constant (numChannels, numSamples);
    TestRandom random (1234);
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
inline double largestDifference (const Audio& a, const Audio& b)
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
/** True when every sample of a is within 3e-7, or within 3 ulps, of b's: the kernels' sine is
    within 1 ulp of the C library's, and where many loud pings pile up (low sample rates) such
    a difference can move the rounding of the voices' sum and of the output by an ulp each. */
inline bool withinRoundingOf (const Audio& a, const Audio& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const auto x = a.getSample (c, n), y = b.getSample (c, n);

            if (std::isnan (x) || std::isnan (y) || std::isinf (x) || std::isinf (y))
            {
                if (! (x == y || (std::isnan (x) && std::isnan (y))))
                    return false;
                continue;
            }

            const auto ulp = (double) std::nextafter (std::abs (y), std::numeric_limits<float>::infinity()) - (double) std::abs (y);
            if (std::abs ((double) x - (double) y) > std::max (3.0e-7, 3.0 * ulp))
                return false;
        }
    }

    return true;
}
} // namespace flintwick::test
