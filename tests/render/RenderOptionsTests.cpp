// The renderer's options from their one table: every command line read, written back as
// arguments and read again gives the same settings; a batch's runs get exactly the options
// that shape each file's render; --help lists every option of the table.
#include "RenderOptions.h"

#include <gtest/gtest.h>

using namespace flintwick::render;

namespace
{
const juce::File cwd ("/tmp/flintwick-options");

Options parse (const juce::StringArray& args)
{
    const auto parsed = parseCommandLine (args, cwd);
    EXPECT_TRUE (parsed.error.isEmpty()) << parsed.error << " for " << args.joinIntoString (" ");
    return parsed.options;
}
} // namespace

TEST (RenderOptions, EveryCommandLineSurvivesARoundTrip)
{
    const std::vector<juce::StringArray> lines {
        { "in.wav", "out.flac" },
        { "in.wav", "out.wav", "--material", "0.30000001", "--decay", "250.04", "--sensitivity", "1e-3", "--block", "64" },
        { "a.wav", "b.aiff", "-o", "renders", "--type", ".flac", "--jobs", "3", "--plugin", "lv2", "--bits", "24" },
        { "-", "-", "--float", "--plugin", "bundles/FLINTWICK.vst3", "--preset", "Tom Body" },
        { "x.wav", "--analyse", "--sweep", "--onsets", "t.csv", "--plot", "p.png", "--preset", "mine/kick.vstpreset" },
        { "x.wav", "y.wav", "--output-folder", "/abs/out", "--decay", " 12.5 ", "--bits", "16" },
        { "--list-presets" },
    };

    for (const auto& line : lines)
    {
        SCOPED_TRACE (line.joinIntoString (" "));
        const auto once = parse (line);
        const auto rebuilt = argumentsFor (once, false);
        EXPECT_TRUE (parse (rebuilt) == once) << rebuilt.joinIntoString (" ");
    }

    // Paths are made absolute, a preset file by its path, a preset name as given.
    const auto o = parse ({ "x.wav", "--analyse", "--onsets", "t.csv", "--preset", "mine/kick.vstpreset" });
    EXPECT_EQ (o.onsets, cwd.getChildFile ("t.csv").getFullPathName());
    EXPECT_EQ (o.preset, cwd.getChildFile ("mine/kick.vstpreset").getFullPathName());
    EXPECT_EQ (parse ({ "a", "b", "--preset", "Tom Body" }).preset, "Tom Body");
}

TEST (RenderOptions, ABatchPassesItsRunsWhatShapesEachRender)
{
    const auto o = parse ({ "a.wav",      "b.wav", "-o",      "out", "--type",        "flac",        "--jobs",  "2",
                            "--material", "0.25",  "--decay", "90",  "--sensitivity", "0.86",        "--block", "128",
                            "--plugin",   "lv2",   "--bits",  "16",  "--preset",      "Snare Ghosts" });
    const auto runArgs = argumentsFor (o, true);

    // Read as a run's command line (its input and output first), the settings are the batch's,
    // without the batch's own options.
    juce::StringArray runLine { "a.wav", "out/a.flac" };
    runLine.addArray (runArgs);
    auto run = parse (runLine);
    auto expected = o;
    expected.positional = { "a.wav", "out/a.flac" };
    expected.folder = {};
    expected.type = {};
    expected.jobs = {};
    EXPECT_TRUE (run == expected) << runArgs.joinIntoString (" ");

    for (const auto& row : optionTable())
        EXPECT_EQ (runArgs.contains (row.name), row.passedToBatchRuns && row.unparse (o).has_value()) << row.name;
}

TEST (RenderOptions, RefusesWhatItCannotRead)
{
    struct Case
    {
        juce::StringArray args;
        const char* error;
    };
    const Case cases[] {
        { { "a", "b", "--volume", "3" }, "unknown option --volume (see --help)" },
        { { "a", "b", "--decay" }, "--decay needs a value (see --help)" },
        { { "a", "b", "--material", "abc" }, "--material needs a number, got 'abc'" },
        { { "a", "b", "--block", "1.5" }, "--block needs a whole number from 1 to 65536, got '1.5'" },
        { { "a", "b", "--block", "x" }, "--block needs a number, got 'x'" },
        { { "a", "b", "--bits", "20" }, "--bits needs 16, 24 or 32, got '20'" },
        { { "a", "-o", "f", "--jobs", "0" }, "--jobs needs a whole number from 1, got '0'" },
        { { "--list-presets", "a" }, "--list-presets takes no other arguments" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseCommandLine (c.args, cwd).error, c.error) << c.args.joinIntoString (" ");

    // --help answers whatever else is on the line.
    EXPECT_TRUE (parseCommandLine ({ "a", "--volume", "--help" }, cwd).options.help);
}

TEST (RenderOptions, HelpListsEveryOption)
{
    const auto help = helpText();

    for (const auto& row : optionTable())
    {
        EXPECT_TRUE (help.contains ("\n  " + row.label())) << row.label();
        EXPECT_TRUE (help.contains (juce::StringArray::fromLines (row.help)[0])) << row.name;
    }
}
