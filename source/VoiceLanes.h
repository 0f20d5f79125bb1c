#pragma once

#include "TapVoice.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace flintwick
{
/** Most frames one call of renderVoiceLanes takes. */
constexpr int maxLaneFrames = 256;

/** Most voices the narrow form packs into one vector. */
constexpr size_t narrowLanes = 4;

/** The 16 voices as structure of arrays: one lane per voice, so that the vector kernels
    advance several voices with each instruction. Loaded from the voice records before the
    voices are rendered and written back to them afterwards. */
struct VoiceLanes
{
    template <typename T>
    using Lanes = std::array<T, numVoices>;

    alignas (64) Lanes<int32_t> active; // all bits set while the voice sounds, else 0
    alignas (64) Lanes<float> amplitude;
    alignas (64) Lanes<float> decayCoeff;
    alignas (64) Lanes<float> velocity;
    alignas (64) Lanes<float> noiseWeight;
    alignas (64) Lanes<float> bodyWeight;
    alignas (64) Lanes<float> pingWeight;
    alignas (64) Lanes<float> noiseIc1, noiseIc2, noiseA1, noiseA2, noiseA3, noiseK;
    alignas (64) Lanes<float> bodyIc1, bodyIc2, bodyA1, bodyA2, bodyA3;
    alignas (64) Lanes<float> phase;
    alignas (64) Lanes<float> phaseIncrement;
    alignas (64) Lanes<uint32_t> rngState;
    uint32_t loaded { 0 }; // bit v: voice v was sounding when the lanes were loaded

    // Scratch of the kernels. The narrow form's per-frame values, four lanes a frame:
    struct NarrowFrames
    {
        using Frames = std::array<float, maxLaneFrames * narrowLanes>;
        alignas (64) Frames phase, amplitude, highPassed, bandPassed;
    } narrow;

    // The wide form's samples, numVoices a frame.
    alignas (64) std::array<float, maxLaneFrames * numVoices> wide;

    void load (const std::array<Voice, numVoices>& voices) noexcept;
    void store (std::array<Voice, numVoices>& voices) const noexcept;
};

/** A tap's decay time in seconds from DECAY in milliseconds, at least 1 ms. */
inline float decaySecondsFor (float decayMs) noexcept
{
    const auto t = decayMs * 0.001f;
    return t > 0.001f ? t : 0.001f;
}

/** The per-sample multiplier that takes a tap's amplitude down by 60 dB in decaySeconds. */
inline float decayCoefficient (float decaySeconds, double sampleRate) noexcept
{
    return std::exp (-6.9077554f / (decaySeconds * (float) sampleRate));
}

/** The voice a new tap takes: the first that is not sounding, else voice stealIndex, which
    then moves on round-robin. */
template <typename IsSounding>
int claimVoice (IsSounding&& isSounding, int32_t& stealIndex) noexcept
{
    for (int v = 0; v < numVoices; ++v)
        if (! isSounding (v))
            return v;

    const auto stolen = stealIndex;
    stealIndex = (stealIndex + 1) % numVoices;
    return stolen;
}

/** Renders numFrames (at most maxLaneFrames) of every sounding voice. tapSum (maxLaneFrames
    long) receives at frame n the sum of the voices' samples, added in voice order. Returns in
    how many frames from the start some voice sounded: voices only fall silent here, so those
    frames come first, and only they carry sums. Runs the best kernel the CPU offers, in the
    form that suits the number of sounding voices; both forms give the same bits. */
int renderVoiceLanes (VoiceLanes& lanes, int numFrames, float* tapSum) noexcept;

/** The two forms of the kernels. Wide: each of the 16 voices in its own lane, every frame of
    a tap computed on those lanes. Narrow: the sounding voices packed into one vector, noise
    filter and body filter side by side, for the chains that carry from frame to frame (noise,
    filters, phase, amplitude); the sine and the tap's sample then computed a whole vector of
    frames at a time, so that a few voices cost what they need. automatic takes the narrow
    form when the sounding voices fit in one vector (four of them with 256-bit vectors or
    wider, two with 128-bit ones); the portable one-lane kernel has only the wide form. */
enum class LaneForm
{
    automatic,
    narrow,
    wide
};

/** Makes renderVoiceLanes always take one form (automatic: by the voices sounding), for tests
    and benchmarks. */
void setLaneForm (LaneForm form) noexcept;

/** The same arithmetic one voice at a time, as the vector kernels do it per lane: the sine
    every instruction set uses, within 1 ulp of the C library's over [0, 2 pi). */
float laneSine (float phase) noexcept;

/** The instruction sets renderVoiceLanes was compiled for (Highway target bits). */
int64_t compiledLaneTargets() noexcept;
} // namespace flintwick
