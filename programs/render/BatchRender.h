#pragma once

#include <juce_core/juce_core.h>

namespace flintwick::render
{
/** Many inputs rendered into one folder: each into a file of the same name there, in the
    format of type (an extension), or its own format where the renderer writes it, else WAV. */
struct BatchSettings
{
    juce::StringArray inputs;
    juce::File folder;
    juce::String type;
    int jobs = 1;              // files rendered at once
    juce::StringArray options; // handed to each file's run
};

/** Renders every input in a run of the renderer of its own (its own plug-in instance, so each
    output is what a run for that file alone writes), jobs at a time. A failed file never stops
    the others and leaves nothing behind. Shows one progress line for the batch when
    showProgress, prints each file's messages under its name and a one-line summary, and
    returns the exit status: 0 when every file was rendered, 1 when any failed, 128 + the
    signal when a stop signal ended the batch (the runs under way are stopped, and remove
    their unfinished files). */
int renderBatch (const BatchSettings& settings, bool showProgress);
} // namespace flintwick::render
