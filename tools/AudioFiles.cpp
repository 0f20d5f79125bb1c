/*
 * Reads audio files into memory and writes WAV and PNG files so that a target changes only after
 * its new content is complete. writeWav and writePng pass a callback to writeThroughTemporaryFile,
 * which runs it on a temporary file and then moves that over the target, unless the callback
 * failed or a stop signal came. Opening a reader or writer reports failure as null, reading as an
 * empty buffer, and writing as a failed juce::Result.
 */
#include "AudioFiles.h"
#include "StopSignals.h"

namespace flintwick::host
{
juce::Result cannotWrite (const juce::File& file) { return juce::Result::fail ("cannot write " + file.getFullPathName()); }

juce::Result stopped() { return juce::Result::fail ("stopped"); }

std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter (const juce::File& file, double sampleRate, int numChannels)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return {};

    juce::WavAudioFormat wav;
    // On success the writer takes over the raw stream pointer and deletes it; on failure it stays
    // with the unique_ptr. Releasing it before the result is known could leak it, and not
    // releasing it at all would delete it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));

    if (writer != nullptr)
        stream.release(); // now owned by the writer

    return writer;
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate, unsigned int* bitsPerSample)
{
    auto reader = createReader (file);
    juce::AudioBuffer<float> buffer;

    // When nothing can be opened, the buffer stays empty and sampleRate and bitsPerSample keep the
    // caller's old values.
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

juce::Result writeThroughTemporaryFile (const juce::File& target, const std::function<juce::Result (const juce::File&)>& write)
{
    juce::TemporaryFile temp (target);
    const RemovedOnStop removedOnStop (temp.getFile().getFullPathName().toRawUTF8());

    if (auto r = write (temp.getFile()); r.failed())
        return r; // the temporary file goes with temp

    // A stop may arrive while write still reports success, so it is checked once more before the
    // target is replaced.
    if (stopSignal() != 0)
        return stopped();

    return temp.overwriteTargetFileWithTemporary() ? juce::Result::ok() : cannotWrite (target);
}

juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return writeThroughTemporaryFile (file,
                                      [&] (const juce::File& temp)
                                      {
                                          // The writer is local to the callback, so its file is
                                          // closed before the temporary one is renamed. flush is
                                          // checked here because a destructor could not report a
                                          // failed write.
                                          auto writer = createFloatWavWriter (temp, sampleRate, buffer.getNumChannels());

                                          if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples())
                                              || ! writer->flush())
                                              return cannotWrite (file);

                                          return juce::Result::ok();
                                      });
}

juce::Result writePng (const juce::Image& image, const juce::File& file)
{
    return writeThroughTemporaryFile (file,
                                      [&] (const juce::File& temp)
                                      {
                                          juce::FileOutputStream out (temp);
                                          return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)
                                                     ? juce::Result::ok()
                                                     : juce::Result::fail ("cannot write " + file.getFullPathName());
                                      });
}
} // namespace flintwick::host
