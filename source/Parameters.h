#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The plug-in's three parameters: IDs, names, ranges and defaults, written here once. The
    processor builds its parameter layout from them; the offline tools and the tests read the
    same objects for ranges and for the values the plug-in will see. */
namespace flintwick
{
/** The parameters' IDs (saved in the state, used by the processor and the editor) and names
    (what hosts show, and how the offline tools find them in a hosted plug-in). */
namespace parameterIds
{
inline constexpr auto material = "MATERIAL";
inline constexpr auto decay = "DECAY";
inline constexpr auto sensitivity = "SENSITIVITY";
} // namespace parameterIds

namespace parameterNames
{
inline constexpr auto material = "Material";
inline constexpr auto decay = "Decay";
inline constexpr auto sensitivity = "Sensitivity";
} // namespace parameterNames

inline std::vector<std::unique_ptr<juce::AudioParameterFloat>> createParameters()
{
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> params;
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds::material, 1 },
                                                                   parameterNames::material,
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds::decay, 1 }, parameterNames::decay,
                                                                   juce::NormalisableRange<float> (10.0f, 1500.0f, 0.1f, 0.35f), 250.0f));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterIds::sensitivity, 1 },
                                                                   parameterNames::sensitivity,
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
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
