/*
 * Moves whole audio files to and from memory by way of AudioInput and AudioOutput. A failed read
 * comes back as an empty buffer and a failed write as a Result, in both cases without the detail
 * held in the refusal object.
 */
#include "AudioBuffers.h"
#include "AudioInput.h"
#include "AudioOutput.h"
#include "OutputFiles.h"

namespace flintwick::common
{
juce::AudioBuffer<float> readAudioFile (const juce::File& file)
{
    audio::InputRefusal refusal;
    const auto input = audio::AudioInput::open (file.getFullPathName().toStdString(), refusal);

    // JUCE buffers count samples in an int, so a longer file is turned away before the cast below
    // could change its length.
    if (input == nullptr || input->framesHeld() > std::numeric_limits<int>::max())
        return {};

    juce::AudioBuffer<float> buffer (input->numChannels(), (int) input->framesHeld());

    // A short read gives up the whole file, so no caller gets a buffer whose tail was never
    // filled.
    if (input->read (buffer.getArrayOfWritePointers(), buffer.getNumSamples()) != buffer.getNumSamples())
        return {};

    return buffer;
}

juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    audio::FormatRefusal refusal;
    const auto format = audio::outputFormatFor ("wav", {}, false, refusal);

    return writeThroughTemporaryFile (file,
                                      [&] (const juce::File& temp)
                                      {
                                          audio::AudioOutput out (temp.getFullPathName().toStdString(), *format, (int) sampleRate,
                                                                  buffer.getNumChannels(), buffer.getNumSamples());

                                          // Closing is part of the success: if it fails, the
                                          // temporary file is not renamed over the target.
                                          return out.isOpen() && out.write (buffer.getArrayOfReadPointers(), buffer.getNumSamples())
                                                         && out.close()
                                                     ? juce::Result::ok()
                                                     : cannotWrite (file);
                                      });
}
} // namespace flintwick::common
