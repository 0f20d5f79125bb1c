// The renderer's numbers as text in every locale a program may run in ("C" and two that write a
// decimal comma): its options read and written back, the factory preset files read, the values
// it hands the hosted plug-in as text, and its reports, each as under "C".
#include "InLocale.h"
#include "Parameters.h"
#include "PluginHost.h"
#include "Presets.h"
#include "RenderOptions.h"
#include "TriggerReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using flintwick::test::hostLocales;
using flintwick::test::InLocale;
namespace render = flintwick::render;

namespace
{
/** What a function gives under "C", then in each locale: every answer must be the first. */
template <typename Result>
void expectTheSameInEveryLocale (const std::function<Result()>& answer, const char* rule)
{
    // Result needs a default value, assignment and ==: it is declared out here, filled in the
    // inner block and compared in the loop below.
    Result underC;
    {
        // The inner block ends this object's life before the loop makes one for another locale, so
        // two are never alive at once.
        const InLocale in ("C");
        underC = answer();
    }

    for (const auto* locale : hostLocales)
    {
        const InLocale in (locale);
        // The answer is worked out afresh under the locale, and EXPECT rather than ASSERT lets a
        // failing locale be reported beside the others.
        EXPECT_TRUE (answer() == underC) << "in " << locale << ": " << rule;
    }
}
} // namespace

TEST (RenderLocales, OptionsAreReadAndWrittenAsUnderC)
{
    const juce::File cwd ("/tmp/flintwick-options");
    const std::vector<juce::StringArray> lines {
        { "in.wav", "out.wav", "--decay", "400.5", "--material", "0.3", "--sensitivity", "0.7" },
        { "in.wav", "out.wav", "--decay", "1234.5", "--material", "1e-3", "--sensitivity", " .25 " },
        { "in.wav", "out.wav", "--decay", "0x1.8p10", "--block", "64", "--material", "+0.5" },
        { "a.wav", "-o", "out", "--decay", "12.25", "--bits", "24" },
        // A decimal comma is no number in any locale, however the locale writes one.
        { "in.wav", "out.wav", "--material", "0,3" },
        { "in.wav", "out.wav", "--decay", "1.500,0" },
        { "in.wav", "out.wav", "--block", "1,5" },
    };

    for (const auto& line : lines)
    {
        SCOPED_TRACE (line.joinIntoString (" "));
        // Result is spelled out because it cannot be deduced from a lambda, which is not itself a
        // std::function. The pair holds options and reason together, so a number read differently
        // and a refusal worded differently both fail.
        expectTheSameInEveryLocale<std::pair<render::Options, juce::String>> (
            [&]
            {
                const auto parsed = render::parseCommandLine (line, cwd);
                return std::pair { parsed.options, parsed.error };
            },
            "a command line is read as under C, or refused with the same reason");
        // False asks for the whole command line, not just what a batch passes on. Refused lines go
        // through here too: the options they leave behind must also be the same in every locale.
        expectTheSameInEveryLocale<juce::StringArray> (
            [&] { return render::argumentsFor (render::parseCommandLine (line, cwd).options, false); },
            "the arguments written back are those written under C");
    }

    // The numbers written for a batch's runs read back as the same floats.
    render::Options o;
    // The comparison below is exact, so the text written must carry enough digits: 0.3f is not
    // exactly 0.3, and 1.0e-4f would lose its digits if written with a few fixed decimals.
    o.values[flintwick::materialIndex] = 0.3f;
    o.values[flintwick::decayIndex] = 1234.5f;
    o.values[flintwick::sensitivityIndex] = 1.0e-4f;

    for (const auto* locale : hostLocales)
    {
        SCOPED_TRACE (locale);
        const InLocale in (locale);
        // The batch arguments hold no input or output, so a run's own two names go in front of
        // them.
        juce::StringArray run { "a.wav", "b.wav" };
        run.addArray (render::argumentsFor (o, true));
        const auto again = render::parseCommandLine (run, cwd);
        EXPECT_TRUE (again.error.isEmpty() && again.options.values == o.values)
            << run.joinIntoString (" ") << ": the options a batch gives its runs read back as its own";
    }
}

TEST (RenderLocales, FactoryPresetFilesReadAsTheirValues)
{
    for (const auto& preset : flintwick::presets::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto file = juce::File (FLINTWICK_TEST_PRESETS).getChildFile (juce::String (preset.name) + ".vstpreset");
        // The order material, decay, sensitivity must match that of values below and of
        // parameterRanges, because the one index i walks all three.
        const float table[] { preset.values[flintwick::materialIndex], preset.values[flintwick::decayIndex],
                              preset.values[flintwick::sensitivityIndex] };

        for (const auto* locale : hostLocales)
        {
            SCOPED_TRACE (locale);
            const InLocale in (locale);
            juce::String error;
            const auto read = render::readPreset (file, error);
            // This must stop the test, since read is dereferenced just below; the presets and
            // locales still to come are then not tried.
            ASSERT_TRUE (read) << error << ": a factory preset reads in any locale";

            const float values[] { read->values[flintwick::materialIndex], read->values[flintwick::decayIndex],
                                   read->values[flintwick::sensitivityIndex] };

            for (size_t i = 0; i < std::size (values); ++i)
                EXPECT_EQ (values[i], flintwick::parameterRanges[i]->held (table[i]))
                    << flintwick::parameterRanges[i]->id << ": a preset read in any locale gives the value the plug-in holds for it";
        }
    }
}

TEST (RenderLocales, ValuesHandedToThePluginAndReportsAreAsUnderC)
{
    for (const auto value : { 0.3f, 400.5f, 1234.5f, 1.0e-4f, 1500.0f })
    {
        SCOPED_TRACE (value);
        expectTheSameInEveryLocale<juce::String> ([&] { return flintwick::host::parameterText (value); },
                                                  "a value is handed to the plug-in as the text written under C");
    }

    // Clicks half a second apart, at two sensitivities, as the analysis and its files report them.
    constexpr double rate = 44100.0;
    // 2.5 s are 110250 samples, and the clicks start at 4410, 26460, 48510, 70560 and 92610. Each
    // is 48 samples long, so the last one ends well inside the buffer.
    std::vector<float> clicks ((size_t) (rate * 2.5), 0.0f);
    for (size_t at = 4410; at < clicks.size(); at += 22050)
        for (size_t n = 0; n < 48; ++n)
            clicks[at + n] = n % 2 == 0 ? 0.9f : -0.9f;

    const auto listAt = [&] (float sensitivity)
    {
        flintwick::analysis::Settings settings;
        settings.sampleRate = rate;
        settings.sensitivity = sensitivity;
        flintwick::analysis::TriggerList list (settings);
        const float* channels[] { clicks.data() };
        list.process (channels, 1, (int) clicks.size());
        return list;
    };
    const std::vector<std::pair<float, flintwick::analysis::TriggerList>> sweep { { 0.25f, listAt (0.25f) }, { 0.75f, listAt (0.75f) } };
    // Without a trigger the onset texts would hold no numbers, and the comparisons below could
    // agree without proving anything.
    ASSERT_FALSE (sweep[0].second.triggers().empty());

    using flintwick::analysis::onsetsText;
    // The functions capture sweep and clicks by reference and run only in the loop below, so both
    // must outlive the table. The two onset entries differ only in the file's name, whose ending
    // picks the kind of text.
    const std::vector<std::pair<const char*, std::function<juce::String()>>> reports {
        { "the onsets' CSV", [&] { return onsetsText (juce::File ("/tmp/t.csv"), sweep[0].second); } },
        { "the onsets' labels", [&] { return onsetsText (juce::File ("/tmp/t.txt"), sweep[0].second); } },
        { "the summary", [&] { return flintwick::analysis::summarise (sweep[0].second); } },
        { "the sweep", [&] { return flintwick::analysis::sweepTable (sweep); } },
        { "the input's line", [&] { return flintwick::analysis::describeInput ("clicks.wav", rate, 1, (juce::int64) clicks.size()); } },
    };

    for (const auto& [name, report] : reports)
    {
        SCOPED_TRACE (name);
        expectTheSameInEveryLocale<juce::String> (report, "a report is written as under C");
    }
}
