// The voice kernels, compiled once per instruction set; Highway picks the best one the CPU
// offers at the first call. Every lane does the same float operations in the same order as
// one voice rendered on its own (no fused multiply-add: contraction is off), so every
// instruction set gives the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VoiceLanes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "PluginProcessor.h"

#include <algorithm>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace flintwick::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** sin (phase) for a phase in [0, 2 pi): reduced by the nearest of 0, pi and 2 pi (pi in
    three parts, so the reduced value keeps its precision near the zeros), then an odd
    polynomial of degree 11 fitted to the sine over [-pi/2, pi/2]. */
template <class D, class V>
HWY_INLINE V Sine (D d, V phase)
{
    constexpr float halfPi = 1.57079637f, threeHalvesPi = 4.71238899f;
    constexpr float pi1 = 0x1.921fb6p+1f, pi2 = -0x1.777a5cp-24f, pi3 = -0x1.ee58p-49f;
    constexpr float c3 = -0x1.555556p-3f, c5 = 0x1.11110cp-7f, c7 = -0x1.a0181p-13f,
                    c9 = 0x1.7176dp-19f, c11 = -0x1.9aecaap-26f;

    const auto one = hn::Set (d, 1.0f);
    const auto secondQuarter = hn::Ge (phase, hn::Set (d, halfPi));
    const auto fourthQuarter = hn::Ge (phase, hn::Set (d, threeHalvesPi));
    const auto k = hn::Add (hn::IfThenElseZero (secondQuarter, one), hn::IfThenElseZero (fourthQuarter, one));

    const auto r = hn::Sub (hn::Sub (hn::Sub (phase, hn::Mul (k, hn::Set (d, pi1))), hn::Mul (k, hn::Set (d, pi2))),
                            hn::Mul (k, hn::Set (d, pi3)));
    const auto r2 = hn::Mul (r, r);

    auto poly = hn::Set (d, c11);
    poly = hn::Add (hn::Mul (poly, r2), hn::Set (d, c9));
    poly = hn::Add (hn::Mul (poly, r2), hn::Set (d, c7));
    poly = hn::Add (hn::Mul (poly, r2), hn::Set (d, c5));
    poly = hn::Add (hn::Mul (poly, r2), hn::Set (d, c3));
    const auto s = hn::Add (r, hn::Mul (hn::Mul (r, r2), poly));

    // Between pi/2 and 3 pi/2 the reduction was by pi, which flips the sign.
    return hn::IfThenElse (hn::AndNot (fourthQuarter, secondQuarter), hn::Neg (s), s);
}

float LaneSine (float phase)
{
    const hn::ScalableTag<float> d;
    return hn::GetLane (Sine (d, hn::Set (d, phase)));
}

/** One state-variable filter step on a vector of voices; returns band and low. */
template <class V>
struct FilterStep
{
    V band, low;
};

template <class V>
HWY_INLINE FilterStep<V> StepFilter (V& ic1, V& ic2, V a1, V a2, V a3, V u)
{
    const auto d = hn::Sub (u, ic2);
    const auto band = hn::Add (hn::Mul (a1, ic1), hn::Mul (a2, d));
    const auto low = hn::Add (hn::Mul (a3, d), hn::Add (hn::Mul (a2, ic1), ic2));
    ic1 = hn::Sub (hn::Add (band, band), ic1); // band + band is 2 * band, exactly
    ic2 = hn::Sub (hn::Add (low, low), ic2);
    return { band, low };
}

/** Renders one vector of voices (lanes first .. first + N - 1) for numFrames frames, storing
    each frame's samples at out[n * numVoices + lane]; idle lanes store 0 and keep their state. */
template <class D>
HWY_INLINE void RenderGroup (D df, VoiceLanes& L, size_t first, int numFrames, float* out, uint8_t* sounding)
{
    const hn::RebindToUnsigned<D> du;
    const hn::RebindToSigned<D> di;
    using VU = hn::Vec<decltype (du)>;

    auto active = hn::RebindMask (df, hn::Load (di, L.active.data() + first) != hn::Zero (di));

    if (hn::AllFalse (df, active))
    {
        for (int n = 0; n < numFrames; ++n)
            hn::Store (hn::Zero (df), df, out + n * VoiceLanes::numVoices + first);
        return;
    }

    auto amplitude = hn::Load (df, L.amplitude.data() + first);
    auto noiseIc1 = hn::Load (df, L.noiseIc1.data() + first);
    auto noiseIc2 = hn::Load (df, L.noiseIc2.data() + first);
    auto bodyIc1 = hn::Load (df, L.bodyIc1.data() + first);
    auto bodyIc2 = hn::Load (df, L.bodyIc2.data() + first);
    auto phase = hn::Load (df, L.phase.data() + first);
    VU rng = hn::Load (du, L.rngState.data() + first);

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

    const auto twoPi = hn::Set (df, 6.2831855f);
    const auto silenceLevel = hn::Set (df, 0.0001f);
    const auto lowMask = hn::Set (du, 0xFFFFu);

    int n = 0;

    for (; n < numFrames && ! hn::AllFalse (df, active); ++n)
    {
        sounding[n] = 1;

        // Noise: xorshift32, then the state as a float in [-1, 1). The unsigned state is
        // converted as its high and low 16 bits, both exact, so the sum rounds once, like
        // the conversion of the whole value.
        auto r = rng;
        r = hn::Xor (r, hn::ShiftLeft<13> (r));
        r = hn::Xor (r, hn::ShiftRight<17> (r));
        r = hn::Xor (r, hn::ShiftLeft<5> (r));
        const auto high = hn::ConvertTo (df, hn::BitCast (di, hn::ShiftRight<16> (r)));
        const auto low16 = hn::ConvertTo (df, hn::BitCast (di, hn::And (r, lowMask)));
        const auto rAsFloat = hn::Add (hn::Mul (high, hn::Set (df, 65536.0f)), low16);
        const auto noise = hn::Sub (hn::Mul (rAsFloat, hn::Set (df, 0x1p-31f)), hn::Set (df, 1.0f));

        auto nIc1 = noiseIc1, nIc2 = noiseIc2, bIc1 = bodyIc1, bIc2 = bodyIc2;
        const auto nf = StepFilter (nIc1, nIc2, noiseA1, noiseA2, noiseA3, noise);
        const auto hp = hn::Sub (hn::Sub (noise, hn::Mul (noiseK, nf.band)), nf.low);
        const auto bp = StepFilter (bIc1, bIc2, bodyA1, bodyA2, bodyA3, noise).band;

        const auto p = phase;
        const auto q = hn::Add (p, phaseIncrement);
        const auto nextPhase = hn::IfThenElse (hn::Ge (q, twoPi), hn::Sub (q, twoPi), q);

        const auto a = amplitude;
        const auto nextAmplitude = hn::Mul (decayCoeff, a);

        const auto s = Sine (df, p);

        const auto t1 = hn::Mul (hp, hn::Set (df, 0.6f));
        const auto t2 = hn::Mul (hn::Mul (bp, hn::Set (df, 3.5f)), bodyWeight);
        const auto t3 = hn::Add (hn::Mul (noiseWeight, t1), t2);
        const auto t4 = hn::Mul (s, hn::Set (df, 0.7f));
        const auto t5 = hn::Add (hn::Mul (pingWeight, t4), t3);
        const auto y = hn::Mul (velocity, hn::Mul (a, t5));

        hn::Store (hn::IfThenElseZero (active, y), df, out + n * VoiceLanes::numVoices + first);

        // Idle lanes keep their state as it was when they fell silent.
        const auto activeU = hn::RebindMask (du, active);
        rng = hn::IfThenElse (activeU, r, rng);
        noiseIc1 = hn::IfThenElse (active, nIc1, noiseIc1);
        noiseIc2 = hn::IfThenElse (active, nIc2, noiseIc2);
        bodyIc1 = hn::IfThenElse (active, bIc1, bodyIc1);
        bodyIc2 = hn::IfThenElse (active, bIc2, bodyIc2);
        phase = hn::IfThenElse (active, nextPhase, phase);
        amplitude = hn::IfThenElse (active, nextAmplitude, amplitude);

        active = hn::AndNot (hn::Lt (nextAmplitude, silenceLevel), active);
    }

    for (; n < numFrames; ++n)
        hn::Store (hn::Zero (df), df, out + n * VoiceLanes::numVoices + first);

    hn::Store (hn::VecFromMask (di, hn::RebindMask (di, active)), di, L.active.data() + first);
    hn::Store (amplitude, df, L.amplitude.data() + first);
    hn::Store (noiseIc1, df, L.noiseIc1.data() + first);
    hn::Store (noiseIc2, df, L.noiseIc2.data() + first);
    hn::Store (bodyIc1, df, L.bodyIc1.data() + first);
    hn::Store (bodyIc2, df, L.bodyIc2.data() + first);
    hn::Store (phase, df, L.phase.data() + first);
    hn::Store (rng, du, L.rngState.data() + first);
}

void RenderVoiceLanes (VoiceLanes& lanes, int numFrames, float* tapSum, uint8_t* sounding)
{
    const hn::CappedTag<float, VoiceLanes::numVoices> dc;
    const auto lanesPerGroup = hn::Lanes (dc);

    alignas (64) float samples[maxLaneFrames * VoiceLanes::numVoices];
    std::memset (sounding, 0, (size_t) numFrames);

    for (size_t first = 0; first < (size_t) VoiceLanes::numVoices; first += lanesPerGroup)
        RenderGroup (dc, lanes, first, numFrames, samples, sounding);

    // The voices' sum in voice order, as one voice after another would add it.
    for (int n = 0; n < numFrames; ++n)
    {
        const auto* frame = samples + n * VoiceLanes::numVoices;
        auto sum = 0.0f;

        for (int v = 0; v < VoiceLanes::numVoices; ++v)
            sum += frame[v];

        tapSum[n] = sum;
    }
}
} // namespace flintwick::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace flintwick
{
HWY_EXPORT (RenderVoiceLanes);
HWY_EXPORT (LaneSine);
} // namespace flintwick

void renderVoiceLanes (VoiceLanes& lanes, int numFrames, float* tapSum, uint8_t* sounding) noexcept
{
    using namespace flintwick;
    HWY_DYNAMIC_DISPATCH (RenderVoiceLanes) (lanes, numFrames, tapSum, sounding);
}

float laneSine (float phase) noexcept
{
    using namespace flintwick;
    return HWY_DYNAMIC_DISPATCH (LaneSine) (phase);
}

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
#endif // HWY_ONCE
