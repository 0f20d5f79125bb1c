#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Every file the programs write goes through a temporary file beside it. */
namespace flintwick::common
{
/** Writes a file through a temporary file beside it, renamed over the target only once
    write has succeeded: a failure leaves no partial file and an existing one untouched.
    A stop signal (StopSignals.h) removes the temporary file and fails the write. */
juce::Result writeThroughTemporaryFile (const juce::File& target, const std::function<juce::Result (const juce::File&)>& write);

/** Writes text (lines ending in "\n") through a temporary file. */
juce::Result writeText (const juce::File& file, const juce::String& text);

/** Writes a PNG file through a temporary file. */
juce::Result writePng (const juce::Image& image, const juce::File& file);

/** The one-line failure of a file that cannot be written. */
juce::Result cannotWrite (const juce::File& file);

/** The failure of work ended by a stop signal. */
juce::Result stopped();
} // namespace flintwick::common
