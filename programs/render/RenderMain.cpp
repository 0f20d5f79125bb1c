// flintwick-render: processes audio files through the FLINTWICK.vst3, FLINTWICK.lv2 or FLINTWICK.clap plug-in, offline.
#include "BatchRender.h"
#include "Messages.h"
#include "NumberText.h"
#include "Presets.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "StopSignals.h"
#include "TriggerReport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
using flintwick::common::fail;
namespace render = flintwick::render;

/** A failed run: stopped by a signal (exit 128 + the signal, as shells expect), or failed. */
int failRun (const juce::Result& result)
{
    if (const auto signal = flintwick::common::stopSignal(); signal != 0)
        return fail (128 + signal,
                     juce::String ("stopped by ") + flintwick::common::stopSignalName (signal) + "; unfinished files removed");

    return fail (1, result.getErrorMessage());
}

/** Prints every preset found, with its values as hosts show them, and where it is. */
int listPresets()
{
    juce::StringArray problems;
    const auto presets = render::findPresets (problems);

    for (const auto& problem : problems)
        flintwick::common::say ("skipped " + problem);

    if (presets.empty())
    {
        juce::StringArray folders;
        for (const auto& folder : render::presetFolders())
            folders.add (folder.getFullPathName());

        return fail (1, "no presets found in " + folders.joinIntoString (", "));
    }

    // A column for each parameter after a space, headed by its ID, one wider than the ID or its
    // largest value.
    std::array<int, flintwick::parameterCount> widths {};
    std::string heading = flintwick::numberText::format ("%-20s", "NAME");

    for (size_t i = 0; i < widths.size(); ++i)
    {
        const auto& r = *flintwick::parameterRanges[i];
        const auto largest = flintwick::numberText::format ("%.*f", r.decimals(), (double) r.end);
        widths[i] = 1 + (int) std::max (std::strlen (r.id), largest.size());
        heading += flintwick::numberText::format (" %*s", widths[i], r.id);
    }

    std::fputs ((heading + "  FILE\n").c_str(), stdout);

    for (const auto& p : presets)
    {
        auto line = flintwick::numberText::format ("%-20s", p.name.toRawUTF8());

        for (size_t i = 0; i < widths.size(); ++i)
            line += flintwick::numberText::format (" %*.*f", widths[i], flintwick::parameterRanges[i]->decimals(), (double) p.values[i]);

        std::fputs ((line + "  " + p.file.getFullPathName().toStdString() + "\n").c_str(), stdout);
    }

    return 0;
}

/** What a command line asks that no run could do: the wrong number of files for its mode,
    options that go with another mode, names of the wrong kind. */
juce::String checkUsage (const render::Options& o)
{
    const auto batch = o.folder.isNotEmpty();
    const auto& files = o.positional;

    if (files.isEmpty() || (! o.analyse && ! batch && files.size() != 2) || (o.analyse && batch))
        return o.analyse ? (batch ? "--analyse writes no audio: no -o FOLDER (see --help)" : "expected INPUT with --analyse (see --help)")
                         : "expected INPUT and OUTPUT, or INPUT... -o FOLDER (see --help)";

    if (o.sweep && ! o.analyse)
        return "--sweep needs --analyse";

    if (o.type.isNotEmpty() && ! batch)
        return "--type goes with -o FOLDER; a single output's name gives its format";

    if ((batch || (o.analyse && files.size() > 1)) && (o.onsets.isNotEmpty() || o.plot.isNotEmpty()))
        return "--onsets and --plot take one input";

    if (o.onsets.isNotEmpty() && ! flintwick::analysis::isOnsetsFileName (juce::File (o.onsets)))
        return "--onsets needs a file ending in .csv or .txt, got '" + juce::File (o.onsets).getFileName() + "'";

    if (o.plot.isNotEmpty() && ! juce::File (o.plot).hasFileExtension (".png"))
        return "--plot needs a file ending in .png, got '" + juce::File (o.plot).getFileName() + "'";

    if (files.contains ("-") && (batch || files.size() > 1 + (o.analyse ? 0 : 1)))
        return "standard input (-) is one input: it cannot be one of several, or rendered into a folder";

    return {};
}

/** The settings every run of the command line shares, a preset's values under those given.
    Fails with the exit status and its message said. */
std::optional<render::RenderSettings> settingsFor (const render::Options& o, int& status)
{
    render::RenderSettings settings;
    settings.values = o.values;
    settings.blockSize = o.block.value_or (settings.blockSize);
    settings.bits = o.bits;
    settings.asFloat = o.asFloat;
    settings.onsets = o.onsets.isNotEmpty() ? juce::File (o.onsets) : juce::File();
    settings.plot = o.plot.isNotEmpty() ? juce::File (o.plot) : juce::File();
    const auto format = render::pluginFormatNamed (o.plugin.isEmpty() ? "vst3" : o.plugin);
    settings.format = format.value_or (render::PluginFormat::vst3);
    settings.plugin = format ? render::findInstalledPlugin (settings.format) : juce::File (o.plugin);
    settings.warn = [] (const juce::String& warning) { flintwick::common::say (warning); };

    if (o.preset.isNotEmpty())
    {
        juce::String error;
        const auto preset = render::loadPreset (o.preset, juce::File::getCurrentWorkingDirectory(), error);

        if (! preset)
            return status = fail (1, error), std::nullopt;

        // Values given on the command line win over the preset's.
        for (size_t i = 0; i < settings.values.size(); ++i)
            settings.values[i] = settings.values[i].value_or (preset->values[i]);
    }

    if (auto ranges = render::checkParameterRanges (settings); ranges.failed())
        return status = fail (2, "--" + ranges.getErrorMessage()), std::nullopt;

    return settings;
}

/** One file through the plug-in into another, or between standard input and output. */
int renderOne (const render::Options& o, render::RenderSettings settings)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    settings.inputFromStdin = o.positional[0] == "-";
    settings.input = settings.inputFromStdin ? juce::File() : cwd.getChildFile (o.positional[0]);
    settings.outputToStdout = o.positional[1] == "-";
    settings.output = settings.outputToStdout ? juce::File() : cwd.getChildFile (o.positional[1]);

    const auto showProgress = isatty (STDERR_FILENO) != 0;
    int lastPercent = -1;
    const auto result = render::render (settings,
                                        [&] (double fraction)
                                        {
                                            if (const auto percent = (int) (fraction * 100.0); showProgress && percent != lastPercent)
                                            {
                                                lastPercent = percent;
                                                flintwick::common::drawProgress (fraction, juce::String::formatted ("%3d%%", percent));
                                            }
                                        });

    if (showProgress)
        flintwick::common::endProgress();

    return result.failed() ? failRun (result) : 0;
}

/** Every input into the folder, each in a run of its own. */
int renderIntoFolder (const render::Options& o, const render::RenderSettings& settings)
{
    if (o.type.isNotEmpty())
        if (juce::String error; ! render::outputFormatFor (o.type, settings, error))
            return fail (2, error);

    const render::BatchSettings batch { o.positional, juce::File (o.folder), o.type, o.jobs.value_or (juce::SystemStats::getNumCpus()),
                                        render::argumentsFor (o, true) };
    return render::renderBatch (batch, isatty (STDERR_FILENO) != 0);
}

/** The trigger list of each input, one block of text per file; a file that fails is reported
    and the rest go on. */
int analyseEach (const render::Options& o, render::RenderSettings settings)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    auto failed = 0;

    for (int i = 0; i < o.positional.size(); ++i)
    {
        settings.inputFromStdin = o.positional[i] == "-";
        settings.input = settings.inputFromStdin ? juce::File() : cwd.getChildFile (o.positional[i]);
        juce::String report;

        if (const auto result = render::analyse (settings, o.sweep, report); result.failed())
        {
            if (flintwick::common::stopSignal() != 0 || o.positional.size() == 1)
                return failRun (result);

            fail (1, result.getErrorMessage());
            ++failed;
            continue;
        }

        std::fputs (((i > 0 ? "\n" : "") + report).toRawUTF8(), stdout);
        std::fflush (stdout);
    }

    if (failed > 0)
        return fail (1, juce::String (failed) + " of " + juce::String (o.positional.size()) + " files could not be analysed");

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    flintwick::common::setProgramName ("flintwick-render");

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto [options, error] = render::parseCommandLine (args, juce::File::getCurrentWorkingDirectory());

    if (error.isNotEmpty())
        return fail (2, error);

    if (options.help)
        return std::fputs (render::helpText().toRawUTF8(), stdout), 0;

    if (options.version)
        return std::puts ("flintwick-render " FLINTWICK_VERSION), 0;

    if (options.listPresets)
        return listPresets();

    if (const auto usage = checkUsage (options); usage.isNotEmpty())
        return fail (2, usage);

    // A single output's name must give a format it can be written in, and audio is not sent
    // to a terminal: both usage errors, found before anything is loaded.
    if (! options.analyse && options.folder.isEmpty())
    {
        render::RenderSettings named;
        named.bits = options.bits;
        named.asFloat = options.asFloat;
        named.outputToStdout = options.positional[1] == "-";
        named.output = named.outputToStdout ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (options.positional[1]);

        if (juce::String formatError; ! render::outputFormatOf (named, formatError))
            return fail (2, formatError);

        if (named.outputToStdout && isatty (STDOUT_FILENO))
            return fail (2, "standard output is a terminal: send the audio to a file or a pipe");
    }

    int status = 0;
    const auto settings = settingsFor (options, status);

    if (! settings)
        return status;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    flintwick::common::catchStopSignals();

    if (options.folder.isNotEmpty())
        return renderIntoFolder (options, *settings);

    if (options.analyse)
        return analyseEach (options, *settings);

    return renderOne (options, *settings);
}
