// The frame recurrence of the voices: what carries from one frame to the next (the noise
// generator, the filters' states, the phase and the amplitude), advanced frame by frame on a
// vector of voices until the run ends or every lane falls silent. Included once per
// instruction set by VoiceLanes.cpp, after VoiceFormulas-inl.h.

#if defined(FLINTWICK_VOICE_RECURRENCE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef FLINTWICK_VOICE_RECURRENCE_INL_H_
#undef FLINTWICK_VOICE_RECURRENCE_INL_H_
#else
#define FLINTWICK_VOICE_RECURRENCE_INL_H_
#endif

#include "VoiceFormulas-inl.h"
#include "VoiceLanes.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace flintwick::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** Runs a vector of voices frame by frame, for numFrames frames or until every lane is silent.
    Per frame and lane, from the voice's state:

        noise = NextNoise (rng)
        hp = HighPass (noise, k, StepFilter (noise filter, noise))
        bp = band of StepFilter (body filter, noise)
        p = phase;      phase = AdvancePhase (p, phaseIncrement)
        a = amplitude;  amplitude = decayCoeff * a
        eachFrame (n, p, a, hp, bp, sounding lanes)
        a lane falls silent once amplitude < 0.0001

    load (field) gives the lanes' values of a VoiceLanes field, loadPair (noiseField,
    bodyField) the packed lanes' values of a filter's two fields, store (vector, field, from)
    writes a field back from lanes from, from + 1, ..., and storeSounding (mask) records which
    lanes still sound.

    With PackedFilters, lanes [half, 2 half) repeat the voices of lanes [0, half) and run the
    body filter there while the lower lanes run the noise filter: one filter step serves both;
    hp is meaningful in the lower lanes and bp in the upper ones. Otherwise every lane is a
    voice with both filters.

    Every lane advances in the loop; a lane that falls silent keeps the state it had then
    (lanes silent from the start keep what they came with), so that the frames need not hold
    idle lanes still. counts receives how many frames each lane sounded. Returns in how many
    frames from the start some lane sounded. */
template <bool PackedFilters, class D, class Load, class LoadPair, class Store, class StoreSounding, class EachFrame>
HWY_INLINE int RunVoices (D df, VoiceLanes& L, hn::Mask<D> active, size_t half, int numFrames, Load&& load, LoadPair&& loadPair,
                          Store&& store, StoreSounding&& storeSounding, EachFrame&& eachFrame, hn::Vec<hn::RebindToSigned<D>>& counts)
{
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;

    // A filter's field: with PackedFilters, the noise filter's in the lower lanes and the body
    // filter's in the upper ones (loadPair); otherwise the noise filter's.
    const auto loadFilter = [&] (const auto& noiseField, const auto& bodyField)
    {
        if constexpr (PackedFilters)
            return loadPair (noiseField, bodyField);
        else
            return load (noiseField);
    };
    // The body filter's own lanes, where it has them.
    const auto loadBody = [&] (const auto& bodyField)
    {
        if constexpr (PackedFilters)
            return hn::Zero (df);
        else
            return load (bodyField);
    };

    // What rendering changes, lane by lane.
    auto amplitude = load (L.amplitude);
    auto phase = load (L.phase);
    auto noiseIc1 = loadFilter (L.noiseIc1, L.bodyIc1);
    auto noiseIc2 = loadFilter (L.noiseIc2, L.bodyIc2);
    auto bodyIc1 = loadBody (L.bodyIc1);
    auto bodyIc2 = loadBody (L.bodyIc2);
    auto rng = load (L.rngState);

    const auto decayCoeff = load (L.decayCoeff);
    const auto noiseA1 = loadFilter (L.noiseA1, L.bodyA1);
    const auto noiseA2 = loadFilter (L.noiseA2, L.bodyA2);
    const auto noiseA3 = loadFilter (L.noiseA3, L.bodyA3);
    const auto noiseK = load (L.noiseK);
    const auto bodyA1 = loadBody (L.bodyA1);
    const auto bodyA2 = loadBody (L.bodyA2);
    const auto bodyA3 = loadBody (L.bodyA3);
    const auto phaseIncrement = load (L.phaseIncrement);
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
        const auto noise = NextNoise (df, rng);

        auto noiseBand = noise, noiseLow = noise, bp = noise, bodyLow = noise;
        StepFilter (noiseIc1, noiseIc2, noiseA1, noiseA2, noiseA3, noise, noiseBand, noiseLow);
        const auto hp = HighPass (noise, noiseK, noiseBand, noiseLow);

        if constexpr (PackedFilters)
            bp = noiseBand;
        else
            StepFilter (bodyIc1, bodyIc2, bodyA1, bodyA2, bodyA3, noise, bp, bodyLow);

        const auto p = phase;
        phase = AdvancePhase (df, p, phaseIncrement);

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
    storeSounding (active);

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
} // namespace flintwick::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // FLINTWICK_VOICE_RECURRENCE_INL_H_
