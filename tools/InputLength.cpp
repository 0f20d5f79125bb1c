#include "InputLength.h"

#if JUCE_USE_FLAC
#include <FLAC/stream_decoder.h>
#endif

namespace flintwick::host
{
namespace
{
/** WAV and AIFF: JUCE's memory-mapped reader maps the data chunk as far as the file really
    goes and reports the whole frames it could map. */
std::optional<juce::int64> uncompressedFramesHeld (const juce::File& file, const juce::AudioFormatReader& reader)
{
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped;

    if (reader.getFormatName() == juce::WavAudioFormat().getFormatName())
        mapped.reset (juce::WavAudioFormat().createMemoryMappedReader (file));
    else if (reader.getFormatName() == juce::AiffAudioFormat().getFormatName())
        mapped.reset (juce::AiffAudioFormat().createMemoryMappedReader (file));
    else
        return {};

    // A reader that claims no frames makes no mapped reader; nothing to map is nothing held.
    if (mapped == nullptr || ! mapped->mapEntireFile())
        return 0;

    return mapped->getMappedSection().getEnd();
}

#if JUCE_USE_FLAC
/** FLAC: decodes until the decoder runs out of frames or has produced atMost. */
juce::int64 flacFramesDecoded (const juce::File& file, juce::int64 atMost)
{
    struct Count
    {
        juce::int64 frames, atMost;
    } count { 0, atMost };

    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
    {
        auto& c = *static_cast<Count*> (data);
        c.frames += frame->header.blocksize;
        return c.frames < c.atMost ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                                 &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return 0;

    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder.get());

    FLAC__stream_decoder_finish (decoder.get());
    return std::min (count.frames, atMost);
}
#endif
} // namespace

juce::int64 framesHeld (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto claimed = reader.lengthInSamples;

    if (const auto held = uncompressedFramesHeld (file, reader))
        return std::min (*held, claimed);

#if JUCE_USE_FLAC
    if (reader.getFormatName() == juce::FlacAudioFormat().getFormatName())
        return claimed > 0 ? flacFramesDecoded (file, claimed) : 0;
#endif

    return claimed;
}

juce::String describeDuration (double seconds)
{
    if (seconds < 60.0)
        return juce::String::formatted ("%.3f s", seconds);

    const auto millis = (long long) std::llround (seconds * 1000.0);
    const auto hours = millis / 3600000, minutes = millis / 60000 % 60, secs = millis / 1000 % 60, ms = millis % 1000;

    if (hours == 0)
        return juce::String::formatted ("%lld:%02lld.%03lld", minutes, secs, ms);

    return juce::String::formatted ("%lld:%02lld:%02lld.%03lld", hours, minutes, secs, ms);
}
} // namespace flintwick::host
