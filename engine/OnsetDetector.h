#pragma once

#include "PortableMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

/** The onset detector, free of JUCE so that the offline programs run exactly this code on a
    file and report the triggers the plug-in will make. The caller (the engine, or the offline
    trigger list) holds the detector's state and hands it in for each stretch of frames. */
namespace flintwick
{
/** What the detector derives from the sample rate. */
struct DetectorTiming
{
    float attackCoeff;      // used while the input is above the envelope
    float releaseCoeff;     // used while the input is at or below the envelope
    int32_t holdOffSamples; // shortest distance between two triggers (20 ms)
};

/** The detector's timing at a sample rate: its coefficients with the engine's own exp, so that
    every system rounds them alike. */
inline DetectorTiming detectorTiming (double sampleRate) noexcept
{
    return { (float) portable::exp (-1.0 / (0.0005 * sampleRate)), (float) portable::exp (-1.0 / (0.06 * sampleRate)),
             std::max ((int32_t) (0.02 * sampleRate), (int32_t) 1) };
}

/** The level the envelope must reach to fire, from SENSITIVITY: 0.5 at 0 down to 0.02 at 1. */
inline float thresholdFor (float sensitivity) noexcept { return sensitivity < 0.0f ? 0.5f : 0.5f - 0.48f * std::min (1.0f, sensitivity); }

/** The level the envelope must fall below before the detector fires again. */
inline float rearmLevelFor (float threshold) noexcept { return 0.5f * threshold; }

/** The detector's state, carried from one stretch of frames to the next. */
struct DetectorState
{
    float envelope;              // smoothed absolute level of the mean of the channels
    bool armed;                  // cleared at a trigger, set again below the re-arm level
    int32_t samplesSinceTrigger; // saturates instead of overflowing
};

/** Everything one run of the detector reads besides the audio and its state. */
struct DetectorSettings
{
    DetectorTiming timing;
    float threshold, rearmLevel;
};

/** Runs the detector over frames [start, start + numFrames) of in. At each trigger it calls
    onTrigger (frame, level), with the level handed to the voice. After every frame it calls
    onFrame (frame, envelope, armedBefore), where armedBefore tells whether the detector was
    armed when the frame began; the engine passes a call that does nothing, which the
    compiler removes. */
template <typename OnTrigger, typename OnFrame>
void detectOnsets (const float* const* in, int numChannels, int start, int numFrames, const DetectorSettings& settings,
                   DetectorState& state, OnTrigger&& onTrigger, OnFrame&& onFrame) noexcept
{
    const auto threshold = settings.threshold, rearmLevel = settings.rearmLevel;
    const auto attack = settings.timing.attackCoeff, release = settings.timing.releaseCoeff;
    const auto holdOff = settings.timing.holdOffSamples;

    // The state stays in locals for the loop.
    auto env = state.envelope;
    auto isArmed = state.armed;
    auto sinceTrigger = state.samplesSinceTrigger;

    // level (n) is the absolute value of the mean of the incoming channels at frame n.
    auto detect = [&] (auto level)
    {
        for (int n = start; n < start + numFrames; ++n)
        {
            auto x = level (n);

            // A non-finite sample counts as silence, so it cannot poison the envelope.
            if (! std::isfinite (x))
                x = 0.0f;

            // env = (env - x) * coeff + x, with the attack coefficient while the input is above
            // the envelope and the release one otherwise. Both results are computed and one is
            // kept, so that the comparison runs beside the arithmetic rather than ahead of it.
            const auto rising = x > env;
            const auto delta = env - x;
            const auto attacked = delta * attack + x;
            const auto released = delta * release + x;
            env = rising ? attacked : released;

            if (sinceTrigger < std::numeric_limits<int32_t>::max())
                ++sinceTrigger;

            const auto armedBefore = isArmed;

            if (isArmed)
            {
                if (env >= threshold && sinceTrigger >= holdOff)
                {
                    isArmed = false;
                    sinceTrigger = 0;
                    onTrigger (n, env < 0.0f ? 0.0f : std::min (1.0f, env));
                }
            }
            else if (env < rearmLevel)
            {
                isArmed = true;
            }

            onFrame (n, env, armedBefore);
        }
    };

    // The sum starts from the first channel rather than from 0: only the sign of a zero can
    // differ, which the absolute value removes.
    if (numChannels == 1)
    {
        detect ([in] (int n) { return std::abs (in[0][n]); });
    }
    else if (numChannels == 2)
    {
        detect ([in] (int n) { return std::abs ((in[0][n] + in[1][n]) * 0.5f); });
    }
    else
    {
        const auto inputGain = 1.0f / (float) std::max (1, numChannels);

        detect (
            [in, numChannels, inputGain] (int n)
            {
                auto s = 0.0f;

                for (int c = 0; c < numChannels; ++c)
                    s += in[c][n];

                return std::abs (s * inputGain);
            });
    }

    state = { env, isArmed, sinceTrigger };
}
} // namespace flintwick
