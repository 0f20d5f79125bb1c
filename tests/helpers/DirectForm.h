#pragma once

#include "ProcessorTestAccess.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

/** The engine in its direct form: one sample at a time, each voice rendered on its own with
    the C library's sine, the design's numbers written out again here. The vector engine is
    checked against it. */
namespace flintwick::test::directForm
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
    f.ic1eq = 2.0f * band - f.ic1eq;
    f.ic2eq = 2.0f * low - f.ic2eq;
    return { band, low };
}

/** The voice kernels' sine written one value at a time, operation for operation: reduced by
    the nearest multiple k of pi/2 (in three parts) to r, then the sine or cosine polynomial
    of r with the quadrant's sign. Every instruction set must give exactly these bits. */
inline float kernelSine (float phase) noexcept
{
    constexpr float twoOverPi = 0x1.45f306p-1f;
    constexpr float roundingShift = 0x1.8p23f;
    constexpr float halfPi1 = 0x1.921fap+0f, halfPi2 = 0x1.54442p-20f, halfPi3 = 0x1.a308d4p-41f;
    constexpr float s3 = -0x1.555546p-3f, s5 = 0x1.110772p-7f, s7 = -0x1.995346p-13f;
    constexpr float c4 = 0x1.55554ap-5f, c6 = -0x1.6c0c2ep-10f, c8 = 0x1.99ea44p-16f;

    const auto shifted = phase * twoOverPi + roundingShift;
    const auto k = shifted - roundingShift;
    uint32_t quadrant;
    std::memcpy (&quadrant, &shifted, sizeof quadrant);

    const auto r = ((phase - k * halfPi1) - k * halfPi2) - k * halfPi3;
    const auto r2 = r * r;
    const auto sinR = r + (r * r2) * ((s7 * r2 + s5) * r2 + s3);
    const auto cosR = 1.0f - (0.5f * r2 - (r2 * r2) * ((c8 * r2 + c6) * r2 + c4));

    auto bits = (quadrant & 1u) != 0 ? cosR : sinR;
    uint32_t raw;
    std::memcpy (&raw, &bits, sizeof raw);
    raw ^= (quadrant << 30) & 0x80000000u;
    std::memcpy (&bits, &raw, sizeof raw);
    return bits;
}

/** Renders one sample of an active voice and advances its state. */
inline float renderVoice (Voice& v) noexcept
{
    constexpr float twoPi = 6.2831855f;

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
    v.phase = q >= twoPi ? q - twoPi : q;

    const auto a = v.amplitude;
    v.amplitude = v.decayCoeff * a;

    if (v.amplitude < 0.0001f)
        v.active = false;

    const auto s = std::sin (p);

    const auto t1 = hp * 0.6f;
    const auto t2 = (bp * 3.5f) * v.bodyWeight;
    const auto t3 = v.noiseWeight * t1 + t2;
    const auto t4 = s * 0.7f;
    const auto t5 = v.pingWeight * t4 + t3;

    return v.velocity * (a * t5);
}

/** TapEngine::process in the direct form, on the given engine's state. */
inline void process (TapEngine& p, juce::AudioBuffer<float>& buffer, const TapEngine::BlockValues& block)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto inputGain = 1.0f / (float) std::max (1, numChannels);
    const auto numSamples = buffer.getNumSamples();

    for (int n = 0; n < numSamples; ++n)
    {
        auto s = 0.0f;

        for (int c = 0; c < numChannels; ++c)
            s += buffer.getSample (c, n);

        auto x = std::abs (s * inputGain);

        if (! std::isfinite (x))
            x = 0.0f;

        const auto coeff = x > p.detector.envelope ? p.timing.attackCoeff : p.timing.releaseCoeff;
        p.detector.envelope = (p.detector.envelope - x) * coeff + x;

        if (p.detector.samplesSinceTrigger < std::numeric_limits<int32_t>::max())
            ++p.detector.samplesSinceTrigger;

        if (p.detector.armed)
        {
            if (p.detector.envelope >= block.threshold && p.detector.samplesSinceTrigger >= p.timing.holdOffSamples)
            {
                p.detector.armed = false;
                p.detector.samplesSinceTrigger = 0;
                p.startVoice (p.detector.envelope < 0.0f ? 0.0f : std::min (1.0f, p.detector.envelope), block);
            }
        }
        else if (p.detector.envelope < block.rearmLevel)
        {
            p.detector.armed = true;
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

        if (! anySounding)
            continue;

        const auto y = tapSum * 0.6f;

        for (int c = 0; c < numChannels; ++c)
            buffer.getWritePointer (c)[n] += y;
    }
}

/** The processor's processBlock in the direct form: its engine, with its parameters' values. */
inline void processBlock (FlintwickAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    process (engine (processor), buffer,
             TapEngine::blockValues (processor.materialParam->load(), processor.decayParam->load(), processor.sensitivityParam->load()));
}
} // namespace flintwick::test::directForm

namespace flintwick::test
{
/** A float's position among all floats, so that neighbours differ by one across zero too. */
inline int64_t orderedBits (float x)
{
    int32_t raw;
    std::memcpy (&raw, &x, sizeof raw);
    const auto bits = (int64_t) raw;
    return bits < 0 ? (int64_t) std::numeric_limits<int32_t>::min() - bits : bits;
}

/** Every field of every voice record the same, bit for bit. */
inline bool sameVoiceRecords (const TapEngine& a, const TapEngine& b)
{
    auto fields = [] (const Voice& v)
    {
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

    for (size_t i = 0; i < a.voices.size(); ++i)
        if (fields (a.voices[i]) != fields (b.voices[i]))
            return false;

    return true;
}

inline bool sameVoiceRecords (FlintwickAudioProcessor& a, FlintwickAudioProcessor& b) { return sameVoiceRecords (engine (a), engine (b)); }
} // namespace flintwick::test
