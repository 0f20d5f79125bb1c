#pragma once

#include "ParameterRanges.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

/** flintwick-render's command line, from one table of its options: the parser, --help (and so
    the manual page, made from it), and the arguments a batch gives each of its runs. */
namespace flintwick::render
{
/** Everything a command line sets, as given (paths made absolute, numbers read). */
struct Options
{
    juce::StringArray positional;                            // INPUT..., and OUTPUT for one render; "-" for a stream
    juce::String preset;                                     // a name, or a .vstpreset file's absolute path
    std::array<std::optional<float>, parameterCount> values; // --material and the rest, in the table's order
    std::optional<int> block;
    juce::String plugin; // "vst3", "lv2" or a bundle's absolute path
    std::optional<int> bits;
    bool asFloat = false;
    juce::String folder, type; // -o FOLDER (absolute) and --type EXT
    std::optional<int> jobs;
    juce::String onsets, plot; // absolute paths
    bool analyse = false, sweep = false, listPresets = false, help = false, version = false;

    bool operator== (const Options& other) const;
};

/** One option as the table holds it. */
struct OptionRow
{
    const char* name;       // "--material"
    const char* alias;      // another spelling ("--output-folder" for "-o"), or null
    const char* value;      // what it takes, "M"; null for a flag
    const char* help;       // --help's text; "\n" breaks a line
    bool passedToBatchRuns; // given again to each run of a batch
    juce::String (*parse) (Options&, const juce::String& value, const juce::File& cwd); // an error, or empty
    std::optional<juce::String> (*unparse) (const Options&);                            // the value given, if the option was

    /** The option as --help names it: "--decay MS". */
    juce::String label() const { return juce::String (name) + (value != nullptr ? " " + juce::String (value) : juce::String()); }
};

/** The table, in the order --help lists it. */
const std::vector<OptionRow>& optionTable();

/** Reads a command line (without the program's name). On a usage error, the message. */
struct ParsedCommandLine
{
    Options options;
    juce::String error;
};
ParsedCommandLine parseCommandLine (const juce::StringArray& args, const juce::File& cwd);

/** Every option set in options as arguments: all of them (the round trip), or those a batch
    passes to its runs. */
juce::StringArray argumentsFor (const Options& options, bool batchRunsOnly);

/** --help's text. */
juce::String helpText();
} // namespace flintwick::render
