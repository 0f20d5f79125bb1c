#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Whole audio files as JUCE buffers, through the audio files' interface. */
namespace flintwick::common
{
/** Reads a whole audio file in any format the renderer reads; empty if it cannot be used. */
juce::AudioBuffer<float> readAudioFile (const juce::File& file);

/** Writes a buffer as a 32-bit float WAV, as the renderer writes its own, through a
    temporary file. */
juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace flintwick::common
