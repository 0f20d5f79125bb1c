#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A second reader for the checks: JUCE's, independent of the libsndfile code the programs
    read and write through. */
inline juce::AudioBuffer<float> readWithJuce (const juce::File& file, double* sampleRate = nullptr, unsigned int* bitsPerSample = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> buffer;

    if (reader != nullptr)
    {
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;

        if (bitsPerSample != nullptr)
            *bitsPerSample = reader->bitsPerSample;
    }

    return buffer;
}
