#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace flintwick::host
{
/** The frames a WAV, AIFF or FLAC file's header claims, read by JUCE's readers, or -1 for a
    file they do not read. libsndfile takes an uncompressed file for the frames present and
    says nothing of what its header claimed; the renderer's warning about a file cut short
    names both. */
juce::int64 framesClaimedByHeader (const juce::File& file);

/** A duration as messages print it: "0.430 s" below a minute, "12:49.920" below an hour,
    "6:12:49.920" above. */
juce::String describeDuration (double seconds);
} // namespace flintwick::host
