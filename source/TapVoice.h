#pragma once

#include <cstdint>

/** The tap's records and the design's numbers, free of JUCE: what the engine, its vector
    kernels and the offline tools share. */
namespace flintwick
{
constexpr int numVoices = 16;              // taps that can sound at once
constexpr float twoPi = 6.2831855f;        // 2 pi rounded to float
constexpr float tapSilenceLevel = 0.0001f; // a voice falls silent once its amplitude is below this
constexpr double tailSeconds = 1.5;        // the longest tap (DECAY 1500 ms) with room to spare

// The noise filter: a high-pass at 3000 Hz, damping sqrt (2) rounded to float.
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
} // namespace flintwick
