#include "TapEngine.h"

#include <algorithm>
#include <cmath>

namespace flintwick
{
namespace
{
constexpr uint32_t goldenRatioStep = 0x9E3779B9u; // 2^32 / golden ratio

float clamp01 (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
} // namespace

TapEngine::BlockValues TapEngine::blockValues (const ParameterValues& values) noexcept
{
    const auto M = values[materialIndex];
    const auto D = values[decayIndex];
    const auto S = values[sensitivityIndex];
    BlockValues b {};

    b.threshold = thresholdFor (S);
    b.rearmLevel = rearmLevelFor (b.threshold);

    const auto m = M < 0.0f ? 0.0f : std::min (1.0f, M);

    b.decaySeconds = decaySecondsFor (D);

    b.noiseWeight = clamp01 ((0.4f - m) / 0.4f);
    b.pingWeight = clamp01 ((m - 0.6f) / 0.4f);
    b.bodyWeight = std::max (0.0f, (1.0f - b.noiseWeight) - b.pingWeight);

    const auto x = (m - 0.3f) / 0.4f;
    const auto cutoff = x < 0.0f ? bodyLowestHz : (x > 1.0f ? bodyLowestHz + bodySpanHz : bodySpanHz * x + bodyLowestHz);
    b.bodyCutoffHz = (double) cutoff;

    b.pingOmega = (b.pingWeight * pingSpanHz + pingLowestHz) * twoPi;
    return b;
}

void TapEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    timing = detectorTiming (newSampleRate);
    detector = { 0.0f, true, timing.holdOffSamples };
    noiseSeed = goldenRatioStep;
    noiseTuning = filterTuning ((float) (noiseHighPassHz / newSampleRate), noiseFilterDamping);

    // Every voice silent, from the start of a tap's chains; the rest of each voice is
    // rewritten when it next starts.
    lanes.sounding = 0;
    lanes.amplitude = {};
    lanes.noiseIc1 = lanes.noiseIc2 = {};
    lanes.bodyIc1 = lanes.bodyIc2 = {};
    lanes.phase = {};

    // The first call of the voice kernels picks the instruction set; made here, so that the
    // audio thread never does.
    static_cast<void> (renderVoiceLanes (lanes, scratch, 0, tapSums.data()));
}

void TapEngine::process (float* const* channels, int numChannels, int numFrames, const BlockValues& block) noexcept
{
    // The detector depends on the input alone, so it runs ahead of the voices; the block is
    // taken in stretches so that the triggers of one always fit.
    for (int start = 0; start < numFrames; start += maxLaneFrames)
    {
        const auto stretch = std::min (maxLaneFrames, numFrames - start);
        const auto numTriggers = detectOnsets (channels, numChannels, start, stretch, block);
        renderTaps (channels, numChannels, start, stretch, numTriggers, block);
    }
}

int TapEngine::detectOnsets (const float* const* channels, int numChannels, int start, int numFrames, const BlockValues& block) noexcept
{
    int numTriggers = 0;
    const DetectorSettings settings { timing, block.threshold, block.rearmLevel };
    const auto collect = [this, start, &numTriggers] (int n, float level) { triggers[(size_t) numTriggers++] = { n - start, level }; };
    flintwick::detectOnsets (channels, numChannels, start, numFrames, settings, detector, collect, [] (int, float, bool) {});
    return numTriggers;
}

void TapEngine::renderTaps (float* const* channels, int numChannels, int start, int numFrames, int numTriggers,
                            const BlockValues& block) noexcept
{
    if (lanes.sounding == 0 && numTriggers == 0)
        return; // nothing sounds and nothing starts: the input passes untouched

    int from = 0;

    for (int t = 0; t < numTriggers; ++t)
    {
        const auto& trigger = triggers[(size_t) t];
        renderRun (channels, numChannels, start, from, trigger.frame);
        startVoice (trigger.level, block);
        from = trigger.frame;
    }

    renderRun (channels, numChannels, start, from, numFrames);
}

void TapEngine::renderRun (float* const* channels, int numChannels, int start, int from, int to) noexcept
{
    if (to <= from || lanes.sounding == 0)
        return;

    const auto framesSounding = renderVoiceLanes (lanes, scratch, to - from, tapSums.data());

    // The same tap on every channel: scaled once, then added to each. Frames after the last
    // voice fell silent leave the input untouched, bit for bit.
    for (int n = 0; n < framesSounding; ++n)
        tapSums[(size_t) n] *= outputGain;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = channels[c] + start + from;

        for (int n = 0; n < framesSounding; ++n)
            out[n] += tapSums[(size_t) n];
    }
}

void TapEngine::startVoice (float level, const BlockValues& block) noexcept
{
    // The voice's lanes are written in place: every field a tap reads is set here.
    auto& L = lanes;
    const auto v = (size_t) claimVoice (L.sounding, stealIndex);
    noiseSeed += goldenRatioStep;

    L.sounding |= 1u << v;
    L.rngState[v] = noiseSeed | 1u;
    L.noiseIc1[v] = L.noiseIc2[v] = 0.0f;
    L.bodyIc1[v] = L.bodyIc2[v] = 0.0f;
    L.phase[v] = 0.0f;
    L.amplitude[v] = 1.0f;
    L.velocity[v] = level * velocitySpan + velocityFloor;
    L.noiseWeight[v] = block.noiseWeight;
    L.bodyWeight[v] = block.bodyWeight;
    L.pingWeight[v] = block.pingWeight;

    const auto F = (float) sampleRate;
    L.decayCoeff[v] = decayCoefficient (block.decaySeconds, sampleRate);

    L.noiseA1[v] = noiseTuning.a1;
    L.noiseA2[v] = noiseTuning.a2;
    L.noiseA3[v] = noiseTuning.a3;
    L.noiseK[v] = noiseTuning.k;

    const auto body = filterTuning ((float) (block.bodyCutoffHz / sampleRate), bodyFilterDamping);
    L.bodyA1[v] = body.a1;
    L.bodyA2[v] = body.a2;
    L.bodyA3[v] = body.a3;
    L.bodyK[v] = body.k;

    auto increment = block.pingOmega / F;

    // At sample rates below the ping frequency one step would pass a full turn;
    // reducing it to one turn keeps the per-sample wrap sufficient.
    if (increment >= twoPi)
        increment = std::fmod (increment, twoPi);

    L.phaseIncrement[v] = increment;
}
} // namespace flintwick
