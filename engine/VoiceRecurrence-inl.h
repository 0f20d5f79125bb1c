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
        hp = HighPass (noise, k, StepFilter (noise filter, noise))     if Parts::noise, else 0
        bp = band of StepFilter (body filter, noise)
        p = phase;      phase = AdvancePhase (p, phaseIncrement)                if Parts::ping
        a = amplitude;  amplitude = decayCoeff * a
        frameOut (frame, p, a, hp, bp, sounding lanes)
        a lane falls silent once amplitude < 0.0001

    The Voices policy says which voices the lanes hold and where their state lives:

        Voices::packedFilters   lanes [upperHalf, 2 upperHalf) repeat the voices of lanes
                                [0, upperHalf) and run the body filter there while the lower
                                lanes run the noise filter: one filter step serves both, hp is
                                meaningful in the lower lanes and bp in the upper ones.
                                Otherwise every lane is a voice with both filters.
        load (field)            the lanes' values of a VoiceLanes field
        loadFilterPair (noiseField, bodyField)
                                packed filters: the noise filter's field in the lower lanes,
                                the body filter's in the upper ones
        store (values, field, fromLane)
                                writes a field back from lanes fromLane, fromLane + 1, ...
        storeSounding (mask)    records which lanes still sound
        upperHalf               packed filters: the first lane of the body filters

    Without the noise (Parts::noise false) the noise filter does not step where it has lanes of
    its own, and without the ping the phase does not advance: their state stays as it is, and
    nothing reads it (a new tap starts both from zero).

    Every lane advances in the loop; a lane that falls silent keeps the state it had then
    (lanes silent from the start keep what they came with), so that the frames need not hold
    idle lanes still. counts receives how many frames each lane sounded. Returns in how many
    frames from the start some lane sounded. */
template <class Parts, class D, class Voices, class FrameOut>
HWY_INLINE int RunVoices (D df, VoiceLanes& lanes, Voices& voices, hn::Mask<D> active, Parts, int numFrames, FrameOut&& frameOut,
                          hn::Vec<hn::RebindToSigned<D>>& counts)
{
    constexpr bool packedFilters = Voices::packedFilters;
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;

    // A filter's field: with packed filters, the noise filter's in the lower lanes and the body
    // filter's in the upper ones; otherwise the noise filter's.
    const auto loadFilter = [&] (const auto& noiseField, const auto& bodyField)
    {
        if constexpr (packedFilters)
            return voices.loadFilterPair (noiseField, bodyField);
        else
            return voices.load (noiseField);
    };
    // The body filter's own lanes, where it has them.
    const auto loadBody = [&] (const auto& bodyField)
    {
        if constexpr (packedFilters)
            return hn::Zero (df);
        else
            return voices.load (bodyField);
    };

    // What rendering changes, lane by lane.
    auto amplitude = voices.load (lanes.amplitude);
    auto phase = voices.load (lanes.phase);
    auto noiseIc1 = loadFilter (lanes.noiseIc1, lanes.bodyIc1);
    auto noiseIc2 = loadFilter (lanes.noiseIc2, lanes.bodyIc2);
    auto bodyIc1 = loadBody (lanes.bodyIc1);
    auto bodyIc2 = loadBody (lanes.bodyIc2);
    auto rng = voices.load (lanes.rngState);

    const auto decayCoeff = voices.load (lanes.decayCoeff);
    const auto noiseA1 = loadFilter (lanes.noiseA1, lanes.bodyA1);
    const auto noiseA2 = loadFilter (lanes.noiseA2, lanes.bodyA2);
    const auto noiseA3 = loadFilter (lanes.noiseA3, lanes.bodyA3);
    const auto noiseK = voices.load (lanes.noiseK);
    const auto bodyA1 = loadBody (lanes.bodyA1);
    const auto bodyA2 = loadBody (lanes.bodyA2);
    const auto bodyA3 = loadBody (lanes.bodyA3);
    const auto phaseIncrement = voices.load (lanes.phaseIncrement);
    const auto silenceLevel = hn::Set (df, tapSilenceLevel);

    auto keptAmplitude = amplitude, keptPhase = phase, keptNoiseIc1 = noiseIc1, keptNoiseIc2 = noiseIc2;
    auto keptBodyIc1 = bodyIc1, keptBodyIc2 = bodyIc2;
    auto keptRng = rng;

    // Lanes where the mask is set keep what they have now.
    const auto keep = [&] (auto mask)
    {
        const auto unsignedMask = hn::RebindMask (du, mask);
        keptAmplitude = hn::IfThenElse (mask, amplitude, keptAmplitude);
        keptPhase = hn::IfThenElse (mask, phase, keptPhase);
        keptNoiseIc1 = hn::IfThenElse (mask, noiseIc1, keptNoiseIc1);
        keptNoiseIc2 = hn::IfThenElse (mask, noiseIc2, keptNoiseIc2);
        keptBodyIc1 = hn::IfThenElse (mask, bodyIc1, keptBodyIc1);
        keptBodyIc2 = hn::IfThenElse (mask, bodyIc2, keptBodyIc2);
        keptRng = hn::IfThenElse (unsignedMask, rng, keptRng);
    };

    counts = hn::Zero (di);
    int frame = 0;

    while (frame < numFrames)
    {
        const auto noise = NextNoise (df, rng);

        auto noiseBand = noise, noiseLow = noise, bandPassed = noise, bodyLow = noise;
        auto highPassed = hn::Zero (df);

        if constexpr (packedFilters || Parts::noise)
            StepFilter (noiseIc1, noiseIc2, noiseA1, noiseA2, noiseA3, noise, noiseBand, noiseLow);

        if constexpr (Parts::noise)
            highPassed = HighPass (noise, noiseK, noiseBand, noiseLow);

        if constexpr (packedFilters)
            bandPassed = noiseBand;
        else
            StepFilter (bodyIc1, bodyIc2, bodyA1, bodyA2, bodyA3, noise, bandPassed, bodyLow);

        const auto phaseNow = phase;
        if constexpr (Parts::ping)
            phase = AdvancePhase (df, phaseNow, phaseIncrement);

        const auto amplitudeNow = amplitude;
        amplitude = hn::Mul (decayCoeff, amplitudeNow);

        frameOut (frame, phaseNow, amplitudeNow, highPassed, bandPassed, active);
        ++frame;

        const auto ended = hn::And (hn::Lt (amplitude, silenceLevel), active);

        if (! hn::AllFalse (df, ended))
        {
            keep (ended);
            counts = hn::IfThenElse (hn::RebindMask (di, ended), hn::Set (di, frame), counts);
            active = hn::AndNot (ended, active);

            if (hn::AllFalse (df, active))
                break;
        }
    }

    // Sounding lanes store their state now, silent ones what they kept.
    counts = hn::IfThenElse (hn::RebindMask (di, active), hn::Set (di, frame), counts);
    keep (active);
    voices.store (keptAmplitude, lanes.amplitude, 0);
    voices.store (keptPhase, lanes.phase, 0);
    voices.store (keptNoiseIc1, lanes.noiseIc1, 0);
    voices.store (keptNoiseIc2, lanes.noiseIc2, 0);
    voices.store (keptRng, lanes.rngState, 0);
    voices.storeSounding (active);

    if constexpr (packedFilters)
    {
        voices.store (keptNoiseIc1, lanes.bodyIc1, voices.upperHalf);
        voices.store (keptNoiseIc2, lanes.bodyIc2, voices.upperHalf);
    }
    else
    {
        voices.store (keptBodyIc1, lanes.bodyIc1, 0);
        voices.store (keptBodyIc2, lanes.bodyIc2, 0);
    }

    return frame;
}
} // namespace flintwick::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // FLINTWICK_VOICE_RECURRENCE_INL_H_
