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
    const hn::ScalableTag<float> d;
    const auto N = hn::Lanes (d);
    size_t i = 0;

    for (; i + N <= count; i += N)
        hn::StoreU (Sine (d, hn::LoadU (d, phases + i)), d, sines + i);

    const hn::CappedTag<float, 1> d1;
    for (; i < count; ++i)
        hn::StoreU (Sine (d1, hn::LoadU (d1, phases + i)), d1, sines + i);
}

/** The voice-per-lane form: one vector of voices (lanes first .. first + N - 1, every voice in
    its own lane) renders its taps whole, storing each frame's samples at
    out[n * numVoices + lane]; idle lanes store 0 and keep their state. Returns in how many
    frames from the start some lane sounded (none: nothing is stored). */
template <class D>
HWY_INLINE int RenderVoicePerLaneGroup (D df, VoiceLanes& L, size_t first, int numFrames, float* out)
{
    const hn::RebindToUnsigned<D> du;
    const auto bits = hn::Load (du, voiceBits + first);
    const auto active = hn::RebindMask (df, hn::Ne (hn::And (hn::Set (du, L.sounding), bits), hn::Zero (du)));

    if (hn::AllFalse (df, active))
        return 0;

    const auto load = [&] (const auto& field)
    {
        const hn::Rebind<typename std::decay_t<decltype (field)>::value_type, D> d;
        return hn::Load (d, field.data() + first);
    };
    const auto store = [&] (auto v, auto& field, size_t)
    {
        const hn::Rebind<typename std::decay_t<decltype (field)>::value_type, D> d;
        hn::Store (v, d, field.data() + first);
    };
    const auto storeSounding = [&] (auto stillSounding)
    {
        // The group's bits of the mask: those of the lanes that still sound.
        const auto groupBits = (uint32_t) ((uint64_t { 1 } << hn::Lanes (df)) - 1u) << first;
        const auto kept = hn::IfThenElseZero (hn::RebindMask (du, stillSounding), bits);
        L.sounding = (L.sounding & ~groupBits) | hn::GetLane (hn::SumOfLanes (du, kept)); // distinct bits: their sum
    };

    const auto velocity = load (L.velocity);
    const auto noiseWeight = load (L.noiseWeight);
    const auto bodyWeight = load (L.bodyWeight);
    const auto pingWeight = load (L.pingWeight);

    hn::Vec<hn::RebindToSigned<D>> counts;
    auto n = RunVoices<false> (
        df, L, active, 0, numFrames, load, [] (const auto&, const auto&) {}, store, storeSounding,
        [&] (int frame, auto p, auto a, auto hp, auto bp, auto sounding)
        {
            const auto y = TapSample (df, p, a, hp, bp, velocity, noiseWeight, bodyWeight, pingWeight);
            hn::Store (hn::IfThenElseZero (sounding, y), df, out + frame * numVoices + first);
        },
        counts);

    const auto framesSounding = n;

    for (; n < numFrames; ++n)
        hn::Store (hn::Zero (df), df, out + n * numVoices + first);

    return framesSounding;
}

#if HWY_TARGET != HWY_SCALAR
/** Writes lanes from, from + 1, ... of v to the given voices' entries of a VoiceLanes field. */
template <class D8, class V, class T>
HWY_INLINE void StoreToVoices (D8, V v, std::array<T, numVoices>& field, const int* voices, int count, size_t from)
{
    const hn::Rebind<T, D8> d;
    alignas (32) T values[2 * packedLanes];
    hn::Store (v, d, values);

    for (int k = 0; k < count; ++k)
        field[(size_t) voices[k]] = values[from + (size_t) k];
}

/** The packed form, for a few sounding voices: numPacked of them (at most half the lanes of
    D8, up to four), packed in voice order, run through the frame recurrence, the noise filter
    in the lower half of the lanes and the body filter in the upper; what each frame needs from
    them is kept four lanes a frame. Then, a whole vector of frames at a time, each voice's tap
    sample, added in voice order to tapSum over the frames the voice sounded. Returns in how
    many frames some voice sounded. */
template <class D8>
HWY_INLINE int RenderPackedVoices (D8 d8, VoiceLanes& L, LaneScratch& S, const int* voices, int numPacked, int numFrames, float* tapSum)
{
    constexpr int stride = (int) packedLanes;
    const hn::RebindToSigned<D8> di8;
    const hn::Half<D8> dh;
    const auto half = hn::Lanes (dh);

    // Both halves hold the packed voices; lanes past numPacked repeat the first voice, are
    // silent from the start and are never stored.
    alignas (32) int32_t packed[2 * stride];
    for (size_t k = 0; k < 2 * (size_t) stride; ++k)
    {
        const auto i = (int) (k % half);
        packed[k] = voices[i < numPacked ? i : 0];
    }

    // The packed voices' values of a field, copied lane by lane (cheaper than a gather for so
    // few), in both halves; loadPair takes the upper half from the body filter's field.
    const auto copyLanes = [&] (auto* into, const auto& lowerField, const auto& upperField)
    {
        for (size_t k = 0; k < half; ++k)
        {
            into[k] = lowerField[(size_t) packed[k]];
            into[half + k] = upperField[(size_t) packed[k]];
        }
    };
    const auto load = [&] (const auto& field)
    {
        alignas (32) typename std::decay_t<decltype (field)>::value_type values[2 * packedLanes];
        copyLanes (values, field, field);
        return hn::Load (hn::Rebind<typename std::decay_t<decltype (field)>::value_type, D8>(), values);
    };
    const auto loadPair = [&] (const auto& noiseField, const auto& bodyField)
    {
        alignas (32) float values[2 * packedLanes];
        copyLanes (values, noiseField, bodyField);
        return hn::Load (d8, values);
    };
    const auto store = [&] (auto v, auto& field, size_t from) { StoreToVoices (d8, v, field, voices, numPacked, from); };
    const auto storeSounding = [&] (auto stillSounding)
    {
        alignas (32) int32_t sounds[2 * packedLanes];
        hn::Store (hn::VecFromMask (di8, hn::RebindMask (di8, stillSounding)), di8, sounds);

        for (int k = 0; k < numPacked; ++k)
            L.sounding = sounds[k] != 0 ? L.sounding | (1u << voices[k]) : L.sounding & ~(1u << voices[k]);
    };

    hn::Vec<decltype (di8)> counts;
    const auto laneInHalf = hn::And (hn::Iota (di8, 0), hn::Set (di8, (int32_t) half - 1));
    const auto sounding = hn::RebindMask (d8, hn::Lt (laneInHalf, hn::Set (di8, numPacked)));
    const auto framesSounding = RunVoices<true> (
        d8, L, sounding, half, numFrames, load, loadPair, store, storeSounding,
        [&] (int n, auto p, auto a, auto hp, auto bp, auto)
        {
            hn::Store (hn::LowerHalf (dh, p), dh, S.phase.data() + n * stride);
            hn::Store (hn::LowerHalf (dh, a), dh, S.amplitude.data() + n * stride);
            hn::Store (hn::LowerHalf (dh, hp), dh, S.highPassed.data() + n * stride);
            hn::Store (hn::UpperHalf (dh, bp), dh, S.bandPassed.data() + n * stride);
        },
        counts);

    alignas (32) int32_t framesOf[2 * stride];
    hn::Store (counts, di8, framesOf);

    // Frames as lanes: four lanes a frame taken apart into one vector of frames per voice.
    const hn::ScalableTag<float> d;
    const auto frameLanes = (int) hn::Lanes (d);

    // Past its last frame a voice's samples are +0, which change no sum: they are left out.
    const auto addVoice = [&] (int k, int n, auto p, auto a, auto hp, auto bp, auto& sum)
    {
        if (k >= numPacked || framesOf[k] <= n)
            return;

        const auto v = (size_t) voices[k];
        const auto y = TapSample (d, p, a, hp, bp, hn::Set (d, L.velocity[v]), hn::Set (d, L.noiseWeight[v]), hn::Set (d, L.bodyWeight[v]),
                                  hn::Set (d, L.pingWeight[v]));
        sum = hn::Add (sum, framesOf[k] - n >= frameLanes ? y : hn::IfThenElseZero (hn::FirstN (d, (size_t) (framesOf[k] - n)), y));
    };

    for (int n = 0; n < framesSounding; n += frameLanes)
    {
        hn::Vec<decltype (d)> p0, p1, p2, p3, a0, a1, a2, a3, hp0, hp1, hp2, hp3, bp0, bp1, bp2, bp3;
        hn::LoadInterleaved4 (d, S.phase.data() + n * stride, p0, p1, p2, p3);
        hn::LoadInterleaved4 (d, S.amplitude.data() + n * stride, a0, a1, a2, a3);
        hn::LoadInterleaved4 (d, S.highPassed.data() + n * stride, hp0, hp1, hp2, hp3);
        hn::LoadInterleaved4 (d, S.bandPassed.data() + n * stride, bp0, bp1, bp2, bp3);

        auto sum = hn::LoadU (d, tapSum + n);
        addVoice (0, n, p0, a0, hp0, bp0, sum);
        addVoice (1, n, p1, a1, hp1, bp1, sum);
        addVoice (2, n, p2, a2, hp2, bp2, sum);
        addVoice (3, n, p3, a3, hp3, bp3, sum);
        hn::StoreU (sum, d, tapSum + n);
    }

    return framesSounding;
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
            for (int n = 0; n < numFrames; ++n)
                hn::Store (hn::Zero (dc), dc, samples + n * numVoices + first);

    const hn::ScalableTag<float> d;
    const auto frameLanes = hn::Lanes (d);
    alignas (64) float together[numVoices * HWY_MAX_BYTES / sizeof (float)];

    for (size_t n = 0; n < (size_t) numFrames; n += frameLanes)
    {
        hn::Vec<decltype (d)> c0, c1, c2, c3;

        for (size_t k = 0; k < 4; ++k)
        {
            hn::LoadInterleaved4 (d, samples + (n + k * frameLanes / 4) * numVoices, c0, c1, c2, c3);
            hn::Store (c0, d, together + (0 * 4 + k) * frameLanes);
            hn::Store (c1, d, together + (1 * 4 + k) * frameLanes);
            hn::Store (c2, d, together + (2 * 4 + k) * frameLanes);
            hn::Store (c3, d, together + (3 * 4 + k) * frameLanes);
        }

        hn::Vec<decltype (d)> v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15;
        hn::LoadInterleaved4 (d, together + 0 * 4 * frameLanes, v0, v4, v8, v12);
        hn::LoadInterleaved4 (d, together + 1 * 4 * frameLanes, v1, v5, v9, v13);
        hn::LoadInterleaved4 (d, together + 2 * 4 * frameLanes, v2, v6, v10, v14);
        hn::LoadInterleaved4 (d, together + 3 * 4 * frameLanes, v3, v7, v11, v15);

        auto sum = hn::Add (hn::Add (hn::Add (hn::Add (hn::Zero (d), v0), v1), v2), v3);
        sum = hn::Add (hn::Add (hn::Add (hn::Add (sum, v4), v5), v6), v7);
        sum = hn::Add (hn::Add (hn::Add (hn::Add (sum, v8), v9), v10), v11);
        sum = hn::Add (hn::Add (hn::Add (hn::Add (sum, v12), v13), v14), v15);
        hn::StoreU (sum, d, tapSum + n);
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

    for (int n = 0; n < numFrames; ++n)
    {
        const auto* frame = samples + n * numVoices;
        auto sum = 0.0f;

        for (int k = 0; k < count; ++k)
            sum += frame[voices[k]];

        tapSum[n] = sum;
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
        int k = 0;
        for (auto bits = lanes.sounding; bits != 0; bits &= bits - 1)
            soundingVoices[k++] = __builtin_ctz (bits);

        // The sums start from +0 as one voice after another would add them.
        const hn::ScalableTag<float> d;
        for (size_t n = 0; n < (size_t) numFrames; n += hn::Lanes (d))
            hn::StoreU (hn::Zero (d), d, tapSum + n);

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

int64_t compiledLaneTargets() noexcept { return HWY_TARGETS; }

Voice VoiceLanes::voice (int index) const noexcept
{
    const auto i = (size_t) index;
    Voice v;
    v.active = (sounding & (1u << index)) != 0;
    v.amplitude = amplitude[i];
    v.decayCoeff = decayCoeff[i];
    v.velocity = velocity[i];
    v.noiseWeight = noiseWeight[i];
    v.bodyWeight = bodyWeight[i];
    v.pingWeight = pingWeight[i];
    v.noiseFilter = { noiseIc1[i], noiseIc2[i], noiseA1[i], noiseA2[i], noiseA3[i], noiseK[i] };
    v.bodyFilter = { bodyIc1[i], bodyIc2[i], bodyA1[i], bodyA2[i], bodyA3[i], bodyK[i] };
    v.phase = phase[i];
    v.phaseIncrement = phaseIncrement[i];
    v.rngState = rngState[i];
    return v;
}

void VoiceLanes::setVoice (int index, const Voice& v) noexcept
{
    const auto i = (size_t) index;
    sounding = v.active ? sounding | (1u << index) : sounding & ~(1u << index);
    amplitude[i] = v.amplitude;
    decayCoeff[i] = v.decayCoeff;
    velocity[i] = v.velocity;
    noiseWeight[i] = v.noiseWeight;
    bodyWeight[i] = v.bodyWeight;
    pingWeight[i] = v.pingWeight;
    noiseIc1[i] = v.noiseFilter.ic1eq;
    noiseIc2[i] = v.noiseFilter.ic2eq;
    noiseA1[i] = v.noiseFilter.a1;
    noiseA2[i] = v.noiseFilter.a2;
    noiseA3[i] = v.noiseFilter.a3;
    noiseK[i] = v.noiseFilter.k;
    bodyIc1[i] = v.bodyFilter.ic1eq;
    bodyIc2[i] = v.bodyFilter.ic2eq;
    bodyA1[i] = v.bodyFilter.a1;
    bodyA2[i] = v.bodyFilter.a2;
    bodyA3[i] = v.bodyFilter.a3;
    bodyK[i] = v.bodyFilter.k;
    phase[i] = v.phase;
    phaseIncrement[i] = v.phaseIncrement;
    rngState[i] = v.rngState;
}
} // namespace flintwick
#endif // HWY_ONCE
