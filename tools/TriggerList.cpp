#include "TriggerList.h"
#include "VoiceLanes.h"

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

TriggerList::TriggerList (const Settings& s) : settings (s)
{
    const auto threshold = thresholdFor (s.sensitivity);
    detector = { detectorTiming (s.sampleRate), threshold, rearmLevelFor (threshold) };

    // Freshly prepared: armed, an empty envelope, the hold-off already passed.
    state = { 0.0f, true, detector.timing.holdOffSamples };
    tapLength = framesUntilSilent (decayCoefficient (decaySecondsFor (s.decayMs), s.sampleRate));

    if (s.plotColumns > 0)
        plot.resize ((size_t) s.plotColumns);
}

void TriggerList::process (const float* const* channels, int numChannels, int numFrames)
{
    const auto start = position;
    const auto columnOf = [this] (int64_t frame)
    {
        const auto total = std::max<int64_t> (1, settings.totalFrames);
        return (size_t) std::min<int64_t> (settings.plotColumns - 1, frame * settings.plotColumns / total);
    };

    const auto onTrigger = [&] (int n, float level)
    {
        const auto frame = start + n;
        const auto tookOver = std::all_of (silentFrom.begin(), silentFrom.end(), [frame] (int64_t f) { return f > frame; });
        const auto voice = claimVoice ([this, frame] (int v) { return silentFrom[(size_t) v] > frame; }, stealIndex);
        silentFrom[(size_t) voice] = frame + tapLength;
        found.push_back ({ frame, level, voice, tookOver });
    };

    const auto onFrame = [&] (int n, float envelope, bool armedBefore)
    {
        if (! armedBefore && previousEnvelope < detector.threshold && envelope >= detector.threshold)
            ++rises;

        previousEnvelope = envelope;

        if (plot.empty())
            return;

        // The detector's own input: the mean of the channels.
        auto sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][n];
        const auto x = numChannels > 0 ? sum / (float) numChannels : 0.0f;

        auto& column = plot[columnOf (start + n)];

        if (! column.any)
            column = { x, x, envelope, envelope, true };

        column.inputMin = std::min (column.inputMin, x);
        column.inputMax = std::max (column.inputMax, x);
        column.envelopeMin = std::min (column.envelopeMin, envelope);
        column.envelopeMax = std::max (column.envelopeMax, envelope);
    };

    detectOnsets (channels, numChannels, 0, numFrames, detector, state, onTrigger, onFrame);

    position += numFrames;
}
} // namespace flintwick::analysis
