// flintwick-render: processes an audio file through the FLINTWICK.vst3 or FLINTWICK.lv2 bundle, offline.
#include "BatchRender.h"
#include "Presets.h"
#include "Renderer.h"
#include "StopSignals.h"
#include "TriggerReport.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Printed by --help. The ranges, defaults and exit codes quoted here are plain text, so a change
// to the checks in main, such as the 1 to 65536 of --block, has to be repeated here.
const char* const usage = "usage: flintwick-render INPUT OUTPUT [--preset NAME|FILE] [--material M] [--decay MS]\n"
                          "                        [--sensitivity S] [--block N] [--plugin vst3|lv2|PATH]\n"
                          "                        [--bits 16|24|32] [--float] [--onsets FILE] [--plot FILE.png]\n"
                          "       flintwick-render INPUT... -o FOLDER [--type EXT] [--jobs N] [--preset NAME|FILE]\n"
                          "                        [--material M] [--decay MS] [--sensitivity S] [--block N]\n"
                          "                        [--plugin vst3|lv2|PATH] [--bits 16|24|32] [--float]\n"
                          "       flintwick-render INPUT... --analyse [--preset NAME|FILE] [--sensitivity S] [--decay MS]\n"
                          "                        [--sweep] [--onsets FILE] [--plot FILE.png]\n"
                          "       flintwick-render --list-presets\n"
                          "\n"
                          "Processes INPUT through the FLINTWICK plug-in at the file's own sample rate and writes\n"
                          "OUTPUT: the input's length plus the 1.5 s tail. INPUT is any file libsndfile reads (WAV,\n"
                          "RF64, Wave64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3, ...), mono or stereo. OUTPUT's name\n"
                          "gives its format: .wav (32-bit float unless --bits), .aiff (24-bit), .flac (24-bit), .ogg,\n"
                          ".opus or .mp3. \"-\" reads standard input, or writes a WAV to standard output. With -o,\n"
                          "every INPUT is rendered into FOLDER under its own name. With --analyse it renders\n"
                          "nothing: it runs the plug-in's onset detector over each INPUT and prints where the\n"
                          "plug-in will tap.\n"
                          "\n"
                          "  --preset NAME|FILE\n"
                          "                    start from a preset: a name --list-presets shows, or a .vstpreset\n"
                          "                    file; --material, --decay and --sensitivity override its values\n"
                          "  --list-presets    list the presets found in ~/.vst3/presets/Quend/FLINTWICK,\n"
                          "                    /usr/local/share/vst3/presets/... and /usr/share/vst3/presets/...\n"
                          "                    (the first of a name counts), with their values\n"
                          "  --material M      0 to 1 (noise, body, ping); the plug-in's default is 0.5\n"
                          "  --decay MS        10 to 1500 milliseconds; default 250\n"
                          "  --sensitivity S   0 to 1; default 0.5\n"
                          "  --block N         processing block size, 1 to 65536; default 512\n"
                          "  --plugin vst3|lv2|PATH\n"
                          "                    the plug-in: vst3 (the default) the first FLINTWICK.vst3 in ~/.vst3,\n"
                          "                    /usr/local/lib/vst3 or /usr/lib/vst3, lv2 the first FLINTWICK.lv2 in\n"
                          "                    ~/.lv2, /usr/local/lib/lv2 or /usr/lib/lv2, where hosts look; or the\n"
                          "                    path of either bundle\n"
                          "  --bits N          16, 24 or 32-bit integer samples, for WAV, AIFF and FLAC (16, 24)\n"
                          "  --float           32-bit floating-point samples, for WAV and AIFF\n"
                          "  -o FOLDER         render every INPUT into FOLDER, each under its own name\n"
                          "  --type EXT        with -o: write every output as EXT (wav, aiff, flac, ogg, opus, mp3);\n"
                          "                    by default each in its input's format where it is written, else WAV\n"
                          "  --jobs N          with -o: render N files at once; default: the number of cores\n"
                          "  --onsets FILE     also write every trigger: FILE.csv (sample, time, level, voice,\n"
                          "                    took_over) or FILE.txt (an Audacity label track)\n"
                          "  --plot FILE.png   also draw the input, the detector's envelope, its threshold and\n"
                          "                    re-arm lines and the triggers\n"
                          "  --analyse         print a summary of the triggers instead of rendering\n"
                          "  --sweep           with --analyse: the number of triggers for SENSITIVITY 0 to 1\n"
                          "  --help            this text\n"
                          "  --version         the version of flintwick-render\n"
                          "\n"
                          "A file whose header claims more audio than it holds is taken for what it holds, with a\n"
                          "warning; one that holds none is refused, as is a sample rate outside 8 to 768 kHz.\n"
                          "Samples past full scale are clipped in integer and lossy outputs, with a warning saying\n"
                          "how many. A preset that is unknown, damaged or not FLINTWICK's is refused. An output its\n"
                          "file system has no room for is refused before anything is written. Stopped by SIGINT,\n"
                          "SIGTERM or SIGHUP, it removes its unfinished files and leaves existing ones as they were.\n"
                          "A batch goes on past a file that fails.\n"
                          "\n"
                          "Exit status: 0 on success, 1 when the work (or any file of a batch) fails, 2 for a usage\n"
                          "error, 128 + the signal's number when stopped by a signal (130 for SIGINT, 143 for\n"
                          "SIGTERM, 129 for SIGHUP).\n";

// Returns the code it was given, so a caller can report and leave in one statement. Messages go to
// stderr because stdout may be carrying the rendered WAV or a report.
int fail (int code, const juce::String& message)
{
    std::fprintf (stderr, "flintwick-render: %s\n", message.toRawUTF8());
    return code;
}

/** A failed run: stopped by a signal (exit 128 + the signal, as shells expect), or failed. */
int failRun (const juce::Result& result)
{
    // The signal is looked at first because a stopped run also arrives here as a failed result,
    // and its own message would hide the reason.
    if (const auto signal = flintwick::host::stopSignal(); signal != 0)
        return fail (128 + signal, juce::String ("stopped by ") + flintwick::host::stopSignalName (signal) + "; unfinished files removed");

    return fail (1, result.getErrorMessage());
}

// Redraws one line in place: the carriage return goes back to its start and no newline follows.
// Expects a fraction from 0 to 1; 0.5 gives 20 equals signs, 20 spaces and 50%.
void drawProgress (double fraction)
{
    constexpr int width = 40;
    const auto filled = (int) (fraction * width);
    std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("=", filled).toRawUTF8(),
                  juce::String::repeatedString (" ", width - filled).toRawUTF8(), (int) (fraction * 100.0));
    std::fflush (stderr);
}
/** Prints every preset found, with its values as hosts show them, and where it is. */
int listPresets()
{
    juce::StringArray problems;
    const auto presets = flintwick::host::findPresets (problems);

    // Skipped files are named on stderr, which leaves the table on stdout with readable presets
    // alone.
    for (const auto& problem : problems)
        std::fprintf (stderr, "flintwick-render: skipped %s\n", problem.toRawUTF8());

    // Also reached when files were found but none could be read; the exit status is then 1, after
    // the skip messages.
    if (presets.empty())
    {
        juce::StringArray folders;
        for (const auto& folder : flintwick::host::presetFolders())
            folders.add (folder.getFullPathName());

        return fail (1, "no presets found in " + folders.joinIntoString (", "));
    }

    // The column widths 20, 9, 7 and 12 have to match those of the row format below.
    std::printf ("%-20s %9s %7s %12s  %s\n", "NAME", "MATERIAL", "DECAY", "SENSITIVITY", "FILE");

    for (const auto& p : presets)
        std::printf ("%-20s %9.4f %7.1f %12.4f  %s\n", p.name.toRawUTF8(), (double) p.material, (double) p.decay, (double) p.sensitivity,
                     p.file.getFullPathName().toRawUTF8());

    return 0;
}
} // namespace

// Parses the arguments, checks their combinations, fills in the plug-in and preset values, then
// takes one of three paths: batch, analysis or a single render. Usage errors return 2 and are
// mostly found before JUCE is initialised or any audio is touched.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Looked for anywhere in the arguments and before parsing, so help is printed even beside an
    // option that would be refused.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::fputs (usage, stdout);
        return 0;
    }

    if (args.contains ("--version"))
    {
        std::puts ("flintwick-render " FLINTWICK_VERSION);
        return 0;
    }

    if (args.contains ("--list-presets"))
    {
        if (args.size() != 1)
            return fail (2, "--list-presets takes no other arguments");

        return listPresets();
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    flintwick::host::RenderSettings settings;
    // Inputs and a possible output collect in positional. passThrough rebuilds the options a batch
    // hands on, in the order they were given.
    juce::StringArray positional, passThrough;
    juce::File folder;
    juce::String type, presetName;
    int jobs = juce::SystemStats::getNumCpus();
    bool analyse = false, sweep = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone "-" stands for standard input or output, so it counts as a file name and not as
        // an option.
        if (arg == "-" || ! arg.startsWith ("-"))
        {
            positional.add (arg);
            continue;
        }

        // These three take no value and must be handled before the next argument is consumed as
        // one.
        if (arg == "--analyse" || arg == "--sweep" || arg == "--float")
        {
            (arg == "--analyse" ? analyse : arg == "--sweep" ? sweep : settings.asFloat) = true;
            passThrough.add (arg);
            continue;
        }

        if (i + 1 >= args.size())
            return fail (2, arg + " needs a value (see --help)");

        // Taking the value here moves the loop past it, so one that starts with a dash, as in
        // "--decay -5", is not read as an option.
        const auto value = args[++i];

        // The batch's own options; everything else is handed to each file's run.
        if (arg == "-o" || arg == "--output-folder" || arg == "--type" || arg == "--jobs")
        {
            // Accepts ".flac" as well as "flac".
            if (arg == "--type")
                type = value.trimCharactersAtStart (".");
            else if (arg == "--jobs" && (value.containsOnly ("0123456789") && value.getIntValue() >= 1 && value.length() <= 4))
                jobs = value.getIntValue();
            else if (arg == "--jobs")
                return fail (2, "--jobs needs a whole number from 1, got '" + value + "'");
            else
                folder = cwd.getChildFile (value);

            continue;
        }

        // The pair is stored as typed; the branches below overwrite the value with a full path
        // where it names a file.
        passThrough.add (arg);
        passThrough.add (value);

        // These two words choose a format and leave the plug-in path unset, to be searched for
        // after parsing. A bundle really called "lv2" can be given as "./lv2".
        if (arg == "--plugin" && (value == "vst3" || value == "lv2"))
        {
            settings.format = value == "lv2" ? flintwick::host::PluginFormat::lv2 : flintwick::host::PluginFormat::vst3;
            continue;
        }

        if (arg == "--preset")
        {
            // Only the name is kept for now. The preset is loaded after the loop, so --decay
            // overrides it whether it stands before or after --preset.
            presetName = value;

            // A file is handed on to each of a batch's runs by its full path.
            if (value.containsChar ('/') || value.endsWithIgnoreCase (".vstpreset"))
                passThrough.set (passThrough.size() - 1, cwd.getChildFile (value).getFullPathName());

            continue;
        }

        if (arg == "--plugin" || arg == "--onsets" || arg == "--plot")
        {
            (arg == "--plugin" ? settings.plugin : (arg == "--onsets" ? settings.onsets : settings.plot)) = cwd.getChildFile (value);
            passThrough.set (passThrough.size() - 1, cwd.getChildFile (value).getFullPathName());
            continue;
        }

        // The options left all take a number, so it is parsed once before the name is looked at.
        const auto number = flintwick::host::parseNumber (value);

        if (! number)
            return fail (2, arg + " needs a number, got '" + value + "'");

        if (arg == "--material")
            settings.material = (float) *number;
        else if (arg == "--decay")
            settings.decay = (float) *number;
        else if (arg == "--sensitivity")
            settings.sensitivity = (float) *number;
        else if (arg == "--block" && *number == std::floor (*number) && *number >= 1 && *number <= 65536)
            settings.blockSize = (int) *number;
        else if (arg == "--block")
            return fail (2, "--block needs a whole number from 1 to 65536, got '" + value + "'");
        else if (arg == "--bits" && (*number == 16 || *number == 24 || *number == 32))
            settings.bits = (int) *number;
        else if (arg == "--bits")
            return fail (2, "--bits needs 16, 24 or 32, got '" + value + "'");
        else
            return fail (2, "unknown option " + arg + " (see --help)");
    }

    // There is no separate batch flag: giving a folder is what selects the mode.
    const auto batch = folder != juce::File();

    // A plain render needs exactly two names, while analysis and batch need at least one and
    // exclude each other. The code below relies on this when it reads positional[0] and
    // positional[1].
    if (positional.isEmpty() || (! analyse && ! batch && positional.size() != 2) || (analyse && batch))
        return fail (
            2, analyse ? (batch ? "--analyse writes no audio: no -o FOLDER (see --help)" : "expected INPUT with --analyse (see --help)")
                       : "expected INPUT and OUTPUT, or INPUT... -o FOLDER (see --help)");

    if (sweep && ! analyse)
        return fail (2, "--sweep needs --analyse");

    if (type.isNotEmpty() && ! batch)
        return fail (2, "--type goes with -o FOLDER; a single output's name gives its format");

    // Both options name a single file, which several inputs would have to share.
    if ((batch || (analyse && positional.size() > 1)) && (settings.onsets != juce::File() || settings.plot != juce::File()))
        return fail (2, "--onsets and --plot take one input");

    if (settings.onsets != juce::File() && ! flintwick::host::isOnsetsFileName (settings.onsets))
        return fail (2, "--onsets needs a file ending in .csv or .txt, got '" + settings.onsets.getFileName() + "'");

    if (settings.plot != juce::File() && ! settings.plot.hasFileExtension (".png"))
        return fail (2, "--plot needs a file ending in .png, got '" + settings.plot.getFileName() + "'");

    // Analysis allows one name here and a plain render two, so "- out.wav", "in.wav -" and "- -"
    // pass, while "- b.wav --analyse" is refused.
    if (positional.contains ("-") && (batch || positional.size() > 1 + (analyse ? 0 : 1)))
        return fail (2, "standard input (-) is one input: it cannot be one of several, or rendered into a folder");

    // Still unset means no path was given, so the installed bundle of the chosen format is looked
    // up.
    if (settings.plugin == juce::File())
        settings.plugin = flintwick::host::findInstalledPlugin (settings.format);

    if (! analyse && ! batch)
    {
        settings.outputToStdout = positional[1] == "-";
        // With standard output the file stays empty, and outputToStdout tells the renderer where
        // to write.
        settings.output = settings.outputToStdout ? juce::File() : cwd.getChildFile (positional[1]);
        std::string error;

        // A name the renderer has no format for, or a depth its format lacks, is a usage error.
        if (! flintwick::host::outputFormatOf (settings, error))
            return fail (2, error);

        // Binary audio would fill the screen with unreadable characters.
        if (settings.outputToStdout && isatty (STDOUT_FILENO))
            return fail (2, "standard output is a terminal: send the audio to a file or a pipe");
    }

    if (presetName.isNotEmpty())
    {
        juce::String error;
        const auto preset = flintwick::host::loadPreset (presetName, cwd, error);

        // Returns 1 and not 2: the command line was well formed, but the preset could not be found
        // or read.
        if (! preset)
            return fail (1, error);

        // Values given on the command line win over the preset's.
        settings.material = settings.material.value_or (preset->material);
        settings.decay = settings.decay.value_or (preset->decay);
        settings.sensitivity = settings.sensitivity.value_or (preset->sensitivity);
    }

    // Runs after the merge, so it sees the values that will really be used. The message is
    // prefixed with two dashes and so has to begin with the option's name.
    if (auto ranges = flintwick::host::checkParameterRanges (settings); ranges.failed())
        return fail (2, "--" + ranges.getErrorMessage());

    // Set before any of the three paths runs. Warnings use stderr, so they cannot end up inside
    // audio written to stdout.
    settings.warn = [] (const juce::String& warning) { std::fprintf (stderr, "flintwick-render: %s\n", warning.toRawUTF8()); };

    // Keeps JUCE's message system alive while plug-ins are in use. It has to stay in main's scope,
    // because its destructor shuts JUCE down.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Installed before work starts, so a stop during any of the three paths can be seen through
    // stopSignal().
    flintwick::host::catchStopSignals();

    if (batch)
    {
        flintwick::host::BatchSettings b { positional, folder, type, jobs, passThrough };
        std::string error;

        // The type applies to the whole batch, so a wrong one, or a depth it lacks, is refused
        // once here as a usage error before any file is started.
        if (type.isNotEmpty() && ! flintwick::audio::outputFormatFor (type.toStdString(), settings.bits, settings.asFloat, error))
            return fail (2, error);

        return flintwick::host::renderBatch (b, isatty (STDERR_FILENO) != 0);
    }

    if (analyse)
    {
        // One block per file; a file that fails is reported and the rest go on.
        auto failed = 0;

        for (int i = 0; i < positional.size(); ++i)
        {
            // The same settings object serves all inputs, so both input fields are set afresh on
            // each turn.
            settings.inputFromStdin = positional[i] == "-";
            settings.input = settings.inputFromStdin ? juce::File() : cwd.getChildFile (positional[i]);
            juce::String report;

            if (const auto result = flintwick::host::analyse (settings, sweep, report); result.failed())
            {
                // A stop ends the whole run instead of moving on to the next file. A single input
                // also leaves here, which spares it the "1 of 1 files" summary.
                if (flintwick::host::stopSignal() != 0 || positional.size() == 1)
                    return failRun (result);

                // The returned code is dropped on purpose: this only prints the message, and the
                // count decides the exit status after the loop.
                fail (1, result.getErrorMessage());
                ++failed;
                continue;
            }

            std::fputs (((i > 0 ? "\n" : "") + report).toRawUTF8(), stdout);
            // Flushing hands over each report before the next file starts, so it keeps its place
            // among error messages on stderr.
            std::fflush (stdout);
        }

        // One bad file among three gives "1 of 3 files could not be analysed" and status 1,
        // although the other two reports were printed.
        if (failed > 0)
            return fail (1, juce::String (failed) + " of " + juce::String (positional.size()) + " files could not be analysed");

        return 0;
    }

    settings.inputFromStdin = positional[0] == "-";
    settings.input = settings.inputFromStdin ? juce::File() : cwd.getChildFile (positional[0]);

    // The bar is drawn only on a terminal; in a log file its carriage returns would pile up as
    // clutter.
    const auto showProgress = isatty (STDERR_FILENO) != 0;
    const auto result = flintwick::host::render (settings,
                                                 [showProgress] (double fraction)
                                                 {
                                                     // Static, so it lasts between calls, and -1 so that
                                                     // 0% is drawn too. Fractions 0.501 and 0.509 both
                                                     // give 50, and the second draws nothing.
                                                     static int lastPercent = -1;
                                                     const auto percent = (int) (fraction * 100.0);

                                                     if (showProgress && percent != lastPercent)
                                                     {
                                                         lastPercent = percent;
                                                         drawProgress (fraction);
                                                     }
                                                 });

    // Ends the bar's line before failRun can print, or the message would start on top of it.
    if (showProgress)
        std::fputs ("\n", stderr);

    if (result.failed())
        return failRun (result);

    return 0;
}
