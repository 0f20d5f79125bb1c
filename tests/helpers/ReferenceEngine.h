/*
 * Follows the level of the incoming audio, starts a voice when that level reaches a threshold, and
 * adds the sounding voices to every channel in place. For each sample, processBlock runs the
 * detector first and then renderVoice on the active voices, which sends one noise value through
 * two filters and mixes the results with a sine. Phase, noise and filter state pass from one
 * sample to the next, so samples must be rendered in order, once each. The helpers at the end
 * compare two processors' voice records.
 */
#pragma once

#include "ProcessorTestAccess.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

/** The engine in its direct form: one sample at a time, each voice rendered on its own with
    the C library's sine. The plug-in's vector engine is checked against it. */
namespace flintwick::test::reference
{
struct FilterOutput
{
    float band, low;
};

inline FilterOutput stepFilter (Svf& f, float u) noexcept
{
    const auto d = u - f.ic2eq;
    const auto band = f.a1 * f.ic1eq + f.a2 * d;
    const auto low = f.a3 * d + (f.a2 * f.ic1eq + f.ic2eq);
    // Each new state is twice the output less the old state, so band and low must both be finished
    // before either state is overwritten.
    f.ic1eq = 2.0f * band - f.ic1eq;
    f.ic2eq = 2.0f * low - f.ic2eq;
    return { band, low };
}

/** Renders one sample of an active voice and advances its state. */
inline float renderVoice (Voice& v) noexcept
{
    constexpr float twoPi = 6.2831855f;

    // A state of 0 stays 0 through these shifts and would give a constant -1 instead of noise.
    auto r = v.rngState;
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    v.rngState = r;
    const auto noise = (float) r * 0x1p-31f - 1.0f;

    const auto nf = stepFilter (v.noiseFilter, noise);
    const auto hp = (noise - v.noiseFilter.k * nf.band) - nf.low;

    const auto bp = stepFilter (v.bodyFilter, noise).band;

    const auto p = v.phase;
    const auto q = p + v.phaseIncrement;
    // One subtraction is enough only while phaseIncrement is below twoPi. The sine takes p, the
    // phase before this step.
    v.phase = q >= twoPi ? q - twoPi : q;

    const auto a = v.amplitude;
    v.amplitude = v.decayCoeff * a;

    // The sample that crosses this floor still sounds at the old amplitude: 0.000105 with a decay
    // of 0.9 leaves 0.0000945, and the voice ends after it.
    if (v.amplitude < 0.0001f)
        v.active = false;

    const auto s = std::sin (p);

    // Float arithmetic rounds at each step, so regrouping these terms can change the last bits of
    // the result.
    const auto t1 = hp * 0.6f;
    const auto t2 = (bp * 3.5f) * v.bodyWeight;
    const auto t3 = v.noiseWeight * t1 + t2;
    const auto t4 = s * 0.7f;
    const auto t5 = v.pingWeight * t4 + t3;

    return v.velocity * (a * t5);
}

/** processBlock in the direct form, on the given processor's state. */
inline void processBlock (FlintwickAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    auto p = engine (processor);
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto inputGain = 1.0f / (float) std::max (1, numChannels);
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    const auto block = ProcessorTestAccess::computeBlockValues (processor.materialParam->load(), processor.decayParam->load(),
                                                                processor.sensitivityParam->load());

    for (int n = 0; n < numSamples; ++n)
    {
        auto s = 0.0f;

        for (int c = 0; c < numChannels; ++c)
            s += buffer.getSample (c, n);

        auto x = std::abs (s * inputGain);

        // A NaN that reached the envelope would stay in it for good.
        if (! std::isfinite (x))
            x = 0.0f;

        const auto coeff = x > p.envelope ? p.attackCoeff : p.releaseCoeff;
        // Moves towards x, more slowly as coeff nears 1: from 0.2 towards 1 with 0.9 gives 0.28.
        p.envelope = (p.envelope - x) * coeff + x;

        // Stops at the maximum, since a signed overflow would be undefined.
        if (p.samplesSinceTrigger < std::numeric_limits<int32_t>::max())
            ++p.samplesSinceTrigger;

        if (p.armed)
        {
            // With a hold-off of 480, a trigger at sample 100 allows the next at 580 at the
            // earliest.
            if (p.envelope >= block.threshold && p.samplesSinceTrigger >= p.holdOffSamples)
            {
                p.armed = false;
                p.samplesSinceTrigger = 0;
                p.startVoice (p.envelope < 0.0f ? 0.0f : std::min (1.0f, p.envelope), block);
            }
        }
        else if (p.envelope < block.rearmLevel)
        {
            // Rearming takes this sample's turn, so a new trigger can come on the next one at the
            // earliest.
            p.armed = true;
        }

        auto tapSum = 0.0f;
        auto anySounding = false;

        for (auto& v : p.voices)
        {
            if (v.active)
            {
                tapSum += renderVoice (v);
                anySounding = true;
            }
        }

        // Leaves the input's bits alone: adding 0.0 would turn a -0.0 into 0.0.
        if (! anySounding)
            continue;

        const auto y = tapSum * 0.6f;

        for (int c = 0; c < numChannels; ++c)
            buffer.getWritePointer (c)[n] += y;
    }
}
} // namespace flintwick::test::reference

namespace flintwick::test
{
/** A float's position among all floats, so that neighbours differ by one across zero too. */
inline int64_t orderedBits (float x)
{
    int32_t raw;
    std::memcpy (&raw, &x, sizeof raw);
    const auto bits = (int64_t) raw;
    // Negative floats count down from zero: -0.0 gives 0, as 0.0 does, and the smallest negative
    // subnormal gives -1.
    return bits < 0 ? (int64_t) std::numeric_limits<int32_t>::min() - bits : bits;
}

/** Every field of every voice record the same, bit for bit. */
inline bool sameVoiceRecords (FlintwickAudioProcessor& a, FlintwickAudioProcessor& b)
{
    auto fields = [] (const Voice& v)
    {
        // A field added to Voice must be listed here too, or a difference in it goes unseen.
        return std::vector<int64_t> { v.active,
                                      orderedBits (v.amplitude),
                                      orderedBits (v.decayCoeff),
                                      orderedBits (v.velocity),
                                      orderedBits (v.noiseWeight),
                                      orderedBits (v.bodyWeight),
                                      orderedBits (v.pingWeight),
                                      orderedBits (v.noiseFilter.ic1eq),
                                      orderedBits (v.noiseFilter.ic2eq),
                                      orderedBits (v.bodyFilter.ic1eq),
                                      orderedBits (v.bodyFilter.ic2eq),
                                      orderedBits (v.phase),
                                      orderedBits (v.phaseIncrement),
                                      v.rngState };
    };

    for (size_t i = 0; i < engine (a).voices.size(); ++i)
        if (fields (engine (a).voices[i]) != fields (engine (b).voices[i]))
            return false;

    return true;
}
} // namespace flintwick::test
