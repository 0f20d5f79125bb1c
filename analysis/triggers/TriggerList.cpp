#include "TriggerList.h"
#include "TapVoice.h"

namespace flintwick::analysis
{
namespace
{
/** Frames from a tap's start until its amplitude, multiplied by the decay coefficient once
    per frame as the voice kernels do, is below the silence level: the voice is free again
    from that many frames after its trigger. */
int64_t framesUntilSilent (float decayCoeff)
{
    if (! (decayCoeff < 1.0f))
        return 1;

    auto amplitude = 1.0f;
    int64_t frames = 0;

    do
    {
        amplitude = decayCoeff * amplitude;
        ++frames;
    } while (! (amplitude < tapSilenceLevel));

    return frames;
}
} // namespace

PlotColumns::PlotColumns (int numColumns, int64_t frames) : totalFrames (std::max<int64_t> (1, frames))
{
    gathered.resize ((size_t) std::max (0, numColumns));
}

void PlotColumns::add (int64_t frame, float input, float envelope) noexcept
{
    const auto numColumns = (int64_t) gathered.size();
    auto& column = gathered[(size_t) std::min<int64_t> (numColumns - 1, frame * numColumns / totalFrames)];

    if (! column.any)
        column = { input, input, envelope, envelope, true };

    column.inputMin = std::min (column.inputMin, input);
    column.inputMax = std::max (column.inputMax, input);
    column.envelopeMin = std::min (column.envelopeMin, envelope);
    column.envelopeMax = std::max (column.envelopeMax, envelope);
}

TriggerList::TriggerList (const Settings& s) : settings (s), plot (s.plotColumns, s.totalFrames)
{
    const auto threshold = thresholdFor (s.sensitivity);
    detector = { detectorTiming (s.sampleRate), threshold, rearmLevelFor (threshold) };

    // Freshly prepared: armed, an empty envelope, the hold-off already passed.
    state = { 0.0f, true, detector.timing.holdOffSamples };
    tapLength = framesUntilSilent (decayCoefficient (decaySecondsFor (s.decayMs), s.sampleRate));
}

void TriggerList::process (const float* const* channels, int numChannels, int numFrames)
{
    const auto start = position;

    const auto onTrigger = [&] (int n, float level)
    {
        const auto frame = start + n;
        uint32_t sounding = 0;
        for (int v = 0; v < numVoices; ++v)
            sounding |= silentFrom[(size_t) v] > frame ? 1u << v : 0u;

        const auto tookOver = sounding == (1u << numVoices) - 1u;
        const auto voice = claimVoice (sounding, stealIndex);
        silentFrom[(size_t) voice] = frame + tapLength;
        found.push_back ({ frame, level, voice, tookOver });
    };

    const auto onFrame = [&] (int n, float envelope, bool armedBefore)
    {
        if (! armedBefore && previousEnvelope < detector.threshold && envelope >= detector.threshold)
            ++rises;

        previousEnvelope = envelope;

        if (plot.columns().empty())
            return;

        // The detector's own input: the mean of the channels.
        auto sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][n];

        plot.add (start + n, numChannels > 0 ? sum / (float) numChannels : 0.0f, envelope);
    };

    detectOnsets (channels, numChannels, 0, numFrames, detector, state, onTrigger, onFrame);

    position += numFrames;
}
} // namespace flintwick::analysis
