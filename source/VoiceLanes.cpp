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

/** Renders one vector of voices (lanes first .. first + N - 1) for numFrames frames, storing
    each frame's samples at out[n * numVoices + lane]; idle lanes store 0 and keep their state.
    Returns in how many frames from the start some lane sounded (none: nothing is stored). */
template <class D>
HWY_INLINE int RenderGroup (D df, VoiceLanes& L, size_t first, int numFrames, float* out)
{
    const hn::RebindToSigned<D> di;

    auto active = hn::RebindMask (df, hn::Ne (hn::Load (di, L.active.data() + first), hn::Zero (di)));

    if (hn::AllFalse (df, active))
        return 0;

    const hn::RebindToUnsigned<D> du;

    // What rendering changes, lane by lane.
    auto amplitude = hn::Load (df, L.amplitude.data() + first);
    auto phase = hn::Load (df, L.phase.data() + first);
    auto noiseIc1 = hn::Load (df, L.noiseIc1.data() + first);
    auto noiseIc2 = hn::Load (df, L.noiseIc2.data() + first);
    auto bodyIc1 = hn::Load (df, L.bodyIc1.data() + first);
    auto bodyIc2 = hn::Load (df, L.bodyIc2.data() + first);
    auto rng = hn::Load (du, L.rngState.data() + first);

    const auto decayCoeff = hn::Load (df, L.decayCoeff.data() + first);
    const auto velocity = hn::Load (df, L.velocity.data() + first);
    const auto noiseWeight = hn::Load (df, L.noiseWeight.data() + first);
    const auto bodyWeight = hn::Load (df, L.bodyWeight.data() + first);
    const auto pingWeight = hn::Load (df, L.pingWeight.data() + first);
    const auto noiseA1 = hn::Load (df, L.noiseA1.data() + first);
    const auto noiseA2 = hn::Load (df, L.noiseA2.data() + first);
    const auto noiseA3 = hn::Load (df, L.noiseA3.data() + first);
    const auto noiseK = hn::Load (df, L.noiseK.data() + first);
    const auto bodyA1 = hn::Load (df, L.bodyA1.data() + first);
    const auto bodyA2 = hn::Load (df, L.bodyA2.data() + first);
    const auto bodyA3 = hn::Load (df, L.bodyA3.data() + first);
    const auto phaseIncrement = hn::Load (df, L.phaseIncrement.data() + first);

    const auto twoPiV = hn::Set (df, twoPi);
    const auto silenceLevel = hn::Set (df, tapSilenceLevel);

    // Every lane advances in the loop; a lane that is silent keeps, in the kept values, the state it had
    // when it fell silent (lanes silent from the start keep what they came with), so that no
    // frame pays for holding idle lanes still.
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
        StepFilter (bodyIc1, bodyIc2, bodyA1, bodyA2, bodyA3, noise, bp, bodyLow);

        const auto p = phase;
        const auto q = hn::Add (p, phaseIncrement);
        phase = hn::IfThenElse (hn::Ge (q, twoPiV), hn::Sub (q, twoPiV), q);

        const auto a = amplitude;
        amplitude = hn::Mul (decayCoeff, a);

        const auto s = Sine (df, p);

        // The tap's sample:
        //     y = velocity * (a * (pingWeight * (0.7 s) + (noiseWeight * (0.6 hp) + (3.5 bp) * bodyWeight)))
        // with velocity = 0.4 + 0.6 L from the detector's level L; the engine adds the voices'
        // y in voice order and mixes 0.6 times their sum into every channel. Each temporary is
        // one rounded operation, in this order, so that every instruction set (and the direct
        // form, one voice at a time) rounds alike.
        const auto t1 = hn::Mul (hp, hn::Set (df, noiseGain));
        const auto t2 = hn::Mul (hn::Mul (bp, hn::Set (df, bodyGain)), bodyWeight);
        const auto t3 = hn::Add (hn::Mul (noiseWeight, t1), t2);
        const auto t4 = hn::Mul (s, hn::Set (df, pingGain));
        const auto t5 = hn::Add (hn::Mul (pingWeight, t4), t3);
        const auto y = hn::Mul (velocity, hn::Mul (a, t5));

        hn::Store (hn::IfThenElseZero (active, y), df, out + n * numVoices + first);
        ++n;

        const auto ended = hn::And (hn::Lt (amplitude, silenceLevel), active);

        if (! hn::AllFalse (df, ended))
        {
            keep (ended);
            active = hn::AndNot (ended, active);

            if (hn::AllFalse (df, active))
                break;
        }
    }

    const auto framesSounding = n;

    for (; n < numFrames; ++n)
        hn::Store (hn::Zero (df), df, out + n * numVoices + first);

    // Sounding lanes store their state now, silent ones what they kept.
    keep (active);
    hn::Store (keptAmplitude, df, L.amplitude.data() + first);
    hn::Store (keptPhase, df, L.phase.data() + first);
    hn::Store (keptNoiseIc1, df, L.noiseIc1.data() + first);
    hn::Store (keptNoiseIc2, df, L.noiseIc2.data() + first);
    hn::Store (keptBodyIc1, df, L.bodyIc1.data() + first);
    hn::Store (keptBodyIc2, df, L.bodyIc2.data() + first);
    hn::Store (keptRng, du, L.rngState.data() + first);
    hn::Store (hn::VecFromMask (di, hn::RebindMask (di, active)), di, L.active.data() + first);
    return framesSounding;
}

int RenderVoiceLanes (VoiceLanes& lanes, int numFrames, float* tapSum)
{
    const hn::CappedTag<float, numVoices> dc;
    const auto lanesPerGroup = hn::Lanes (dc);

    // Only voices sounding now can sound in this run; the others add exact zeros, which
    // change no sum, so they are left out of it.
    int soundingVoices[numVoices];
    int numSounding = 0;

    for (int v = 0; v < numVoices; ++v)
        if (lanes.active[(size_t) v] != 0)
            soundingVoices[numSounding++] = v;

    alignas (64) float samples[maxLaneFrames * numVoices];
    int framesSounding = 0;

    for (size_t first = 0; first < (size_t) numVoices; first += lanesPerGroup)
        framesSounding = std::max (framesSounding, RenderGroup (dc, lanes, first, numFrames, samples));

    // The voices' sum in voice order, as one voice after another would add it.
    for (int n = 0; n < framesSounding; ++n)
    {
        const auto* frame = samples + n * numVoices;
        auto sum = 0.0f;

        if (numSounding == numVoices)
        {
            for (int v = 0; v < numVoices; ++v)
                sum += frame[v];
        }
        else
        {
            for (int k = 0; k < numSounding; ++k)
                sum += frame[soundingVoices[k]];
        }

        tapSum[n] = sum;
    }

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

int64_t compiledLaneTargets() noexcept { return HWY_TARGETS; }

void VoiceLanes::load (const std::array<Voice, numVoices>& voices) noexcept
{
    for (size_t i = 0; i < (size_t) numVoices; ++i)
    {
        const auto& v = voices[i];
        active[i] = v.active ? -1 : 0;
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
    // Only the fields rendering changes; the rest are the records' own.
    for (size_t i = 0; i < (size_t) numVoices; ++i)
    {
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
