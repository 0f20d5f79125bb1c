#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The tools' files: audio read in, and every file written through a temporary file. */
namespace flintwick::host
{
/** The reader for an audio file in any format JUCE reads here (WAV, AIFF, FLAC), or null. */
std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);

/** Reads a whole audio file (any format JUCE reads here); empty if it cannot be read. */
juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate = nullptr, unsigned int* bitsPerSample = nullptr);

/** Writes a file through a temporary file beside it, renamed over the target only once
    write has succeeded: a failure leaves no partial file and an existing one untouched.
    A stop signal (StopSignals.h) removes the temporary file and fails the write. */
juce::Result writeThroughTemporaryFile (const juce::File& target, const std::function<juce::Result (const juce::File&)>& write);

/** Writes a buffer as a 32-bit float WAV. */
juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Writes a PNG file through a temporary file, as every file the tools write. */
juce::Result writePng (const juce::Image& image, const juce::File& file);

/** Opens a 32-bit float WAV writer on file; null when it cannot be written. */
std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter (const juce::File& file, double sampleRate, int numChannels);

/** The one-line failure of a file that cannot be written. */
juce::Result cannotWrite (const juce::File& file);

/** The failure of work ended by a stop signal. */
juce::Result stopped();
} // namespace flintwick::host
