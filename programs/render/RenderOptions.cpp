/*
 * Turns command-line arguments into Options, turns Options back into arguments, and prints the
 * help, all from one table of option rows. A row holds an option's texts, a function that parses
 * its value into Options and one that writes it back, so the two must stay each other's inverse.
 * The parameters' rows are generated from parameterRanges and the rest are written out in
 * makeTable(). parseCommandLine() looks each option up with find() and runs its parser;
 * argumentsFor() walks the same table the other way to build the command lines of a batch's runs.
 * The table is built once and then only read.
 */
#include "RenderOptions.h"
#include "InstallFolders.h"
#include "Renderer.h"

#include "NumberText.h"
#include "ParameterRanges.h"

#include <string>
#include <utility>

namespace flintwick::render
{
namespace
{
// A path that is already absolute comes back as it is, since getChildFile() then ignores cwd.
juce::String absolute (const juce::String& path, const juce::File& cwd) { return cwd.getChildFile (path).getFullPathName(); }

/** A float option's value, read as a number; the error names the option. */
juce::String parseFloat (std::optional<float>& into, const char* name, const juce::String& value)
{
    const auto number = parseNumber (value);

    if (! number)
        return juce::String (name) + " needs a number, got '" + value + "'";

    into = (float) *number;
    return {};
}

/** A whole-number option's value: a number, then one that accepted takes, else what it
    needs (the error names the option). */
juce::String parseWhole (std::optional<int>& into, const char* name, const juce::String& value, bool (*accepted) (double),
                         const char* needs)
{
    // Read as a float only for the check and its error message. The value is read again below in
    // full precision: 65536.001 would round to 65536 as a float and pass for a whole number.
    std::optional<float> asFloat;

    if (auto error = parseFloat (asFloat, name, value); error.isNotEmpty())
        return error;

    const auto number = *parseNumber (value);

    if (! accepted (number))
        return juce::String (name) + " needs " + needs + ", got '" + value + "'";

    // The cast is exact only because accepted has let through nothing but whole numbers that fit
    // an int; a new caller's test has to do the same.
    into = (int) number;
    return {};
}

/** Nine significant digits give back the same float when read again, in every locale. */
std::optional<juce::String> floatText (const std::optional<float>& value)
{
    return value ? std::optional<juce::String> (numberText::format ("%.9g", (double) *value)) : std::nullopt;
}

// No text means the option was not given, and argumentsFor() then leaves it out.
std::optional<juce::String> intText (const std::optional<int>& value)
{
    return value ? std::optional<juce::String> (juce::String (*value)) : std::nullopt;
}

// An empty string stands for "not given", so an option set to "" is not written back.
std::optional<juce::String> text (const juce::String& value)
{
    return value.isNotEmpty() ? std::optional<juce::String> (value) : std::nullopt;
}

// A set flag gives an empty text, not a missing one: argumentsFor() sees that there is an option
// to write, and never adds the text because a flag's row has no value.
std::optional<juce::String> flag (bool set) { return set ? std::optional<juce::String> (juce::String()) : std::nullopt; }

using S = const juce::String&;
using F = const juce::File&;

/** A parameter's option, made from its row: "--" and its symbol, its unit in capitals (else its
    name's initial) for the value, and its help with the row's numbers. */
struct ParameterOption
{
    // The strings are owned here because the option rows keep only pointers to their characters.
    std::string name, value, help;
};

const std::array<ParameterOption, parameterCount>& parameterOptions()
{
    // Built on the first call and kept for the rest of the program, so the pointers that the rows
    // and withParameters() take from it stay valid. Being local, it is also ready when the table
    // below is initialised, whatever the order.
    static const auto options = []
    {
        std::array<ParameterOption, parameterCount> made;

        for (int i = 0; i < parameterCount; ++i)
        {
            const auto& r = *parameterRanges[i];
            const auto number = [] (float v) { return juce::String (numberText::format ("%g", (double) v)); };
            // The help text in the parameter's row may hold the marks {range} and {default}. For a
            // row from 0 to 1 with default 0.5 they become "0 to 1" and "0.5", as %g drops
            // trailing zeros.
            made[(size_t) i] = {
                std::string ("--") + r.symbol,
                (*r.unit != 0 ? juce::String (r.unit) : juce::String (r.name).substring (0, 1)).toUpperCase().toStdString(),
                juce::String (r.optionHelp)
                    .replace ("{range}", number (r.start) + " to " + number (r.end))
                    .replace ("{default}", number (r.defaultValue))
                    .toStdString()
            };
        }

        return made;
    }();

    return options;
}

/** The parameters' options as a list in words: "--material, --decay and --sensitivity". */
juce::String parameterOptionList()
{
    juce::String list;

    // The last name is joined with " and ", the ones between with a comma; with two parameters
    // there is no comma at all.
    for (int i = 0; i < parameterCount; ++i)
        list << (i == 0 ? "" : (i + 1 == parameterCount ? " and " : ", ")) << parameterOptions()[(size_t) i].name;

    return list;
}

// The index is a template argument, so each parameter has a function of its own whose address can
// go in its row. Only the number's form is checked here; settingsFor() checks the ranges later,
// once a preset's values have filled the gaps.
template <std::size_t i>
juce::String parseParameter (Options& o, S v, F)
{
    return parseFloat (o.values[i], parameterOptions()[i].name.c_str(), v);
}

template <std::size_t i>
std::optional<juce::String> unparseParameter (const Options& o)
{
    return floatText (o.values[i]);
}

// Expands to one row per index, in the order of parameterRanges. The true marks the parameters as
// options that a batch hands to its runs.
template <std::size_t... i>
std::vector<OptionRow> parameterRows (std::index_sequence<i...>)
{
    return { OptionRow { parameterOptions()[i].name.c_str(), nullptr, parameterOptions()[i].value.c_str(),
                         parameterOptions()[i].help.c_str(), true, &parseParameter<i>, &unparseParameter<i> }... };
}

/** The options in --help's order, the parameters' after --list-presets. */
std::vector<OptionRow> makeTable()
{
    // This help text and the two below are static because the rows point into them after
    // makeTable() has returned.
    static const auto presetHelp = ("start from a preset: a name --list-presets shows, or a .vstpreset\n"
                                    "file; "
                                    + parameterOptionList() + " override its values")
                                       .toStdString();

    // The folders' names as packaging/install-folders.sh gives them; a preset folder for all
    // users shortened to its part before the plug-in's own subfolder.
    const auto forAllUsers = [] (const char* presetFolder)
    { return std::string (presetFolder).substr (0, std::string (presetFolder).rfind (folders::presetsSubfolder)) + "..."; };
    static const auto listPresetsHelp = std::string ("list the presets found in ") + folders::vst3PresetsUser + ",\n"
                                        + forAllUsers (folders::vst3PresetsLocal) + " and " + forAllUsers (folders::vst3PresetsSystem)
                                        + "\n(the first of a name counts), with their values";
    static const auto pluginHelp = std::string ("the plug-in: vst3 (the default) the first FLINTWICK.vst3 in ") + folders::vst3User + ",\n"
                                   + folders::vst3Local + " or " + folders::vst3System + ", lv2 the first FLINTWICK.lv2 in\n"
                                   + folders::lv2User + ", " + folders::lv2Local + " or " + folders::lv2System
                                   + ", clap the first FLINTWICK.clap\nin $CLAP_PATH, " + folders::clapUser + " or " + folders::clapSystem
                                   + ", where hosts look; or the path\nof a .vst3 or .lv2 bundle or a .clap file";

    // The order of the rows is the order of --help and also that of the arguments argumentsFor()
    // writes.
    std::vector<OptionRow> rows {
        { "--preset", nullptr, "NAME|FILE", presetHelp.c_str(), true,
          [] (Options& o, S v, F cwd)
          {
              // A file is taken by its full path, so that a batch's runs find it wherever they start.
              o.preset = v.containsChar ('/') || v.endsWithIgnoreCase (".vstpreset") ? absolute (v, cwd) : v;
              // A bare name stays as typed. loadPreset() makes the same test for a '/' or the
              // extension, so a name turned into a full path here would be taken for a file and no
              // longer looked up in the preset folders.
              return juce::String();
          },
          [] (const Options& o) { return text (o.preset); } },
        { "--list-presets", nullptr, nullptr, listPresetsHelp.c_str(), false,
          [] (Options& o, S, F) { return o.listPresets = true, juce::String(); }, [] (const Options& o) { return flag (o.listPresets); } },
    };

    const auto parameters = parameterRows (std::make_index_sequence<parameterCount>());
    rows.insert (rows.end(), parameters.begin(), parameters.end());

    // Options that name a file or folder are made absolute while parsing. --plugin does so only
    // when its value is no format word: settingsFor() asks pluginFormatNamed() again, so "lv2" has
    // to reach it unchanged.
    const std::vector<OptionRow> rest {
        { "--block", nullptr, "N", "processing block size, 1 to 65536; default 512", true,
          [] (Options& o, S v, F)
          {
              // 512.5 fails the floor test and 0 and 65537 fail the bounds, so parseWhole() gets a
              // number it can cast without loss.
              return parseWhole (
                  o.block, "--block", v, [] (double n) { return n == std::floor (n) && n >= 1 && n <= 65536; },
                  "a whole number from 1 to 65536");
          },
          [] (const Options& o) { return intText (o.block); } },
        { "--plugin", nullptr, "vst3|lv2|clap|PATH", pluginHelp.c_str(), true,
          [] (Options& o, S v, F cwd) { return o.plugin = (pluginFormatNamed (v) ? v : absolute (v, cwd)), juce::String(); },
          [] (const Options& o) { return text (o.plugin); } },
        { "--bits", nullptr, "16|24|32", "integer samples of that many bits, for WAV, AIFF and FLAC (16, 24)", true,
          [] (Options& o, S v, F)
          {
              return parseWhole (
                  o.bits, "--bits", v, [] (double n) { return n == 16 || n == 24 || n == 32; }, "16, 24 or 32");
          },
          [] (const Options& o) { return intText (o.bits); } },
        { "--float", nullptr, nullptr, "32-bit floating-point samples, for WAV and AIFF", true,
          [] (Options& o, S, F) { return o.asFloat = true, juce::String(); }, [] (const Options& o) { return flag (o.asFloat); } },
        { "-o", "--output-folder", "FOLDER", "render every INPUT into FOLDER, each under its own name", false,
          [] (Options& o, S v, F cwd) { return o.folder = absolute (v, cwd), juce::String(); },
          [] (const Options& o) { return text (o.folder); } },
        { "--type", nullptr, "EXT",
          "with -o: write every output as EXT (wav, aiff, flac, ogg, opus, mp3);\n"
          "by default each in its input's format where it is written, else WAV",
          false, [] (Options& o, S v, F) { return o.type = v.trimCharactersAtStart ("."), juce::String(); },
          [] (const Options& o) { return text (o.type); } },
        { "--jobs", nullptr, "N", "with -o: render N files at once; default: the number of cores", false,
          [] (Options& o, S v, F)
          {
              // Stricter than parseWhole(): digits only, so "2.0", "+4" and "1e2" are refused.
              // Four digits at most make 9999 the largest count and keep getIntValue() from
              // overflowing.
              if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 4 || v.getIntValue() < 1)
                  return "--jobs needs a whole number from 1, got '" + v + "'";

              o.jobs = v.getIntValue();
              return juce::String();
          },
          [] (const Options& o) { return intText (o.jobs); } },
        { "--onsets", nullptr, "FILE",
          "also write every trigger: FILE.csv (sample, time, level, voice,\n"
          "took_over) or FILE.txt (an Audacity label track)",
          false, [] (Options& o, S v, F cwd) { return o.onsets = absolute (v, cwd), juce::String(); },
          [] (const Options& o) { return text (o.onsets); } },
        { "--plot", nullptr, "FILE.png",
          "also draw the input, the detector's envelope, its threshold and\n"
          "re-arm lines and the triggers",
          false, [] (Options& o, S v, F cwd) { return o.plot = absolute (v, cwd), juce::String(); },
          [] (const Options& o) { return text (o.plot); } },
        { "--analyse", nullptr, nullptr, "print a summary of the triggers instead of rendering", false,
          [] (Options& o, S, F) { return o.analyse = true, juce::String(); }, [] (const Options& o) { return flag (o.analyse); } },
        { "--sweep", nullptr, nullptr, "with --analyse: the number of triggers for SENSITIVITY 0 to 1", false,
          [] (Options& o, S, F) { return o.sweep = true, juce::String(); }, [] (const Options& o) { return flag (o.sweep); } },
        { "--help", "-h", nullptr, "this text", false, [] (Options& o, S, F) { return o.help = true, juce::String(); },
          [] (const Options& o) { return flag (o.help); } },
        { "--version", nullptr, nullptr, "the version of flintwick-render", false,
          [] (Options& o, S, F) { return o.version = true, juce::String(); }, [] (const Options& o) { return flag (o.version); } },
    };

    rows.insert (rows.end(), rest.begin(), rest.end());
    return rows;
}

// Must stay unchanged once built: find() hands out addresses of its rows, and parseCommandLine()
// compares those addresses to tell whether two spellings are the same option.
const std::vector<OptionRow> table = makeTable();

// The row whose name or alias equals the whole argument, case included, or null. Shortened names
// and the form "--bits=24" therefore match nothing.
const OptionRow* find (const juce::String& arg)
{
    for (const auto& row : table)
        if (arg == row.name || (row.alias != nullptr && arg == row.alias))
            return &row;

    return nullptr;
}

/** An option as the synopsis shows it: "[--decay MS]". */
juce::String bracketed (const char* name) { return "[" + find (name)->label() + "]"; }

/** One form of the command: its fixed words, then its options wrapped under each other. */
juce::String synopsis (const char* lead, const char* words, const std::vector<const char*>& options)
{
    // The indent of 24 is the length of a seven-character lead plus "flintwick-render ", so
    // wrapped options line up under the words. A lead of another length would break that.
    constexpr int width = 90;
    const juce::String indent (juce::String::repeatedString (" ", 24));
    juce::String text, line = juce::String (lead) + "flintwick-render " + words;

    for (const auto* option : options)
    {
        // Each name must be in the table, since bracketed() uses the row it finds without a null
        // check. Renaming an option means renaming it in helpText()'s lists too.
        const auto item = bracketed (option);

        // The 1 is the space before the item. On a line of 80 characters an item of 9 still fits,
        // at exactly 90, and one of 10 starts a new line. An item is never split.
        if (line.length() + 1 + item.length() > width)
        {
            text << line << "\n";
            line = indent + item;
        }
        else
        {
            line << " " << item;
        }
    }

    // The line still being filled has not been added to text yet; with no options it is the only
    // one.
    return text + line + "\n";
}

/** The options, the parameters' in their place after first. */
std::vector<const char*> withParameters (std::initializer_list<const char*> first, std::initializer_list<const char*> rest)
{
    // The names are pointers to literals or into the static parameterOptions(), so the list can be
    // returned by value.
    std::vector<const char*> names (first);

    for (const auto& option : parameterOptions())
        names.push_back (option.name.c_str());

    names.insert (names.end(), rest);
    return names;
}
} // namespace

bool Options::operator== (const Options& o) const
{
    // A field missing here would let two different command lines compare equal, so a new option
    // needs its term in this list as well as its row in the table.
    return positional == o.positional && preset == o.preset && values == o.values && block == o.block && plugin == o.plugin
           && bits == o.bits && asFloat == o.asFloat && folder == o.folder && type == o.type && jobs == o.jobs && onsets == o.onsets
           && plot == o.plot && analyse == o.analyse && sweep == o.sweep && listPresets == o.listPresets && help == o.help
           && version == o.version;
}

const std::vector<OptionRow>& optionTable() { return table; }

// Stops at the first error, leaving in options what was parsed before it. The scan for --help and
// --version comes first and covers every argument, even one standing where a value belongs; --help
// wins when both are given. An option given twice keeps its last value.
ParsedCommandLine parseCommandLine (const juce::StringArray& args, const juce::File& cwd)
{
    ParsedCommandLine parsed;
    auto& options = parsed.options;

    // --help and --version answer whatever else is given.
    for (const auto* only : { "--help", "--version" })
        for (const auto& arg : args)
            if (find (arg) == find (only))
                return find (only)->parse (options, {}, cwd), parsed;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone "-" is a file argument, standing for standard input or output. A file whose name
        // begins with a dash has to be written with a path, such as "./-take.wav".
        if (arg == "-" || ! arg.startsWith ("-"))
        {
            // Kept as typed and not made absolute, so that "-" can still be recognised later;
            // renderOne() and analyseEach() resolve the others against the working directory.
            options.positional.add (arg);
            continue;
        }

        const auto* row = find (arg);

        if (row == nullptr)
            return parsed.error = "unknown option " + arg + " (see --help)", parsed;

        // Past its end a StringArray gives an empty string, so without this check a trailing
        // --onsets would take the working directory itself as its file.
        if (row->value != nullptr && i + 1 >= args.size())
            return parsed.error = arg + " needs a value (see --help)", parsed;

        // The increment consumes the value, so the loop does not see it as an argument: with
        // "--bits 24 a.wav", i moves from 0 to 1 here and the loop goes on at a.wav. Whatever
        // follows is taken as the value, even if it begins with a dash, so a negative number can
        // be read.
        if (auto error = row->parse (options, row->value != nullptr ? args[++i] : juce::String(), cwd); error.isNotEmpty())
            return parsed.error = error, parsed;
    }

    // Counts the arguments themselves, so files and other options are refused alike, and so is
    // --list-presets given twice.
    if (options.listPresets && args.size() != 1)
        parsed.error = "--list-presets takes no other arguments";

    return parsed;
}

// The reverse of parseCommandLine(): parsing the result should give equal options. Options come
// out in the table's order under their main names, so a typed --output-folder returns as -o.
juce::StringArray argumentsFor (const Options& options, bool batchRunsOnly)
{
    juce::StringArray args;

    // For a batch the files are left out, as renderIntoFolder() passes them separately, beside
    // this list.
    if (! batchRunsOnly)
        args = options.positional;

    for (const auto& row : table)
    {
        // The rows not passed on include those that steer the batch itself. A run that was given
        // -o FOLDER would start a batch of its own instead of rendering one file.
        if (batchRunsOnly && ! row.passedToBatchRuns)
            continue;

        // With bits at 24 and asFloat set this adds "--bits", "24" and "--float": a flag's text is
        // empty and goes unused.
        if (const auto value = row.unparse (options))
        {
            args.add (row.name);

            if (row.value != nullptr)
                args.add (*value);
        }
    }

    return args;
}

juce::String helpText()
{
    // The list of options below follows the table by itself, but the synopses name their options
    // by hand, all but the parameters in the first two. A new option has to be added to each form
    // of the command that takes it.
    juce::String text;
    text << synopsis ("usage: ", "INPUT OUTPUT",
                      withParameters ({ "--preset" }, { "--block", "--plugin", "--bits", "--float", "--onsets", "--plot" }));
    text << synopsis ("       ", "INPUT... -o FOLDER",
                      withParameters ({ "--type", "--jobs", "--preset" }, { "--block", "--plugin", "--bits", "--float" }));
    // The analysis runs the detector alone, which reads these two.
    text << synopsis ("       ", "INPUT... --analyse", { "--preset", "--sensitivity", "--decay", "--sweep", "--onsets", "--plot" });
    // --list-presets is passed as fixed words and not as an option, so it is shown without
    // brackets.
    text << synopsis ("       ", "--list-presets", {});

    text << "\n"
            "Processes INPUT through the FLINTWICK plug-in at the file's own sample rate and writes\n"
            "OUTPUT: the input's length plus the 1.5 s tail. INPUT is any file libsndfile reads (WAV,\n"
            "RF64, Wave64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3, ...), mono or stereo. OUTPUT's name\n"
            "gives its format: .wav (32-bit float unless --bits), .aiff (24-bit), .flac (24-bit), .ogg,\n"
            ".opus or .mp3. \"-\" reads standard input, or writes a WAV to standard output. With -o,\n"
            "every INPUT is rendered into FOLDER under its own name. With --analyse it renders\n"
            "nothing: it runs the plug-in's onset detector over each INPUT and prints where the\n"
            "plug-in will tap.\n"
            "\n";

    for (const auto& row : table)
    {
        const auto label = row.label();
        // The help texts carry their own line breaks; nothing is wrapped here, so a long line in a
        // row is printed as long as it is.
        const auto lines = juce::StringArray::fromLines (row.help);
        const juce::String indent (juce::String::repeatedString (" ", 20));

        // The text starts in column 20, on the label's line where the label leaves room.
        text << "  " << label;

        // Two spaces, the label and the padding make 20: "--bits 16|24|32" has 15 characters and
        // gets 3 more. Up to 16 characters at least two spaces remain before the text; a longer
        // label has a line to itself.
        if (label.length() <= 16)
            text << juce::String::repeatedString (" ", 18 - label.length()) << lines[0] << "\n";
        else
            text << "\n" << indent << lines[0] << "\n";

        for (int i = 1; i < lines.size(); ++i)
            text << indent << lines[i] << "\n";

        if (row.alias != nullptr)
            text << indent << "(also " << row.alias << ")\n";
    }

    // Fixed text that repeats limits and exit statuses kept elsewhere in the program, so a change
    // to those has to be made here by hand.
    text << "\n"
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
    return text;
}
} // namespace flintwick::render
