#pragma once

#include "ParameterRanges.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The plug-in's three parameters as JUCE parameters, made from their one table
    (ParameterRanges.h). The processor builds its parameter layout from them; the offline tools
    and the tests read the same objects for ranges and for the values the plug-in will see. */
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

inline std::vector<std::unique_ptr<juce::AudioParameterFloat>> createParameters()
{
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> params;

    for (const auto* r : parameterRanges)
        params.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { r->id, 1 }, r->name, juce::NormalisableRange<float> (r->start, r->end, r->interval, r->skew),
            r->defaultValue));

    return params;
}

/** The value the processor holds for a parameter once a host has set it to a normalised value
    (0..1): the parameter snaps it to its interval, and the value tree state reads the
    parameter's value back in its own units. The offline tools, the fuzzers and the tests take
    the values the engine sees from here. */
inline float heldValue (juce::AudioParameterFloat& parameter, float normalised)
{
    auto& asHosted = static_cast<juce::AudioProcessorParameter&> (parameter);
    asHosted.setValue (normalised);
    return parameter.convertFrom0to1 (asHosted.getValue());
}
} // namespace flintwick
