#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace flintwick::demo
{
/** A synthetic drum loop (kicks, snares, hats at varied levels and spacings), stereo, so the
    demo needs no third-party audio. Deterministic for a given sample rate. */
juce::AudioBuffer<float> makeDemoPattern (double sampleRate, double seconds);

} // namespace flintwick::demo
