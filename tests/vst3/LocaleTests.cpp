// The plug-in's numbers as text in every locale a host may run it in ("C" and two that write a
// decimal comma): its state block written with the bytes JUCE writes under "C" (what stored
// projects hold) and read back to the same values whichever locale wrote and reads it; its
// factory preset files the same bytes; its parameters' texts as JUCE's under "C", read back by
// the parameters themselves.
#include "FactoryPresetFile.h"
#include "InLocale.h"
#include "StateText.h"
#include "TestHelpers.h"

#include <vector>

using namespace flintwick::test;

// Named, as the test files are compiled as one.
namespace localeTests
{
// Values are in the parameters' own units, not 0 to 1. The name only labels failures, so the
// preset test can build one of these straight from a preset's name and values.
struct Setting
{
    const char* name;
    float material, decay, sensitivity;
};

// Neighbouring rows, the last and first included, differ in all three values. The state test
// relies on this: it starts the loading processor from the next row, so a load that left a
// parameter untouched would show. Keep it true when adding a row.
const Setting settings[] {
    { "material 0.3, decay 400, sensitivity 0.7", 0.3f, 400.0f, 0.7f },
    { "the defaults", 0.5f, 250.0f, 0.5f },
    { "the starts and an end", 0.0f, 10.0f, 1.0f },
    { "the ends and a start", 1.0f, 1500.0f, 0.0f },
    { "thousands, which locales group", 0.1234f, 1234.5f, 0.0001f },
    { "a step from the ends", 0.9999f, 1499.9f, 0.0002f },
};

const char* const ids[] { "MATERIAL", "DECAY", "SENSITIVITY" };

void set (FlintwickAudioProcessor& p, const Setting& s)
{
    setParameter (p, "MATERIAL", s.material);
    setParameter (p, "DECAY", s.decay);
    setParameter (p, "SENSITIVITY", s.sensitivity);
}

// The locale object is declared before the write and lives until the return, so the whole of
// getStateInformation runs under the given locale.
juce::MemoryBlock stateIn (const char* locale, FlintwickAudioProcessor& p)
{
    const InLocale in (locale);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadIn (const char* locale, FlintwickAudioProcessor& p, const juce::MemoryBlock& block)
{
    const InLocale in (locale);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** The block JUCE's own writing of the processor's value tree gives under "C". */
juce::MemoryBlock juceBlockUnderC (FlintwickAudioProcessor& p)
{
    const InLocale in ("C");
    juce::MemoryBlock block;

    // Without XML the block stays empty, and the comparison with a saved state then fails instead
    // of dereferencing null.
    if (auto xml = p.apvts.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

    return block;
}

// Skips the magic and the length field, four bytes each, and reads up to the zero byte that ends
// the text, so the block must hold that whole frame. It exists to make a failed comparison
// readable.
juce::String blockText (const juce::MemoryBlock& block) { return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8); }

/** Each value of the parameter's range, one interval apart, as the parameter holds them. */
std::vector<float> everyStep (const flintwick::ParameterRange& r)
{
    std::vector<float> values;
    // Rounded, not truncated, as the float quotient can fall just below a whole number and lose
    // the last step. A range from 0 to 1 with interval 0.0001 gives 10000 steps.
    const auto steps = (int) std::lround ((r.end - r.start) / r.interval);

    // The bound is inclusive so that both ends are covered: 10000 steps give 10001 values. Each
    // value is computed from the start instead of by repeated adding, which would pile up rounding
    // error, and is then snapped to what the parameter would hold.
    for (int k = 0; k <= steps; ++k)
        values.push_back (r.snap (r.start + (float) k * r.interval));

    return values;
}
} // namespace localeTests

using namespace localeTests;

// Runs every pairing of writing and reading locale for each setting. All the saves come from one
// unchanged source processor, so a single reference block serves them all.
TEST (Locales, StateIsWrittenAsUnderCAndReadsBackInEveryLocale)
{
    for (size_t i = 0; i < std::size (settings); ++i)
    {
        const auto& s = settings[i];
        SCOPED_TRACE (s.name);
        FlintwickAudioProcessor source;
        set (source, s);
        const auto reference = juceBlockUnderC (source);

        for (const auto* writer : hostLocales)
        {
            SCOPED_TRACE (juce::String ("saved in ") + writer);
            const auto saved = stateIn (writer, source);
            // The text is compared before the whole block because its failure message can be read;
            // the byte comparison after it also covers the frame around the text.
            EXPECT_EQ (blockText (saved), blockText (reference)) << "a state saved in any locale holds the text JUCE writes under C";
            EXPECT_EQ (saved, reference) << "a state saved in any locale holds the bytes JUCE writes under C";

            for (const auto* reader : hostLocales)
            {
                SCOPED_TRACE (juce::String ("loaded in ") + reader);
                FlintwickAudioProcessor restored;
                // Starts from the next setting, wrapping from the last row to the first: with six
                // rows, index 5 takes (5 + 1) % 6 = 0.
                set (restored, settings[(i + 1) % std::size (settings)]);
                loadIn (reader, restored, saved);

                for (const auto* id : ids)
                    EXPECT_EQ (rawValue (restored, id), rawValue (source, id))
                        << id << ": a state loaded in any locale gives the saved value";

                // Saving again under the reader's locale catches a value that was read slightly
                // off or that is written differently after a load.
                EXPECT_EQ (stateIn (reader, restored), saved) << "a loaded state saved again in any locale gives the same bytes";
            }
        }
    }
}

TEST (Locales, StateNumbersAreWrittenAsJuceWritesThemUnderC)
{
    // Every value a parameter can hold, and numbers across JUCE's forms (fixed with 10 to 20
    // decimals by magnitude, whole numbers, exponents below 1e-5 and from 1e6 on). Not NaN,
    // which JUCE converts to an int on the way, undefined behaviour.
    std::vector<double> values { 0.0,   -0.0,   1.0e-5, 1.00001e-5, 9.9999e-6, 7.62939453125e-6, 1.2345e-4,
                                 0.001, 0.01,   0.1,    0.3,        1.0,       9.999999,         10.0,
                                 99.99, -12.5,  1234.5, 12345.67,   99999.9,   123456.789,       999999.9,
                                 1.0e6, -1.0e6, 1.0e7,  1e300,      -1e-300,   5e-324,           1.7976931348623157e308 };
    values.push_back (std::numeric_limits<double>::infinity());
    values.push_back (-std::numeric_limits<double>::infinity());

    // The steps are floats widened to double, so they bring in numbers such as 0.3f, which is
    // about 0.3000000119 as a double, and not just the short decimals listed above.
    for (const auto* range : flintwick::parameterRanges)
        for (const auto v : everyStep (*range))
            values.push_back ((double) v);

    std::vector<juce::String> juceTexts;
    {
        // The inner scope keeps "C" to the making of the references; the loop below then sets each
        // locale in turn. Texts and values share an index.
        const InLocale in ("C");
        for (const auto v : values)
            juceTexts.push_back (juce::var (v).toString());
    }

    for (const auto* locale : hostLocales)
    {
        SCOPED_TRACE (locale);
        const InLocale in (locale);
        int differing = 0;

        // The count goes up only when the texts differ, because && stops before it otherwise.
        // Every mismatch is counted but only the first is printed, which keeps a broken locale
        // from flooding the log.
        for (size_t i = 0; i < values.size(); ++i)
            if (const auto text = flintwick::state::valueText (values[i]); text != juceTexts[i] && ++differing == 1)
                ADD_FAILURE() << juce::String (values[i], 17).toStdString() << " is written as " << text << ", JUCE writes " << juceTexts[i]
                              << " under C: a state's numbers are written as JUCE writes them under C";

        EXPECT_EQ (differing, 0) << "of " << values.size() << " numbers";
    }
}

TEST (Locales, FactoryPresetFilesAreTheSameBytesInEveryLocale)
{
    for (const auto& preset : flintwick::presets::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const Setting setting { preset.name, preset.values[flintwick::materialIndex], preset.values[flintwick::decayIndex],
                                preset.values[flintwick::sensitivityIndex] };
        FlintwickAudioProcessor atPreset;
        // The expected values are read back from a processor set to the preset, so they are what
        // the parameters hold and not the table's raw numbers.
        set (atPreset, setting);

        flintwick::presets::Bytes reference;
        {
            const InLocale in ("C");
            reference = flintwick::presets::factoryPresetFile (preset);
        }

        for (const auto* writer : hostLocales)
        {
            SCOPED_TRACE (juce::String ("written in ") + writer);
            flintwick::presets::Bytes bytes;
            {
                const InLocale in (writer);
                bytes = flintwick::presets::factoryPresetFile (preset);
            }
            EXPECT_EQ (bytes, reference) << "a preset file written in any locale has the bytes written under C";

            std::string error;
            const auto file = flintwick::presets::readVstPreset (bytes.data(), bytes.size(), error);
            // An assertion, not an expectation, since the next line dereferences the file.
            ASSERT_TRUE (file) << error;
            const juce::MemoryBlock block (file->componentState.data(), file->componentState.size());

            for (const auto* reader : hostLocales)
            {
                SCOPED_TRACE (juce::String ("read in ") + reader);
                FlintwickAudioProcessor restored;
                loadIn (reader, restored, block);

                for (const auto* id : ids)
                    EXPECT_EQ (rawValue (restored, id), rawValue (atPreset, id)) << id << ": a preset read in any locale gives its values";
            }
        }
    }
}

TEST (Locales, ParameterTextsAreJucesUnderCAndReadBackInEveryLocale)
{
    FlintwickAudioProcessor p;

    for (const auto* range : flintwick::parameterRanges)
    {
        SCOPED_TRACE (range->id);
        const auto* floatParam = dynamic_cast<juce::AudioParameterFloat*> (p.apvts.getParameter (range->id));
        ASSERT_NE (floatParam, nullptr);
        // The calls go through the base class because AudioParameterFloat keeps its own getText
        // and getValueForText private.
        const juce::RangedAudioParameter* param = floatParam;

        // A parameter on the same range with JUCE's own text, and the texts it and the LV2
        // editor's table write under "C".
        const juce::AudioParameterFloat juceFloatParam (juce::ParameterID { range->id, 1 }, range->name, param->getNormalisableRange(),
                                                        range->defaultValue);
        const juce::RangedAudioParameter& juceParam = juceFloatParam;
        const auto values = everyStep (*range);
        std::vector<juce::String> juceTexts;
        std::vector<std::string> editorTexts;
        {
            const InLocale in ("C");
            for (const auto v : values)
            {
                juceTexts.push_back (juceParam.getText (juceParam.convertTo0to1 (v), 0));
                editorTexts.push_back (range->text (v));
            }
        }

        for (const auto* locale : hostLocales)
        {
            SCOPED_TRACE (locale);
            const InLocale in (locale);
            int differing = 0;

            for (size_t i = 0; i < values.size(); ++i)
            {
                const auto normalised = param->convertTo0to1 (values[i]);
                const auto text = param->getText (normalised, 0);
                // Compared below with the normalised value converted back, not with the step
                // itself, as the trip through 0 to 1 can already change a float's last digits.
                const auto readBack = param->convertFrom0to1 (param->getValueForText (text));
                // The checks run in order and the first to fail names the problem; null means that
                // all passed. For the length check, a text "1234.5" cut to 3 must give "123".
                const auto problem = text != juceTexts[i] ? "the text is not the one JUCE writes under C"
                                     : param->getText (normalised, 3) != text.substring (0, 3)
                                         ? "a text cut to a length is not the text's start"
                                     : readBack != param->convertFrom0to1 (normalised) ? "the text does not read back as the value"
                                     : range->text (values[i]) != editorTexts[i]       ? "the editor's text is not the one written under C"
                                                                                       : nullptr;

                if (problem != nullptr && ++differing == 1)
                    ADD_FAILURE() << values[i] << " gives '" << text << "' (JUCE: '" << juceTexts[i] << "'), read back as " << readBack
                                  << ", editor '" << range->text (values[i]) << "': " << problem;
            }

            EXPECT_EQ (differing, 0) << "of " << values.size() << " values";

            // A value typed with a decimal comma, as a user in such a locale types it.
            const auto typed = range->start + 0.3137f * (range->end - range->start);
            // The typed value usually lies between steps: a range of 10 to 1500 gives about
            // 477.413. The expected side below therefore takes the same conversion to 0 to 1 and
            // back. The comma must be understood in every locale, "C" included.
            const auto withComma = param->getText (param->convertTo0to1 (typed), 0).replaceCharacter ('.', ',');
            EXPECT_EQ (param->convertFrom0to1 (param->getValueForText (withComma)), param->convertFrom0to1 (param->convertTo0to1 (typed)))
                << "'" << withComma << "' typed";
        }
    }
}
