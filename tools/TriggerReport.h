#pragma once

#include "TriggerList.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace flintwick::host
{
/** Writes the trigger list by the file's extension: .csv (a header row, one trigger a row)
    or .txt, an Audacity label track (start, end and label, tab-separated, in seconds). */
juce::Result writeOnsets (const juce::File& file, const analysis::TriggerList& triggers);

/** True for the extensions writeOnsets knows. */
bool isOnsetsFileName (const juce::File& file);

/** Draws the detector's input, envelope, threshold and re-arm lines and every trigger on a
    time axis in seconds, 1600 pixels wide, into a PNG file. */
juce::Result writePlot (const juce::File& file, const analysis::TriggerList& triggers, const juce::String& inputName);

/** One line about the input file, which holds frames frames of audio. */
juce::String describeInput (const juce::String& name, double sampleRate, int numChannels, juce::int64 frames);

/** The summary of one detector run: settings, triggers, their span, smallest spacing and
    levels, and the rises through the threshold that came before the detector re-armed. */
juce::String summarise (const analysis::TriggerList& triggers);

/** A table of SENSITIVITY against the number of triggers, the rises through the threshold
    lost before the detector re-armed, and the first and last trigger. */
juce::String sweepTable (const std::vector<std::pair<float, analysis::TriggerList>>& rows);
} // namespace flintwick::host
