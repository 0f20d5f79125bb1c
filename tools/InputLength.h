#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace flintwick::host
{
/** How many frames of audio a file really holds. A file cut short (a half-copied file, a
    damaged card) holds fewer than its header claims, and a reader hands back silence for
    the rest. WAV and AIFF: the whole frames present after the start of the data; FLAC: the
    frames the decoder produces before it runs out; other formats: what the reader says.
    Never more than the reader's length, since frames past it cannot be read. */
juce::int64 framesHeld (const juce::File& file, const juce::AudioFormatReader& reader);

/** A duration as messages print it: "0.430 s" below a minute, "12:49.920" below an hour,
    "6:12:49.920" above. */
juce::String describeDuration (double seconds);
} // namespace flintwick::host
