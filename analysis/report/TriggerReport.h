#pragma once

#include "TriggerList.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace flintwick::analysis
{
/** The trigger list as the text of a file of that name: .csv (a header row, one trigger a
    row) or .txt, an Audacity label track (start, end and label, tab-separated, in seconds). */
juce::String onsetsText (const juce::File& file, const TriggerList& triggers);

/** True for the extensions onsetsText knows. */
bool isOnsetsFileName (const juce::File& file);

/** One line about the input file, which holds frames frames of audio. */
juce::String describeInput (const juce::String& name, double sampleRate, int numChannels, juce::int64 frames);

/** The summary of one detector run: settings, triggers, their span, smallest spacing and
    levels, and the rises through the threshold that came before the detector re-armed. */
juce::String summarise (const TriggerList& triggers);

/** A table of SENSITIVITY against the number of triggers, the rises through the threshold
    lost before the detector re-armed, and the first and last trigger. */
juce::String sweepTable (const std::vector<std::pair<float, TriggerList>>& rows);
} // namespace flintwick::analysis
