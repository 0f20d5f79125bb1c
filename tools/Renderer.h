#pragma once

#include "AudioFiles.h"
#include "TriggerList.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace flintwick::host
{
/** What one offline run does: a file through the plug-in into a 32-bit float WAV, and the
    plug-in's triggers as a list and a picture. */
struct RenderSettings
{
    juce::File input, output, plugin;
    std::optional<float> material, decay, sensitivity; // in the parameters' own units
    int blockSize = 512;
    double tailSeconds = flintwick::tailSeconds;
    juce::File onsets, plot;                        // written when set
    std::function<void (const juce::String&)> warn; // told of a damaged input before the work
};

/** The folders searched for FLINTWICK.vst3 when no bundle is named, where Linux VST3 hosts
    look, in their order: the user's own (~/.vst3) first, then /usr/local/lib/vst3 and
    /usr/lib/vst3. */
juce::Array<juce::File> pluginFolders();

/** The first FLINTWICK.vst3 in pluginFolders(), or no file when none has one. */
juce::File findInstalledPlugin();

/** Checks the parameter values against the plug-in's own ranges. On failure the message
    names the parameter in small letters: "decay must be between 10 and 1500, got 5". */
juce::Result checkParameterRanges (const RenderSettings& settings);

/** The raw value the plug-in works with once the renderer has set a parameter to value
    (through its text, as the renderer does), or holds by default when value is empty. */
float valueThePluginSees (const juce::String& parameterName, std::optional<float> value);

/** The settings the trigger list runs with for a run of these settings on totalFrames
    frames at sampleRate: the parameter values the plug-in will hold, the plot's columns
    when a plot is asked for. */
analysis::Settings analysisSettings (const RenderSettings& settings, double sampleRate, juce::int64 totalFrames);

/** Renders, reporting progress from 0 to 1, and writes the trigger list and picture when
    asked. The input is taken for the frames it really holds, and an output its file system
    has no room for is refused before anything is written. A stop signal (see StopSignals.h)
    ends the run between blocks with the message "stopped". On failure nothing is left at
    the output paths and the result carries a one-line message. */
juce::Result render (const RenderSettings& settings, const std::function<void (double)>& progress = {});

/** The trigger list of the input without rendering: the detector alone, at the settings the
    plug-in would run with. Writes the trigger list and picture when asked, and returns the
    summary printed for the user (with the sweep table when sweep is set). */
juce::Result analyse (const RenderSettings& settings, bool sweep, juce::String& report);
} // namespace flintwick::host
