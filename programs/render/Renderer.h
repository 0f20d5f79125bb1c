#pragma once

#include "AudioInput.h"
#include "AudioOutput.h"
#include "ParameterRanges.h"
#include "PluginChoice.h"
#include "TriggerList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <optional>

namespace flintwick::render
{
/** What one offline run does: a file through the plug-in into an audio file of the format its
    name asks for, and the plug-in's triggers as a list and a picture. */
struct RenderSettings
{
    juce::File input, output, plugin;
    PluginFormat format = PluginFormat::vst3;                // what is searched for when no plug-in is named
    bool inputFromStdin = false, outputToStdout = false;     // "-": a stream instead of a file
    std::optional<int> bits;                                 // the output's bit depth, where it has a choice
    bool asFloat = false;                                    // floating-point samples, where it has them
    std::array<std::optional<float>, parameterCount> values; // in the table's order and the parameters' own units
    int blockSize = 512;
    double tailSeconds = flintwick::tailSeconds;
    juce::File onsets, plot;                        // written when set
    std::function<void (const juce::String&)> warn; // told of a damaged input before the work
};

/** A finite number as the whole of a text (spaces around it aside), or nothing. */
std::optional<double> parseNumber (const juce::String& text);

/** Checks the parameter values against the plug-in's own ranges. On failure the message
    names the parameter in small letters: "decay must be between 10 and 1500, got 5". */
juce::Result checkParameterRanges (const RenderSettings& settings);

/** The renderer's words for why an input cannot be used. */
juce::String describe (const audio::InputRefusal& refusal);

/** The renderer's words, in its options' terms, for why an output format cannot be had. */
juce::String describe (const audio::FormatRefusal& refusal);

/** The format for an output of that extension, with the settings' bits and float; empty, with
    the reason in error, when there is none. */
std::optional<audio::OutputFormat> outputFormatFor (const juce::String& extension, const RenderSettings& settings, juce::String& error);

/** The format the output is written in: from its name's extension (a WAV for standard output)
    and the settings' bits and float. Empty, with the reason in error, when there is none. */
std::optional<audio::OutputFormat> outputFormatOf (const RenderSettings& settings, juce::String& error);

/** A parameter's default value in its own units, by its name. */
float defaultValueOf (const juce::String& parameterName);

/** The raw value the plug-in works with once the renderer has set a parameter to value, or to
    its default when value is empty (through its text, as the renderer does). */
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
} // namespace flintwick::render
