// The voice kernels, compiled once per instruction set; Highway picks the best one the CPU
// offers at the first call. Every lane does the same float operations in the same order as
// one voice rendered on its own (no fused multiply-add: contraction is off), so every
// instruction set gives the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VoiceLanes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "VoiceLanes.h"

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
} // namespace
} // namespace flintwick
#endif

HWY_BEFORE_NAMESPACE();
namespace flintwick::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** sin (phase) for a phase in [0, 2 pi): reduced by the nearest multiple k of pi/2 (pi/2 in
    three parts, the first two short enough that k times them is exact, so the reduced value
    keeps its precision near the zeros) to r in about [-pi/4, pi/4], then the sine or the
    cosine of r by a polynomial fitted over that range, with the sign of the quadrant. Within
    1 ulp of the C library's sinf over every float in [0, 2 pi). */
template <class D, class V>
HWY_INLINE V Sine (D d, V phase)
{
    const hn::RebindToUnsigned<D> du;

    constexpr float twoOverPi = 0x1.45f306p-1f;
    constexpr float roundingShift = 0x1.8p23f; // adding it rounds to an integer, kept in the low bits
    constexpr float halfPi1 = 0x1.921fap+0f, halfPi2 = 0x1.54442p-20f, halfPi3 = 0x1.a308d4p-41f;
    constexpr float s3 = -0x1.555546p-3f, s5 = 0x1.110772p-7f, s7 = -0x1.995346p-13f;
    constexpr float c4 = 0x1.55554ap-5f, c6 = -0x1.6c0c2ep-10f, c8 = 0x1.99ea44p-16f;

    const auto shifted = hn::Add (hn::Mul (phase, hn::Set (d, twoOverPi)), hn::Set (d, roundingShift));
    const auto k = hn::Sub (shifted, hn::Set (d, roundingShift));
    const auto quadrant = hn::BitCast (du, shifted); // k in the lowest bits

    const auto r = hn::Sub (hn::Sub (hn::Sub (phase, hn::Mul (k, hn::Set (d, halfPi1))), hn::Mul (k, hn::Set (d, halfPi2))),
                            hn::Mul (k, hn::Set (d, halfPi3)));
    const auto r2 = hn::Mul (r, r);

    auto sp = hn::Set (d, s7);
    sp = hn::Add (hn::Mul (sp, r2), hn::Set (d, s5));
    sp = hn::Add (hn::Mul (sp, r2), hn::Set (d, s3));
    const auto sinR = hn::Add (r, hn::Mul (hn::Mul (r, r2), sp));

    auto cp = hn::Set (d, c8);
    cp = hn::Add (hn::Mul (cp, r2), hn::Set (d, c6));
    cp = hn::Add (hn::Mul (cp, r2), hn::Set (d, c4));
    const auto cosR = hn::Sub (hn::Set (d, 1.0f), hn::Sub (hn::Mul (hn::Set (d, 0.5f), r2), hn::Mul (hn::Mul (r2, r2), cp)));

    // Odd quadrants take the cosine; quadrants 2 and 3 flip the sign (bit 1 moved to the sign).
    const auto odd = hn::RebindMask (d, hn::TestBit (quadrant, hn::Set (du, 1u)));
    const auto sign = hn::And (hn::ShiftLeft<30> (quadrant), hn::Set (du, 0x80000000u));
    return hn::Xor (hn::IfThenElse (odd, cosR, sinR), hn::BitCast (d, sign));
}

float LaneSine (float phase)
{
    const hn::ScalableTag<float> d;
    return hn::GetLane (Sine (d, hn::Set (d, phase)));
}

/** Converts unsigned 32-bit lanes to the nearest floats, as a C++ conversion does. */
template <class D, class VU>
HWY_INLINE hn::Vec<D> UnsignedToFloat (D d, VU u)
{
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return hn::ConvertTo (d, u);
#else
    // The high and low 16 bits convert exactly, so their sum rounds once, like the
    // conversion of the whole value.
    const hn::RebindToSigned<D> di;
    const auto high = hn::ConvertTo (d, hn::BitCast (di, hn::ShiftRight<16> (u)));
    const auto low = hn::ConvertTo (d, hn::BitCast (di, hn::And (u, hn::Set (hn::RebindToUnsigned<D>(), 0xFFFFu))));
    return hn::Add (hn::Mul (high, hn::Set (d, 65536.0f)), low);
#endif
}

/** One step of the state-variable filter in its trapezoidal, topology-preserving form, with
    g = tan (pi f / fs), a1 = 1 / ((g + k) g + 1), a2 = a1 g, a3 = a2 g and input u:

        v3 = u - ic2
        v1 = a1 ic1 + a2 v3             (band-pass)
        v2 = a3 v3 + (a2 ic1 + ic2)     (low-pass)
        ic1 = 2 v1 - ic1,  ic2 = 2 v2 - ic2

    and the high-pass u - k v1 - v2. On a vector of voices; band and low come back in band
    and low. (Scalable vectors cannot be members of a struct, so nothing here returns one.) */
template <class V>
HWY_INLINE void StepFilter (V& ic1, V& ic2, V a1, V a2, V a3, V u, V& band, V& low)
{
    const auto d = hn::Sub (u, ic2);
    band = hn::Add (hn::Mul (a1, ic1), hn::Mul (a2, d));
    low = hn::Add (hn::Mul (a3, d), hn::Add (hn::Mul (a2, ic1), ic2));
    ic1 = hn::Sub (hn::Add (band, band), ic1); // band + band is 2 * band, exactly
    ic2 = hn::Sub (hn::Add (low, low), ic2);
}

/** The tap's sample from what one frame of a voice gives, on a vector of voices or of frames:

        y = velocity * (a * (pingWeight * (0.7 s) + (noiseWeight * (0.6 hp) + (3.5 bp) * bodyWeight)))

    with s the sine of the phase and velocity = 0.4 + 0.6 L from the detector's level L; the
    engine adds the voices' y in voice order and mixes 0.6 times their sum into every channel.
    Each temporary is one rounded operation, in this order, so that every instruction set and
    either form (and the direct form, one voice at a time) rounds alike. */
template <class D, class V>
HWY_INLINE V TapSample (D d, V p, V a, V hp, V bp, V velocity, V noiseWeight, V bodyWeight, V pingWeight)
{
    const auto s = Sine (d, p);
    const auto t1 = hn::Mul (hp, hn::Set (d, noiseGain));
    const auto t2 = hn::Mul (hn::Mul (bp, hn::Set (d, bodyGain)), bodyWeight);
    const auto t3 = hn::Add (hn::Mul (noiseWeight, t1), t2);
    const auto t4 = hn::Mul (s, hn::Set (d, pingGain));
    const auto t5 = hn::Add (hn::Mul (pingWeight, t4), t3);
    return hn::Mul (velocity, hn::Mul (a, t5));
}

/** Runs a vector of voices frame by frame, for numFrames frames or until every lane is silent:
    the noise, the filters, the phase and the amplitude, the chains that carry from one frame to
    the next. load (field) gives the lanes' values of a VoiceLanes field, and store (vector,
    field, from) writes a field back from lanes from, from + 1, ...; eachFrame (n, p, a, hp, bp,
    active) takes frame n: the phase and amplitude the frame starts from, the high- and
    band-passed noise, and which lanes sound.

    With PackedFilters, lanes [half, 2 half) repeat the voices of lanes [0, half), and there
    run the body filter while the lower lanes run the noise filter: one filter step serves
    both, hp is meaningful in the lower lanes and bp in the upper ones. Otherwise every lane
    is a voice of its own with both filters.

    Lanes that are silent keep the state they had when they fell silent (lanes silent from the
    start keep what they came with): every lane advances in the loop, and the kept values spare
    the frames from holding idle lanes still. counts receives how many frames each lane
    sounded. Returns in how many frames from the start some lane sounded. */
template <bool PackedFilters, class D, class Load, class Store, class EachFrame>
HWY_INLINE int RunVoices (D df, VoiceLanes& L, hn::Mask<D> active, size_t half, int numFrames, Load&& load, Store&& store,
                          EachFrame&& eachFrame, hn::Vec<hn::RebindToSigned<D>>& counts)
{
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;

    // The body filter's half of a packed field.
    const auto upper = hn::Gt (hn::Iota (di, 0), hn::Set (di, (int32_t) half - 1));
    const auto loadFilter = [&] (const auto& noiseField, const auto& bodyField)
    {
        if constexpr (PackedFilters)
            return hn::IfThenElse (hn::RebindMask (df, upper), load (bodyField), load (noiseField));
        else
            return load (noiseField);
    };

    // What rendering changes, lane by lane.
    auto amplitude = load (L.amplitude);
    auto phase = load (L.phase);
    auto noiseIc1 = loadFilter (L.noiseIc1, L.bodyIc1);
    auto noiseIc2 = loadFilter (L.noiseIc2, L.bodyIc2);
    auto bodyIc1 = load (L.bodyIc1);
    auto bodyIc2 = load (L.bodyIc2);
    auto rng = load (L.rngState);

    const auto decayCoeff = load (L.decayCoeff);
    const auto noiseA1 = loadFilter (L.noiseA1, L.bodyA1);
    const auto noiseA2 = loadFilter (L.noiseA2, L.bodyA2);
    const auto noiseA3 = loadFilter (L.noiseA3, L.bodyA3);
    const auto noiseK = load (L.noiseK);
    const auto bodyA1 = load (L.bodyA1);
    const auto bodyA2 = load (L.bodyA2);
    const auto bodyA3 = load (L.bodyA3);
    const auto phaseIncrement = load (L.phaseIncrement);

    const auto twoPiV = hn::Set (df, twoPi);
    const auto silenceLevel = hn::Set (df, tapSilenceLevel);

    auto keptAmplitude = amplitude, keptPhase = phase, keptNoiseIc1 = noiseIc1, keptNoiseIc2 = noiseIc2;
    auto keptBodyIc1 = bodyIc1, keptBodyIc2 = bodyIc2;
    auto keptRng = rng;

    // Lanes where the mask is set keep what they have now.
    const auto keep = [&] (auto mask)
    {
        const auto maskU = hn::RebindMask (du, mask);
        keptAmplitude = hn::IfThenElse (mask, amplitude, keptAmplitude);
        keptPhase = hn::IfThenElse (mask, phase, keptPhase);
        keptNoiseIc1 = hn::IfThenElse (mask, noiseIc1, keptNoiseIc1);
        keptNoiseIc2 = hn::IfThenElse (mask, noiseIc2, keptNoiseIc2);
        keptBodyIc1 = hn::IfThenElse (mask, bodyIc1, keptBodyIc1);
        keptBodyIc2 = hn::IfThenElse (mask, bodyIc2, keptBodyIc2);
        keptRng = hn::IfThenElse (maskU, rng, keptRng);
    };

    counts = hn::Zero (di);
    int n = 0;

    while (n < numFrames)
    {
        // Noise: xorshift32, then the state as a float in [-1, 1).
        auto r = rng;
        r = hn::Xor (r, hn::ShiftLeft<13> (r));
        r = hn::Xor (r, hn::ShiftRight<17> (r));
        r = hn::Xor (r, hn::ShiftLeft<5> (r));
        rng = r;
        const auto rAsFloat = UnsignedToFloat (df, r);
        const auto noise = hn::Sub (hn::Mul (rAsFloat, hn::Set (df, 0x1p-31f)), hn::Set (df, 1.0f));

        auto noiseBand = noise, noiseLow = noise, bp = noise, bodyLow = noise;
        StepFilter (noiseIc1, noiseIc2, noiseA1, noiseA2, noiseA3, noise, noiseBand, noiseLow);
        const auto hp = hn::Sub (hn::Sub (noise, hn::Mul (noiseK, noiseBand)), noiseLow);

        if constexpr (PackedFilters)
            bp = noiseBand;
        else
            StepFilter (bodyIc1, bodyIc2, bodyA1, bodyA2, bodyA3, noise, bp, bodyLow);

        const auto p = phase;
        const auto q = hn::Add (p, phaseIncrement);
        phase = hn::IfThenElse (hn::Ge (q, twoPiV), hn::Sub (q, twoPiV), q);

        const auto a = amplitude;
        amplitude = hn::Mul (decayCoeff, a);

        eachFrame (n, p, a, hp, bp, active);
        ++n;

        const auto ended = hn::And (hn::Lt (amplitude, silenceLevel), active);

        if (! hn::AllFalse (df, ended))
        {
            keep (ended);
            counts = hn::IfThenElse (hn::RebindMask (di, ended), hn::Set (di, n), counts);
            active = hn::AndNot (ended, active);

            if (hn::AllFalse (df, active))
                break;
        }
    }

    // Sounding lanes store their state now, silent ones what they kept.
    counts = hn::IfThenElse (hn::RebindMask (di, active), hn::Set (di, n), counts);
    keep (active);
    store (keptAmplitude, L.amplitude, 0);
    store (keptPhase, L.phase, 0);
    store (keptNoiseIc1, L.noiseIc1, 0);
    store (keptNoiseIc2, L.noiseIc2, 0);
    store (keptRng, L.rngState, 0);
    store (hn::VecFromMask (di, hn::RebindMask (di, active)), L.active, 0);

    if constexpr (PackedFilters)
    {
        store (keptNoiseIc1, L.bodyIc1, half);
        store (keptNoiseIc2, L.bodyIc2, half);
    }
    else
    {
        store (keptBodyIc1, L.bodyIc1, 0);
        store (keptBodyIc2, L.bodyIc2, 0);
    }

    return n;
}

/** The wide form: one vector of voices (lanes first .. first + N - 1, every voice in its own
    lane) renders its taps whole, storing each frame's samples at out[n * numVoices + lane];
    idle lanes store 0 and keep their state. Returns in how many frames from the start some
    lane sounded (none: nothing is stored). */
template <class D>
HWY_INLINE int RenderWideGroup (D df, VoiceLanes& L, size_t first, int numFrames, float* out)
{
    const hn::RebindToSigned<D> di;
    const auto active = hn::RebindMask (df, hn::Ne (hn::Load (di, L.active.data() + first), hn::Zero (di)));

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

    const auto velocity = load (L.velocity);
    const auto noiseWeight = load (L.noiseWeight);
    const auto bodyWeight = load (L.bodyWeight);
    const auto pingWeight = load (L.pingWeight);

    hn::Vec<decltype (di)> counts;
    auto n = RunVoices<false> (
        df, L, active, 0, numFrames, load, store,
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
    alignas (32) T values[2 * narrowLanes];
    hn::Store (v, d, values);

    for (int k = 0; k < count; ++k)
        field[(size_t) voices[k]] = values[from + (size_t) k];
}

/** The narrow form, for a few sounding voices: numPacked of them (at most half the lanes of
    D8, up to four), packed in voice order, run through the chains that carry from frame to
    frame, the noise filter in the lower half of the lanes and the body filter in the upper;
    what each frame needs from them is stored four lanes a frame. Then, a whole vector of
    frames at a time, each voice's sine and tap sample, added in voice order to tapSum over
    the frames the voice sounded. Returns in how many frames some voice sounded. */
template <class D8>
HWY_INLINE int RenderNarrowGroup (D8 d8, VoiceLanes& L, const int* voices, int numPacked, int numFrames, float* tapSum)
{
    constexpr int stride = (int) narrowLanes;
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
    const auto index = hn::Load (di8, packed);

    const auto load = [&] (const auto& field)
    {
        const hn::Rebind<typename std::decay_t<decltype (field)>::value_type, D8> d;
        return hn::GatherIndex (d, field.data(), index);
    };
    const auto store = [&] (auto v, auto& field, size_t from) { StoreToVoices (d8, v, field, voices, numPacked, from); };

    auto& S = L.narrow;
    hn::Vec<decltype (di8)> counts;
    const auto laneInHalf = hn::And (hn::Iota (di8, 0), hn::Set (di8, (int32_t) half - 1));
    const auto sounding = hn::RebindMask (d8, hn::Lt (laneInHalf, hn::Set (di8, numPacked)));
    const auto framesSounding = RunVoices<true> (
        d8, L, sounding, half, numFrames, load, store,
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
#endif // HWY_TARGET != HWY_SCALAR

int RenderVoiceLanes (VoiceLanes& lanes, int numFrames, float* tapSum)
{
    // Only voices sounding now can sound in this run; the others add exact zeros, which
    // change no sum, so they are left out of it.
    int soundingVoices[numVoices];
    int numSounding = 0;
    uint32_t soundingMask = 0; // bit v: voice v sounds

    for (int v = 0; v < numVoices; ++v)
    {
        if (lanes.active[(size_t) v] != 0)
        {
            soundingVoices[numSounding++] = v;
            soundingMask |= 1u << v;
        }
    }

    if (numSounding == 0)
        return 0;

    int framesSounding = 0;

#if HWY_TARGET != HWY_SCALAR
    // The narrow form packs half as many voices as a vector of up to eight lanes holds: four,
    // or two with 128-bit vectors. The portable kernel, one lane a vector, has only the wide form.
    const hn::CappedTag<float, 2 * narrowLanes> d8;
    const auto packedLanes = (int) hn::Lanes (d8) / 2;
    const auto form = forcedLaneForm.load (std::memory_order_relaxed);

    if (form == LaneForm::narrow || (form == LaneForm::automatic && numSounding <= packedLanes))
    {
        // The sums start from +0 as one voice after another would add them.
        const hn::ScalableTag<float> d;
        for (size_t n = 0; n < (size_t) numFrames; n += hn::Lanes (d))
            hn::StoreU (hn::Zero (d), d, tapSum + n);

        for (int k = 0; k < numSounding; k += packedLanes)
            framesSounding = std::max (framesSounding, RenderNarrowGroup (d8, lanes, soundingVoices + k,
                                                                          std::min (packedLanes, numSounding - k), numFrames, tapSum));
        return framesSounding;
    }
#endif

    const hn::CappedTag<float, numVoices> dc;
    const auto lanesPerGroup = hn::Lanes (dc);
    auto* samples = lanes.wide.data();

    for (size_t first = 0; first < (size_t) numVoices; first += lanesPerGroup)
        framesSounding = std::max (framesSounding, RenderWideGroup (dc, lanes, first, numFrames, samples));

#if HWY_TARGET != HWY_SCALAR
    // The voices' sums in voice order, as one voice after another would add them, a vector
    // of frames at a time. The samples, numVoices a frame, are taken apart in two four-way
    // steps: first into voices v, v + 4, v + 8 and v + 12 together, then into one vector of
    // frames per voice. Silent voices add +0, which changes no sum.
    static_assert (numVoices == 16, "two four-way steps take 16 voices apart");

    // A group none of whose voices sounded stored nothing: its lanes add +0.
    const auto groupMask = (1u << lanesPerGroup) - 1u;

    for (size_t first = 0; first < (size_t) numVoices; first += lanesPerGroup)
        if (((soundingMask >> first) & groupMask) == 0)
            for (int n = 0; n < framesSounding; ++n)
                hn::Store (hn::Zero (dc), dc, samples + n * numVoices + first);

    const hn::ScalableTag<float> d;
    const auto frameLanes = hn::Lanes (d);
    alignas (64) float together[numVoices * HWY_MAX_BYTES / sizeof (float)];

    for (size_t n = 0; n < (size_t) framesSounding; n += frameLanes)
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
#else
    // The voices' sum in voice order, as one voice after another would add it.
    for (int n = 0; n < framesSounding; ++n)
    {
        const auto* frame = samples + n * numVoices;
        auto sum = 0.0f;

        for (int k = 0; k < numSounding; ++k)
            sum += frame[soundingVoices[k]];

        tapSum[n] = sum;
    }
#endif

    return framesSounding;
}
} // namespace flintwick::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace flintwick
{
HWY_EXPORT (RenderVoiceLanes);
HWY_EXPORT (LaneSine);

int renderVoiceLanes (VoiceLanes& lanes, int numFrames, float* tapSum) noexcept
{
    return HWY_DYNAMIC_DISPATCH (RenderVoiceLanes) (lanes, numFrames, tapSum);
}

float laneSine (float phase) noexcept { return HWY_DYNAMIC_DISPATCH (LaneSine) (phase); }

void setLaneForm (LaneForm form) noexcept { forcedLaneForm.store (form, std::memory_order_relaxed); }

int64_t compiledLaneTargets() noexcept { return HWY_TARGETS; }

void VoiceLanes::load (const std::array<Voice, numVoices>& voices) noexcept
{
    // Only sounding voices are rendered: the lanes of the others keep whatever they hold, and
    // their records are left alone by store.
    loaded = 0;

    for (size_t i = 0; i < (size_t) numVoices; ++i)
    {
        const auto& v = voices[i];
        active[i] = v.active ? -1 : 0;

        if (! v.active)
            continue;

        loaded |= 1u << i;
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
        phase[i] = v.phase;
        phaseIncrement[i] = v.phaseIncrement;
        rngState[i] = v.rngState;
    }
}

void VoiceLanes::store (std::array<Voice, numVoices>& voices) const noexcept
{
    // Only the fields rendering changes, of the voices loaded; the rest are the records' own.
    for (size_t i = 0; i < (size_t) numVoices; ++i)
    {
        if ((loaded & (1u << i)) == 0)
            continue;

        auto& v = voices[i];
        v.active = active[i] != 0;
        v.amplitude = amplitude[i];
        v.noiseFilter.ic1eq = noiseIc1[i];
        v.noiseFilter.ic2eq = noiseIc2[i];
        v.bodyFilter.ic1eq = bodyIc1[i];
        v.bodyFilter.ic2eq = bodyIc2[i];
        v.phase = phase[i];
        v.rngState = rngState[i];
    }
}
} // namespace flintwick
#endif // HWY_ONCE
