#pragma once

#include "TapVoice.h"

#include <array>
#include <cstdint>

namespace flintwick
{
/** Most frames one call of renderVoiceLanes takes. */
constexpr int maxLaneFrames = 256;

/** Most voices the packed form puts into one vector. */
constexpr size_t packedLanes = 4;

/** The 16 voices, held once, in the form the vector kernels read: one lane per voice in each
    field (structure of arrays), so that one instruction advances several voices; the two
    filters of a voice are its noise* and body* lanes, and which voices sound is one bit mask.
    A voice is read and set whole as a Voice record through voice () and setVoice (). */
struct VoiceLanes
{
    template <typename T>
    using Lanes = std::array<T, numVoices>;

    template <typename T>
    static constexpr Lanes<T> filled (T value) noexcept
    {
        Lanes<T> lanes {};
        for (auto& x : lanes)
            x = value;
        return lanes;
    }

    uint32_t sounding { 0 }; // bit v: voice v sounds
    alignas (64) Lanes<float> amplitude {};
    alignas (64) Lanes<float> decayCoeff {};
    alignas (64) Lanes<float> velocity { filled (1.0f) };
    alignas (64) Lanes<float> noiseWeight {}, bodyWeight {}, pingWeight {};
    alignas (64) Lanes<float> noiseIc1 {}, noiseIc2 {}, noiseA1 {}, noiseA2 {}, noiseA3 {}, noiseK {};
    alignas (64) Lanes<float> bodyIc1 {}, bodyIc2 {}, bodyA1 {}, bodyA2 {}, bodyA3 {}, bodyK {};
    alignas (64) Lanes<float> phase {};
    alignas (64) Lanes<float> phaseIncrement {};
    alignas (64) Lanes<uint32_t> rngState { filled (1u) };

    /** Voice index as one record. */
    [[nodiscard]] Voice voice (int index) const noexcept;

    /** Sets every field of voice index from a record. */
    void setVoice (int index, const Voice& v) noexcept;
};

/** The kernels' scratch for one run, beside the voices: what the packed form keeps per frame
    (four lanes a frame), and the voice-per-lane form's samples (numVoices a frame). */
struct LaneScratch
{
    using PackedFrames = std::array<float, maxLaneFrames * packedLanes>;
    alignas (64) PackedFrames phase, amplitude, highPassed, bandPassed;
    alignas (64) std::array<float, maxLaneFrames * numVoices> samples;
};

/** Renders numFrames (at most maxLaneFrames) of every sounding voice. tapSum (maxLaneFrames
    long) receives at frame n the sum of the voices' samples, added in voice order. Returns in
    how many frames from the start some voice sounded: voices only fall silent here, so those
    frames come first, and only they carry sums. Runs the best kernel the CPU offers, in the
    form that suits the number of sounding voices; both forms give the same bits. */
int renderVoiceLanes (VoiceLanes& lanes, LaneScratch& scratch, int numFrames, float* tapSum) noexcept;

/** The two forms of the kernels. Voice per lane: each of the 16 voices in its own lane, every
    frame of a tap computed on those lanes. Packed voices: the sounding voices packed into one
    vector, noise filter and body filter side by side, for the chains that carry from frame to
    frame; the sine and the tap's sample then computed a whole vector of frames at a time, so
    that a few voices cost what they need. automatic packs the voices when the sounding ones
    fit in one vector (four of them with 256-bit vectors or wider, two with 128-bit ones).
    Highway's portable fallback on GCC (SCALAR, one lane a vector) has only the voice-per-lane
    form; clang's (EMU128, four lanes) has both. */
enum class LaneForm
{
    automatic,
    packedVoices,
    voicePerLane
};

/** Makes renderVoiceLanes always take one form (automatic: by the voices sounding), for tests
    and benchmarks. */
void setLaneForm (LaneForm form) noexcept;

/** The parts of a tap a run of voices computes. MATERIAL weighs at least one of the three
    parts at zero in every tap (the ping up to 0.6, the noise from 0.4), and such a part only
    ever adds zeros to the voice's sample: its weight times a finite value, +0 or -0. The
    voices' sums start from +0, and +0 plus either zero is +0, so leaving the part out changes
    no bit of any sum; nor does anything else read it (a new tap starts its noise filter and its
    phase from zero). So a run computes a part only where some voice of it weighs that part. */
struct TapParts
{
    bool noise { true }; // the high-passed noise: the noise filter's step and its output
    bool ping { true };  // the sine and its phase
};

/** The parts the voices of a mask (bit v for voice v) weigh: those a run of them computes.
    Every part while skipping is switched off. */
TapParts partsToCompute (const VoiceLanes& lanes, uint32_t voices) noexcept;

/** Switches the skipping of parts weighed at zero on (the default) or off: off, every voice
    computes every part, as the tests and benchmarks compare. */
void setPartSkipping (bool skip) noexcept;

/** The kernels' sine over count phases in [0, 2 pi), on the best instruction set the CPU
    offers, into sines. */
void laneSines (const float* phases, float* sines, size_t count) noexcept;

/** The instruction sets renderVoiceLanes was compiled for (Highway target bits). */
int64_t compiledLaneTargets() noexcept;
} // namespace flintwick
