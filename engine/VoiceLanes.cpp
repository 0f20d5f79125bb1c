// The voice kernels, compiled once per instruction set; Highway picks the best one the CPU
// offers at the first call. The formulas are in VoiceFormulas-inl.h, the frame recurrence in
// VoiceRecurrence-inl.h; here are the two forms that run them over groups of voices, the choice
// between the forms, the voices' sum in voice order and the dispatch.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VoiceLanes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "VoiceLanes.h"
#include "VoiceRecurrence-inl.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

#ifndef FLINTWICK_VOICE_LANES_ONCE
#define FLINTWICK_VOICE_LANES_ONCE
namespace flintwick
{
namespace
{
// The form tests and benchmarks ask for; automatic unless they do.
std::atomic<LaneForm> forcedLaneForm { LaneForm::automatic };

// Whether parts weighed at zero are left out; tests and benchmarks switch it off to compare.
std::atomic<bool> skipSilentParts { true };

// Bit v at lane v: a voice-per-lane group's lanes of the sounding mask.
alignas (64) constexpr uint32_t voiceBits[numVoices] { 1u << 0, 1u << 1, 1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
                                                       1u << 8, 1u << 9, 1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15 };
} // namespace
} // namespace flintwick
#endif

HWY_BEFORE_NAMESPACE();
namespace flintwick::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void LaneSines (const float* phases, float* sines, size_t count)
{
    const hn::ScalableTag<float> dFull;
    const auto lanesPerVector = hn::Lanes (dFull);
    size_t at = 0;

    for (; at + lanesPerVector <= count; at += lanesPerVector)
        hn::StoreU (Sine (dFull, hn::LoadU (dFull, phases + at)), dFull, sines + at);

    const hn::CappedTag<float, 1> dOne;
    for (; at < count; ++at)
        hn::StoreU (Sine (dOne, hn::LoadU (dOne, phases + at)), dOne, sines + at);
}

/** The voice-per-lane form's voices: lanes first .. first + N - 1 of a vector are voices
    first .. first + N - 1, read from and written to their fields in place. */
template <class D>
struct VoicesFromLane
{
    static constexpr bool packedFilters = false;
    static constexpr size_t upperHalf = 0;

    D df;
    VoiceLanes& lanes;
    size_t first;

    /** Each lane's bit of the sounding mask, loaded where it is needed: a vector of a sizeless
        type, as SVE's are, cannot be a member. */
    auto bits() const { return hn::Load (hn::RebindToUnsigned<D>(), voiceBits + first); }

    /** The group's bits of the sounding mask. */
    uint32_t groupBits() const { return (uint32_t) ((uint64_t { 1 } << hn::Lanes (df)) - 1u) << first; }

    template <class Field>
    auto load (const Field& field) const
    {
        const hn::Rebind<typename Field::value_type, D> dField;
        return hn::Load (dField, field.data() + first);
    }

    template <class Values, class Field>
    void store (Values values, Field& field, size_t) const
    {
        const hn::Rebind<typename Field::value_type, D> dField;
        hn::Store (values, dField, field.data() + first);
    }

    template <class Mask>
    void storeSounding (Mask stillSounding) const
    {
        // The group's bits of the mask: those of the lanes that still sound.
        const hn::RebindToUnsigned<D> du;
        const auto kept = hn::IfThenElseZero (hn::RebindMask (du, stillSounding), bits());
        lanes.sounding = (lanes.sounding & ~groupBits()) | hn::GetLane (hn::SumOfLanes (du, kept)); // distinct bits: their sum
    }
};

/** The voice-per-lane form: one vector of voices (lanes first .. first + N - 1, every voice in
    its own lane) renders its taps whole, storing each frame's samples at
    out[frame * numVoices + lane]; idle lanes store 0 and keep their state. Returns in how many
    frames from the start some lane sounded (none: nothing is stored). */
template <class D>
HWY_INLINE int RenderVoicePerLaneGroup (D df, VoiceLanes& lanes, size_t first, int numFrames, float* out)
{
    const hn::RebindToUnsigned<D> du;
    VoicesFromLane<D> voices { df, lanes, first };
    const auto active = hn::RebindMask (df, hn::Ne (hn::And (hn::Set (du, lanes.sounding), voices.bits()), hn::Zero (du)));

    if (hn::AllFalse (df, active))
        return 0;

    const auto velocity = voices.load (lanes.velocity);
    const auto noiseWeight = voices.load (lanes.noiseWeight);
    const auto bodyWeight = voices.load (lanes.bodyWeight);
    const auto pingWeight = voices.load (lanes.pingWeight);
    float* const groupOut = out + first;

    hn::Vec<hn::RebindToSigned<D>> counts;
    const auto framesSounding =
        WithParts (partsToCompute (lanes, lanes.sounding & voices.groupBits()),
                   [&] (auto parts)
                   {
                       return RunVoices (
                           df, lanes, voices, active, parts, numFrames,
                           [&, groupOut] (int frame, auto phase, auto amplitude, auto highPassed, auto bandPassed, auto sounding)
                           {
                               const auto sample = TapSample (df, parts, phase, amplitude, highPassed, bandPassed, velocity, noiseWeight,
                                                              bodyWeight, pingWeight);
                               hn::Store (hn::IfThenElseZero (sounding, sample), df, groupOut + frame * numVoices);
                           },
                           counts);
                   });

    for (int frame = framesSounding; frame < numFrames; ++frame)
        hn::Store (hn::Zero (df), df, out + frame * numVoices + first);

    return framesSounding;
}

#if HWY_TARGET != HWY_SCALAR
/** The packed form's voices: numPacked sounding voices, in voice order, in both halves of a
    vector of D8 (lanes past numPacked repeat the first voice, are silent from the start and
    are never stored); the lower half runs their noise filters, the upper their body filters.
    Their values are copied lane by lane, cheaper than a gather for so few. */
template <class D8>
struct PackedVoices
{
    static constexpr bool packedFilters = true;

    D8 d8;
    VoiceLanes& lanes;
    const int* voices;
    int numPacked;
    size_t upperHalf;
    alignas (32) int32_t voiceInLane[2 * packedLanes];

    PackedVoices (D8 dVoices, VoiceLanes& voiceLanes, const int* packedVoices, int count)
        : d8 (dVoices), lanes (voiceLanes), voices (packedVoices), numPacked (count), upperHalf (hn::Lanes (dVoices) / 2)
    {
        for (size_t lane = 0; lane < 2 * packedLanes; ++lane)
        {
            const auto slot = (int) (lane % upperHalf);
            voiceInLane[lane] = voices[slot < numPacked ? slot : 0];
        }
    }

    /** The lower half from one field, the upper from another. */
    template <class Value, class Field>
    void copyLanes (Value* into, const Field& lowerField, const Field& upperField) const
    {
        for (size_t slot = 0; slot < upperHalf; ++slot)
        {
            into[slot] = lowerField[(size_t) voiceInLane[slot]];
            into[upperHalf + slot] = upperField[(size_t) voiceInLane[slot]];
        }
    }

    template <class Field>
    auto load (const Field& field) const
    {
        // Zeroed first: GCC cannot see that copyLanes fills every lane the load reads.
        alignas (32) typename Field::value_type values[2 * packedLanes] {};
        copyLanes (values, field, field);
        return hn::Load (hn::Rebind<typename Field::value_type, D8>(), values);
    }

    template <class Field>
    auto loadFilterPair (const Field& noiseField, const Field& bodyField) const
    {
        alignas (32) float values[2 * packedLanes] {};
        copyLanes (values, noiseField, bodyField);
        return hn::Load (d8, values);
    }

    /** Writes lanes fromLane, fromLane + 1, ... to the packed voices' entries of a field. */
    template <class Values, class Value>
    void store (Values values, std::array<Value, numVoices>& field, size_t fromLane) const
    {
        const hn::Rebind<Value, D8> dField;
        alignas (32) Value stored[2 * packedLanes];
        hn::Store (values, dField, stored);

        for (int slot = 0; slot < numPacked; ++slot)
            field[(size_t) voices[slot]] = stored[fromLane + (size_t) slot];
    }

    template <class Mask>
    void storeSounding (Mask stillSounding) const
    {
        const hn::RebindToSigned<D8> di8;
        alignas (32) int32_t sounds[2 * packedLanes];
        hn::Store (hn::VecFromMask (di8, hn::RebindMask (di8, stillSounding)), di8, sounds);

        for (int slot = 0; slot < numPacked; ++slot)
        {
            const auto bit = 1u << voices[slot];
            lanes.sounding = sounds[slot] != 0 ? lanes.sounding | bit : lanes.sounding & ~bit;
        }
    }
};

/** The packed form, for a few sounding voices: numPacked of them (at most half the lanes of
    D8, up to four), packed in voice order, run through the frame recurrence, the noise filter
    in the lower half of the lanes and the body filter in the upper; what each frame needs from
    them is kept four lanes a frame. Then, a whole vector of frames at a time, each voice's tap
    sample, added in voice order to tapSum over the frames the voice sounded. Returns in how
    many frames some voice sounded. */
template <class D8>
HWY_INLINE int RenderPackedVoices (D8 d8, VoiceLanes& lanes, LaneScratch& scratch, const int* voices, int numPacked, int numFrames,
                                   float* tapSum)
{
    constexpr int stride = (int) packedLanes;
    const hn::RebindToSigned<D8> di8;
    const hn::Half<D8> dh;
    PackedVoices<D8> packed (d8, lanes, voices, numPacked);

    const auto laneInHalf = hn::And (hn::Iota (di8, 0), hn::Set (di8, (int32_t) packed.upperHalf - 1));
    const auto sounding = hn::RebindMask (d8, hn::Lt (laneInHalf, hn::Set (di8, numPacked)));
    uint32_t packedBits = 0;
    for (int slot = 0; slot < numPacked; ++slot)
        packedBits |= 1u << voices[slot];

    return WithParts (
        partsToCompute (lanes, packedBits),
        [&] (auto parts)
        {
            using Parts = decltype (parts);

            // Per frame what the samples read: the phase only for the sine, the
            // high-passed noise only for the noise.
            hn::Vec<decltype (di8)> counts;
            const auto framesSounding = RunVoices (
                d8, lanes, packed, sounding, parts, numFrames,
                [&] (int frame, auto phase, auto amplitude, auto highPassed, auto bandPassed, auto)
                {
                    if constexpr (Parts::ping)
                        hn::Store (hn::LowerHalf (dh, phase), dh, scratch.phase.data() + frame * stride);
                    hn::Store (hn::LowerHalf (dh, amplitude), dh, scratch.amplitude.data() + frame * stride);
                    if constexpr (Parts::noise)
                        hn::Store (hn::LowerHalf (dh, highPassed), dh, scratch.highPassed.data() + frame * stride);
                    hn::Store (hn::UpperHalf (dh, bandPassed), dh, scratch.bandPassed.data() + frame * stride);
                },
                counts);

            alignas (32) int32_t framesOf[2 * stride];
            hn::Store (counts, di8, framesOf);

            // Frames as lanes: four lanes a frame taken apart into one vector of frames per voice.
            const hn::ScalableTag<float> dFrames;
            const auto frameLanes = (int) hn::Lanes (dFrames);

            // Past its last frame a voice's samples are +0, which change no sum: they are left out.
            const auto addVoice = [&] (int slot, int frame, auto phase, auto amplitude, auto highPassed, auto bandPassed, auto& sum)
            {
                if (slot >= numPacked || framesOf[slot] <= frame)
                    return;

                const auto voice = (size_t) voices[slot];
                const auto sample = TapSample (dFrames, parts, phase, amplitude, highPassed, bandPassed,
                                               hn::Set (dFrames, lanes.velocity[voice]), hn::Set (dFrames, lanes.noiseWeight[voice]),
                                               hn::Set (dFrames, lanes.bodyWeight[voice]), hn::Set (dFrames, lanes.pingWeight[voice]));
                const auto framesLeft = framesOf[slot] - frame;
                sum = hn::Add (sum,
                               framesLeft >= frameLanes ? sample : hn::IfThenElseZero (hn::FirstN (dFrames, (size_t) framesLeft), sample));
            };

            for (int frame = 0; frame < framesSounding; frame += frameLanes)
            {
                hn::Vec<decltype (dFrames)> phase0, phase1, phase2, phase3, amplitude0, amplitude1, amplitude2, amplitude3;
                hn::Vec<decltype (dFrames)> highPassed0, highPassed1, highPassed2, highPassed3;
                hn::Vec<decltype (dFrames)> bandPassed0, bandPassed1, bandPassed2, bandPassed3;
                phase0 = phase1 = phase2 = phase3 = highPassed0 = highPassed1 = highPassed2 = highPassed3 = hn::Zero (dFrames);

                if constexpr (Parts::ping)
                    hn::LoadInterleaved4 (dFrames, scratch.phase.data() + frame * stride, phase0, phase1, phase2, phase3);
                hn::LoadInterleaved4 (dFrames, scratch.amplitude.data() + frame * stride, amplitude0, amplitude1, amplitude2, amplitude3);
                if constexpr (Parts::noise)
                    hn::LoadInterleaved4 (dFrames, scratch.highPassed.data() + frame * stride, highPassed0, highPassed1, highPassed2,
                                          highPassed3);
                hn::LoadInterleaved4 (dFrames, scratch.bandPassed.data() + frame * stride, bandPassed0, bandPassed1, bandPassed2,
                                      bandPassed3);

                auto sum = hn::LoadU (dFrames, tapSum + frame);
                addVoice (0, frame, phase0, amplitude0, highPassed0, bandPassed0, sum);
                addVoice (1, frame, phase1, amplitude1, highPassed1, bandPassed1, sum);
                addVoice (2, frame, phase2, amplitude2, highPassed2, bandPassed2, sum);
                addVoice (3, frame, phase3, amplitude3, highPassed3, bandPassed3, sum);
                hn::StoreU (sum, dFrames, tapSum + frame);
            }

            return framesSounding;
        });
}

/** The voices' sums in voice order, as one voice after another would add them, a vector of
    frames at a time, from the voice-per-lane form's samples (numVoices a frame). They are
    taken apart in two four-way steps: first into voices v, v + 4, v + 8 and v + 12 together,
    then into one vector of frames per voice. Silent voices add +0, which changes no sum. */
HWY_INLINE void SumInVoiceOrder (float* samples, uint32_t sounding, int numFrames, float* tapSum)
{
    static_assert (numVoices == 16, "two four-way steps take 16 voices apart");

    // A group none of whose voices sounded stored nothing: its lanes add +0.
    const hn::CappedTag<float, numVoices> dc;
    const auto lanesPerGroup = hn::Lanes (dc);
    const auto groupMask = (1u << lanesPerGroup) - 1u;

    for (size_t first = 0; first < (size_t) numVoices; first += lanesPerGroup)
        if (((sounding >> first) & groupMask) == 0)
            for (int frame = 0; frame < numFrames; ++frame)
                hn::Store (hn::Zero (dc), dc, samples + frame * numVoices + first);

    const hn::ScalableTag<float> dFrames;
    const auto frameLanes = hn::Lanes (dFrames);
    alignas (64) float together[numVoices * HWY_MAX_BYTES / sizeof (float)];

    for (size_t frame = 0; frame < (size_t) numFrames; frame += frameLanes)
    {
        // Each quarter of the frames: voices v, v + 4, v + 8 and v + 12 of them together, for v
        // from 0 to 3.
        hn::Vec<decltype (dFrames)> byFour0, byFour1, byFour2, byFour3;

        for (size_t quarter = 0; quarter < 4; ++quarter)
        {
            hn::LoadInterleaved4 (dFrames, samples + (frame + quarter * frameLanes / 4) * numVoices, byFour0, byFour1, byFour2, byFour3);
            hn::Store (byFour0, dFrames, together + (0 * 4 + quarter) * frameLanes);
            hn::Store (byFour1, dFrames, together + (1 * 4 + quarter) * frameLanes);
            hn::Store (byFour2, dFrames, together + (2 * 4 + quarter) * frameLanes);
            hn::Store (byFour3, dFrames, together + (3 * 4 + quarter) * frameLanes);
        }

        // Then one vector of frames per voice, added in voice order.
        hn::Vec<decltype (dFrames)> voice0, voice1, voice2, voice3, voice4, voice5, voice6, voice7;
        hn::Vec<decltype (dFrames)> voice8, voice9, voice10, voice11, voice12, voice13, voice14, voice15;
        hn::LoadInterleaved4 (dFrames, together + 0 * 4 * frameLanes, voice0, voice4, voice8, voice12);
        hn::LoadInterleaved4 (dFrames, together + 1 * 4 * frameLanes, voice1, voice5, voice9, voice13);
        hn::LoadInterleaved4 (dFrames, together + 2 * 4 * frameLanes, voice2, voice6, voice10, voice14);
        hn::LoadInterleaved4 (dFrames, together + 3 * 4 * frameLanes, voice3, voice7, voice11, voice15);

        auto sum = hn::Add (hn::Add (hn::Add (hn::Add (hn::Zero (dFrames), voice0), voice1), voice2), voice3);
        sum = hn::Add (hn::Add (hn::Add (hn::Add (sum, voice4), voice5), voice6), voice7);
        sum = hn::Add (hn::Add (hn::Add (hn::Add (sum, voice8), voice9), voice10), voice11);
        sum = hn::Add (hn::Add (hn::Add (hn::Add (sum, voice12), voice13), voice14), voice15);
        hn::StoreU (sum, dFrames, tapSum + frame);
    }
}
#else
/** The voices' sum in voice order, one frame at a time, over the voices that sounded (the
    others would add +0, which changes no sum). */
HWY_INLINE void SumInVoiceOrder (const float* samples, uint32_t sounding, int numFrames, float* tapSum)
{
    int voices[numVoices];
    int count = 0;
    for (auto bits = sounding; bits != 0; bits &= bits - 1)
        voices[count++] = __builtin_ctz (bits);

    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto* frameSamples = samples + frame * numVoices;
        auto sum = 0.0f;

        for (int slot = 0; slot < count; ++slot)
            sum += frameSamples[voices[slot]];

        tapSum[frame] = sum;
    }
}
#endif // HWY_TARGET != HWY_SCALAR

int RenderVoiceLanes (VoiceLanes& lanes, LaneScratch& scratch, int numFrames, float* tapSum)
{
    if (lanes.sounding == 0)
        return 0;

    int framesSounding = 0;

#if HWY_TARGET != HWY_SCALAR
    // The packed form puts half as many voices as a vector of up to eight lanes holds into
    // one: four, or two with 128-bit vectors.
    const hn::CappedTag<float, 2 * packedLanes> d8;
    const auto perVector = (int) hn::Lanes (d8) / 2;
    const auto form = forcedLaneForm.load (std::memory_order_relaxed);
    const auto numSounding = __builtin_popcount (lanes.sounding);

    if (form == LaneForm::packedVoices || (form == LaneForm::automatic && numSounding <= perVector))
    {
        // Only voices sounding now can sound in this run; the others would add exact zeros,
        // which change no sum, so they are left out of it.
        int soundingVoices[numVoices];
        int count = 0;
        for (auto bits = lanes.sounding; bits != 0; bits &= bits - 1)
            soundingVoices[count++] = __builtin_ctz (bits);

        // The sums start from +0 as one voice after another would add them.
        const hn::ScalableTag<float> dFrames;
        for (size_t frame = 0; frame < (size_t) numFrames; frame += hn::Lanes (dFrames))
            hn::StoreU (hn::Zero (dFrames), dFrames, tapSum + frame);

        for (int first = 0; first < numSounding; first += perVector)
            framesSounding = std::max (framesSounding, RenderPackedVoices (d8, lanes, scratch, soundingVoices + first,
                                                                           std::min (perVector, numSounding - first), numFrames, tapSum));
        return framesSounding;
    }
#endif

    const hn::CappedTag<float, numVoices> dc;
    const auto lanesPerGroup = hn::Lanes (dc);
    auto* samples = scratch.samples.data();
    const auto soundingBefore = lanes.sounding;

    for (size_t first = 0; first < (size_t) numVoices; first += lanesPerGroup)
        framesSounding = std::max (framesSounding, RenderVoicePerLaneGroup (dc, lanes, first, numFrames, samples));

    SumInVoiceOrder (samples, soundingBefore, framesSounding, tapSum);
    return framesSounding;
}
} // namespace flintwick::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace flintwick
{
HWY_EXPORT (RenderVoiceLanes);
HWY_EXPORT (LaneSines);

int renderVoiceLanes (VoiceLanes& lanes, LaneScratch& scratch, int numFrames, float* tapSum) noexcept
{
    return HWY_DYNAMIC_DISPATCH (RenderVoiceLanes) (lanes, scratch, numFrames, tapSum);
}

void laneSines (const float* phases, float* sines, size_t count) noexcept { HWY_DYNAMIC_DISPATCH (LaneSines) (phases, sines, count); }

void setLaneForm (LaneForm form) noexcept { forcedLaneForm.store (form, std::memory_order_relaxed); }

TapParts partsToCompute (const VoiceLanes& lanes, uint32_t voices) noexcept
{
    if (! skipSilentParts.load (std::memory_order_relaxed))
        return {};

    TapParts parts { false, false };
    for (auto bits = voices; bits != 0; bits &= bits - 1)
    {
        const auto voice = (size_t) __builtin_ctz (bits);
        parts.noise = parts.noise || lanes.noiseWeight[voice] != 0.0f;
        parts.ping = parts.ping || lanes.pingWeight[voice] != 0.0f;
    }
    return parts;
}

void setPartSkipping (bool skip) noexcept { skipSilentParts.store (skip, std::memory_order_relaxed); }

int64_t compiledLaneTargets() noexcept { return HWY_TARGETS; }

Voice VoiceLanes::voice (int index) const noexcept
{
    const auto at = (size_t) index;
    Voice voice;
    voice.active = (sounding & (1u << index)) != 0;
    voice.amplitude = amplitude[at];
    voice.decayCoeff = decayCoeff[at];
    voice.velocity = velocity[at];
    voice.noiseWeight = noiseWeight[at];
    voice.bodyWeight = bodyWeight[at];
    voice.pingWeight = pingWeight[at];
    voice.noiseFilter = { noiseIc1[at], noiseIc2[at], noiseA1[at], noiseA2[at], noiseA3[at], noiseK[at] };
    voice.bodyFilter = { bodyIc1[at], bodyIc2[at], bodyA1[at], bodyA2[at], bodyA3[at], bodyK[at] };
    voice.phase = phase[at];
    voice.phaseIncrement = phaseIncrement[at];
    voice.rngState = rngState[at];
    return voice;
}

void VoiceLanes::setVoice (int index, const Voice& voice) noexcept
{
    const auto at = (size_t) index;
    sounding = voice.active ? sounding | (1u << index) : sounding & ~(1u << index);
    amplitude[at] = voice.amplitude;
    decayCoeff[at] = voice.decayCoeff;
    velocity[at] = voice.velocity;
    noiseWeight[at] = voice.noiseWeight;
    bodyWeight[at] = voice.bodyWeight;
    pingWeight[at] = voice.pingWeight;
    noiseIc1[at] = voice.noiseFilter.ic1eq;
    noiseIc2[at] = voice.noiseFilter.ic2eq;
    noiseA1[at] = voice.noiseFilter.a1;
    noiseA2[at] = voice.noiseFilter.a2;
    noiseA3[at] = voice.noiseFilter.a3;
    noiseK[at] = voice.noiseFilter.k;
    bodyIc1[at] = voice.bodyFilter.ic1eq;
    bodyIc2[at] = voice.bodyFilter.ic2eq;
    bodyA1[at] = voice.bodyFilter.a1;
    bodyA2[at] = voice.bodyFilter.a2;
    bodyA3[at] = voice.bodyFilter.a3;
    bodyK[at] = voice.bodyFilter.k;
    phase[at] = voice.phase;
    phaseIncrement[at] = voice.phaseIncrement;
    rngState[at] = voice.rngState;
}
} // namespace flintwick
#endif // HWY_ONCE
