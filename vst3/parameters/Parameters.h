#pragma once

#include "NumberText.h"
#include "ParameterRanges.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The plug-in's three parameters as JUCE parameters, made from their one table
    (ParameterRanges.h). The processor builds its parameter layout from them; the value the
    engine then reads for a setting is the table's (ParameterRange::held), which the tests check
    against these parameters. */
namespace flintwick
{
/** The parameters' IDs (saved in the state, used by the processor and the editor) and names
    (what hosts show, and how the offline tools find them in a hosted plug-in). */
namespace parameterIds
{
inline constexpr auto material = materialRange.id;
inline constexpr auto decay = decayRange.id;
inline constexpr auto sensitivity = sensitivityRange.id;
} // namespace parameterIds

namespace parameterNames
{
inline constexpr auto material = materialRange.name;
inline constexpr auto decay = decayRange.name;
inline constexpr auto sensitivity = sensitivityRange.name;
} // namespace parameterNames

/** A parameter's text for a host or the editor: the value with its interval's decimals
    ("250.0", "0.5000"), as JUCE's parameters write it under the "C" locale but in every locale,
    so that the text reads back (JUCE's parameters read a decimal point only). At most length
    characters when length is above 0. */
inline juce::String parameterText (const ParameterRange& r, float value, int length)
{
    const juce::String text (numberText::format ("%.*f", r.decimals(), (double) value));
    return length > 0 ? text.substring (0, length) : text;
}

/** The value a text typed into a host's or the editor's box stands for: a decimal point or a
    decimal comma alike, as users in either kind of locale type it, read the same in every
    locale. */
inline float parameterValue (const juce::String& text) { return text.replaceCharacter (',', '.').getFloatValue(); }

inline std::vector<std::unique_ptr<juce::AudioParameterFloat>> createParameters()
{
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> params;

    for (const auto* r : parameterRanges)
        params.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { r->id, 1 }, r->name, juce::NormalisableRange<float> (r->start, r->end, r->interval, r->skew),
            r->defaultValue,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([r] (float value, int length) { return parameterText (*r, value, length); })
                .withValueFromStringFunction ([] (const juce::String& text) { return parameterValue (text); })));

    return params;
}
} // namespace flintwick
