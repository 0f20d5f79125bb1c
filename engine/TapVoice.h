#pragma once

#include "PortableMath.h"

#include <cstdint>

/** The tap's numbers, its records and the rules that start and steal voices, free of JUCE:
    what the engine, its vector kernels and the offline programs share. */
namespace flintwick
{
constexpr int numVoices = 16;              // taps that can sound at once
constexpr float twoPi = 6.2831855f;        // 2 pi rounded to float
constexpr float tapSilenceLevel = 0.0001f; // a voice falls silent once its amplitude is below this
constexpr double tailSeconds = 1.5;        // the longest tap (DECAY 1500 ms) with room to spare

// The noise filter: a high-pass at 3000 Hz, damping 1 / 0.707 (Q 0.707) rounded to float.
constexpr double noiseHighPassHz = 3000.0;
constexpr float noiseFilterDamping = 1.4144272f;

// The body filter: a resonant band-pass (Q 8) tuned from 800 to 1500 Hz by MATERIAL.
constexpr float bodyLowestHz = 800.0f;
constexpr float bodySpanHz = 700.0f;
constexpr float bodyFilterDamping = 0.125f;

// The ping: a sine from 3000 Hz (no ping weight) to 8000 Hz (full ping weight).
constexpr float pingLowestHz = 3000.0f;
constexpr float pingSpanHz = 5000.0f;

// The tap's mix (see the kernel): noise, body and ping gains, and the output gain.
constexpr float noiseGain = 0.6f;
constexpr float bodyGain = 3.5f;
constexpr float pingGain = 0.7f;
constexpr float outputGain = 0.6f;

// A tap's velocity from the detector's level L in [0, 1]: 0.4 + 0.6 L.
constexpr float velocityFloor = 0.4f;
constexpr float velocitySpan = 0.6f;

/** Highest frequency-to-sample-rate ratio a filter is tuned to. Keeps the tangent finite and
    positive when a filter frequency would reach half the sample rate (below 6 kHz); at 22050 Hz
    and above no filter comes near it. */
constexpr float maxFilterRatio = 0.49f;

/** One state-variable filter, trapezoidal integration (topology-preserving form). */
struct Svf
{
    float ic1eq { 0.0f }; // first integrator state
    float ic2eq { 0.0f }; // second integrator state
    float a1 { 0.0f };    // 1 / ((g + k) * g + 1)
    float a2 { 0.0f };    // a1 * g
    float a3 { 0.0f };    // a2 * g
    float k { 0.0f };     // damping, 1 / Q
};

/** One tap: noise through a high-pass and a resonant band-pass, plus a sine, under one decay. */
struct Voice
{
    bool active { false };
    float amplitude { 0.0f };  // exponential decay, 1 at the start of a tap
    float decayCoeff { 0.0f }; // per-sample multiplier of amplitude
    float velocity { 1.0f };   // 0.4 .. 1 from the onset level
    float noiseWeight { 0.0f };
    float bodyWeight { 0.0f };
    float pingWeight { 0.0f };
    Svf noiseFilter;               // high-pass at 3000 Hz
    Svf bodyFilter;                // band-pass at 800 .. 1500 Hz
    float phase { 0.0f };          // sine phase in radians, below 2 pi
    float phaseIncrement { 0.0f }; // radians per sample
    uint32_t rngState { 1 };       // xorshift32 state, odd once the voice has started
};

/** A tap's decay time in seconds from DECAY in milliseconds, at least 1 ms. */
inline float decaySecondsFor (float decayMs) noexcept
{
    const auto t = decayMs * 0.001f;
    return t > 0.001f ? t : 0.001f;
}

/** The per-sample multiplier that takes a tap's amplitude down by 60 dB in decaySeconds, with
    the engine's own expf: the same bits on every system. */
inline float decayCoefficient (float decaySeconds, double sampleRate) noexcept
{
    return portable::expf (-6.9077554f / (decaySeconds * (float) sampleRate));
}

/** tan (x) rounded to float, for a filter's x = pi f / fs in (0, 0.49 pi]: the same bits on
    every CPU, unlike the C libraries' tanf, which round some of these arguments differently.

    Above pi/4 the tangent is 1 / tan (pi/2 - x), with pi/2 - x exact (pi/2 in two parts, and
    x within a factor 2 of the first part); so the reduced y lies in [0, pi/4]. There
    tan (y) = sin (y) / cos (y), each a Taylor polynomial in double (the terms left out are
    below 1e-19 of the result), plain multiplies and adds in a fixed order. The double is
    within a few units of its last place of the true tangent, so rounding it to float gives
    the correctly rounded tangent but for arguments whose tangent lies within about 1e-16 of
    the middle between two floats (none of the floats the filters are tuned with, measured by
    the sine check's tangent test). */
inline float filterTangent (float x) noexcept
{
    constexpr double halfPiHigh = 0x1.921fb54442d18p+0, halfPiLow = 0x1.1a62633145c07p-54;
    constexpr double quarterPi = 0x1.921fb54442d18p-1;

    const auto xd = (double) x;
    const auto above = xd > quarterPi;
    const auto y = above ? (halfPiHigh - xd) + halfPiLow : xd;
    const auto y2 = y * y;

    // sin (y) = y (1 - y^2/(2 3) (1 - y^2/(4 5) (1 - ...))) to the y^22/23! term, and
    // cos (y) = 1 - y^2/(1 2) (1 - y^2/(3 4) (1 - ...)) to the y^24/24! term, from the inside out.
    auto sinPoly = 1.0, cosPoly = 1.0;

    for (int i = 11; i >= 1; --i)
        sinPoly = 1.0 - y2 / (double) (2 * i * (2 * i + 1)) * sinPoly;

    for (int i = 12; i >= 1; --i)
        cosPoly = 1.0 - y2 / (double) ((2 * i - 1) * 2 * i) * cosPoly;

    const auto sinY = y * sinPoly;
    return (float) (above ? cosPoly / sinY : sinY / cosPoly);
}

/** A state-variable filter's coefficients (see Svf). */
struct FilterTuning
{
    float a1, a2, a3, k;
};

/** The coefficients for a frequency-to-sample-rate ratio and a damping k (1 / Q):
    g = tan (pi ratio), the ratio held to at most maxFilterRatio, a1 = 1 / ((g + k) g + 1),
    a2 = a1 g, a3 = a2 g. */
inline FilterTuning filterTuning (float ratio, float k) noexcept
{
    const auto g = filterTangent ((ratio < maxFilterRatio ? ratio : maxFilterRatio) * 3.1415927f);
    const auto a1 = 1.0f / ((g + k) * g + 1.0f);
    const auto a2 = a1 * g;
    return { a1, a2, a2 * g, k };
}

/** The voice a new tap takes, from the mask of the voices sounding (bit v for voice v): the
    first that is not sounding, else voice stealIndex, which then moves on round-robin. */
inline int claimVoice (uint32_t sounding, int32_t& stealIndex) noexcept
{
    for (int v = 0; v < numVoices; ++v)
        if ((sounding & (1u << v)) == 0)
            return v;

    const auto stolen = stealIndex;
    stealIndex = (stealIndex + 1) % numVoices;
    return stolen;
}
} // namespace flintwick
