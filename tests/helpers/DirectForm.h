#pragma once

#include "TapVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/** The engine in its direct form, free of JUCE and of the engine's code: one sample at a
    time, each voice rendered on its own, every formula (timing, block values, voice set-up,
    stealing, detector, rendering) and every number written out again here from the design.
    Only the Voice and Svf records are shared, as the values a voice holds. The vector engine
    is checked against it. */
namespace flintwick::test::directForm
{
/** The values a block derives from MATERIAL, DECAY and SENSITIVITY. */
struct Block
{
    float threshold, rearmLevel, decaySeconds;
    float noiseWeight, bodyWeight, pingWeight;
    double bodyCutoffHz;
    float pingOmega;
};

inline float clamp01 (float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

inline Block blockValues (float M, float D, float S)
{
    Block b {};
    b.threshold = S < 0.0f ? 0.5f : 0.5f - 0.48f * std::min (1.0f, S);
    b.rearmLevel = 0.5f * b.threshold;

    const auto m = M < 0.0f ? 0.0f : std::min (1.0f, M);
    const auto t = D * 0.001f;
    b.decaySeconds = t > 0.001f ? t : 0.001f;

    b.noiseWeight = clamp01 ((0.4f - m) / 0.4f);
    b.pingWeight = clamp01 ((m - 0.6f) / 0.4f);
    b.bodyWeight = std::max (0.0f, (1.0f - b.noiseWeight) - b.pingWeight);

    const auto x = (m - 0.3f) / 0.4f;
    b.bodyCutoffHz = x < 0.0f ? 800.0 : (x > 1.0f ? 1500.0 : (double) (700.0f * x + 800.0f));
    b.pingOmega = (b.pingWeight * 5000.0f + 3000.0f) * 6.2831855f;
    return b;
}

/** The engine's whole state. */
struct Engine
{
    double sampleRate { 44100.0 };
    float attackCoeff { 0.0f }, releaseCoeff { 0.0f };
    int32_t holdOffSamples { 882 };
    float envelope { 0.0f };
    bool armed { true };
    int32_t samplesSinceTrigger { 0 };
    std::array<Voice, 16> voices {};
    int32_t stealIndex { 0 };
    uint32_t noiseSeed { 0x9E3779B9u };

    explicit Engine (double rate) { prepare (rate); }

    void prepare (double sr)
    {
        sampleRate = sr;
        attackCoeff = (float) std::exp (-1.0 / (0.0005 * sr));
        releaseCoeff = (float) std::exp (-1.0 / (0.06 * sr));
        holdOffSamples = std::max ((int32_t) (0.02 * sr), (int32_t) 1);
        envelope = 0.0f;
        armed = true;
        samplesSinceTrigger = holdOffSamples;
        noiseSeed = 0x9E3779B9u;

        for (auto& v : voices)
        {
            v.active = false;
            v.amplitude = 0.0f;
            v.noiseFilter.ic1eq = v.noiseFilter.ic2eq = 0.0f;
            v.bodyFilter.ic1eq = v.bodyFilter.ic2eq = 0.0f;
            v.phase = 0.0f;
        }
    }
};

/** A filter's coefficients: g = tan (pi f / fs) with the ratio held below 0.49, the tangent
    correctly rounded to float (through the double tangent). */
inline void tune (Svf& f, float ratio, float k)
{
    const auto g = (float) std::tan ((double) (std::min (ratio, 0.49f) * 3.1415927f));
    f.k = k;
    f.a1 = 1.0f / ((g + k) * g + 1.0f);
    f.a2 = f.a1 * g;
    f.a3 = f.a2 * g;
}

/** Claims a voice (the first idle one, else stealIndex round-robin) and starts a tap on it. */
inline void startVoice (Engine& e, float level, const Block& b)
{
    int index = -1;
    for (int i = 0; i < 16 && index < 0; ++i)
        if (! e.voices[(size_t) i].active)
            index = i;

    if (index < 0)
    {
        index = e.stealIndex;
        e.stealIndex = (e.stealIndex + 1) % 16;
    }

    auto& v = e.voices[(size_t) index];
    e.noiseSeed += 0x9E3779B9u;

    v.active = true;
    v.rngState = e.noiseSeed | 1u;
    v.noiseFilter.ic1eq = v.noiseFilter.ic2eq = 0.0f;
    v.bodyFilter.ic1eq = v.bodyFilter.ic2eq = 0.0f;
    v.phase = 0.0f;
    v.amplitude = 1.0f;
    v.velocity = level * 0.6f + 0.4f;
    v.noiseWeight = b.noiseWeight;
    v.bodyWeight = b.bodyWeight;
    v.pingWeight = b.pingWeight;
    v.decayCoeff = std::exp (-6.9077554f / (b.decaySeconds * (float) e.sampleRate));
    tune (v.noiseFilter, (float) (3000.0 / e.sampleRate), 1.4144272f);
    tune (v.bodyFilter, (float) (b.bodyCutoffHz / e.sampleRate), 0.125f);

    v.phaseIncrement = b.pingOmega / (float) e.sampleRate;
    if (v.phaseIncrement >= 6.2831855f)
        v.phaseIncrement = std::fmod (v.phaseIncrement, 6.2831855f);
}

struct FilterOutput
{
    float band, low;
};

inline FilterOutput stepFilter (Svf& f, float u)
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
inline float kernelSine (float phase)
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

/** The sine the design names: the C library's. */
inline float librarySine (float phase) { return std::sin (phase); }

using Sine = float (*) (float);

/** Renders one sample of an active voice and advances its state. */
inline float renderVoice (Voice& v, Sine sine)
{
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
    v.phase = q >= 6.2831855f ? q - 6.2831855f : q;

    const auto a = v.amplitude;
    v.amplitude = v.decayCoeff * a;

    if (v.amplitude < 0.0001f)
        v.active = false;

    const auto t1 = hp * 0.6f;
    const auto t2 = (bp * 3.5f) * v.bodyWeight;
    const auto t3 = v.noiseWeight * t1 + t2;
    const auto t4 = sine (p) * 0.7f;
    const auto t5 = v.pingWeight * t4 + t3;

    return v.velocity * (a * t5);
}

/** One block through the engine in the direct form, in place. The caller sets flush-to-zero,
    as the plug-in does for every block. */
inline void process (Engine& e, float* const* channels, int numChannels, int numFrames, const Block& b, Sine sine = librarySine)
{
    const auto inputGain = 1.0f / (float) std::max (1, numChannels);

    for (int n = 0; n < numFrames; ++n)
    {
        auto s = 0.0f;

        for (int c = 0; c < numChannels; ++c)
            s += channels[c][n];

        auto x = std::abs (s * inputGain);

        if (! std::isfinite (x))
            x = 0.0f;

        const auto coeff = x > e.envelope ? e.attackCoeff : e.releaseCoeff;
        e.envelope = (e.envelope - x) * coeff + x;

        if (e.samplesSinceTrigger < std::numeric_limits<int32_t>::max())
            ++e.samplesSinceTrigger;

        if (e.armed)
        {
            if (e.envelope >= b.threshold && e.samplesSinceTrigger >= e.holdOffSamples)
            {
                e.armed = false;
                e.samplesSinceTrigger = 0;
                startVoice (e, e.envelope < 0.0f ? 0.0f : std::min (1.0f, e.envelope), b);
            }
        }
        else if (e.envelope < b.rearmLevel)
        {
            e.armed = true;
        }

        auto tapSum = 0.0f;
        auto anySounding = false;

        for (auto& v : e.voices)
        {
            if (v.active)
            {
                tapSum += renderVoice (v, sine);
                anySounding = true;
            }
        }

        if (! anySounding)
            continue;

        const auto y = tapSum * 0.6f;

        for (int c = 0; c < numChannels; ++c)
            channels[c][n] += y;
    }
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

/** Every field of two voices the same, bit for bit, but for the noise filter's state where the
    noise weighs zero and the phase where the ping does: nothing reads them there, and the
    kernels may leave them as they are. */
inline bool sameVoice (const Voice& a, const Voice& b)
{
    const auto noiseRead = a.noiseWeight != 0.0f || b.noiseWeight != 0.0f;
    const auto phaseRead = a.pingWeight != 0.0f || b.pingWeight != 0.0f;
    const auto filter = [] (const Svf& f) { return std::array<float, 6> { f.ic1eq, f.ic2eq, f.a1, f.a2, f.a3, f.k }; };
    const auto noiseFilter = [&] (const Voice& v)
    {
        auto f = filter (v.noiseFilter);
        if (! noiseRead)
            f[0] = f[1] = 0.0f;
        return f;
    };
    const auto fields = [&] (const Voice& v)
    {
        return std::array<float, 9> {
            v.amplitude,      v.decayCoeff, v.velocity, v.noiseWeight, v.bodyWeight, v.pingWeight, phaseRead ? v.phase : 0.0f,
            v.phaseIncrement, 0.0f
        };
    };
    const auto same = [] (const auto& x, const auto& y) { return std::memcmp (x.data(), y.data(), sizeof x) == 0; };
    return a.active == b.active && a.rngState == b.rngState && same (fields (a), fields (b)) && same (noiseFilter (a), noiseFilter (b))
           && same (filter (a.bodyFilter), filter (b.bodyFilter));
}
} // namespace flintwick::test
