#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The plug-in's three parameters: IDs, names, ranges and defaults, written here once. The
    processor builds its parameter layout from them; the offline tools and the tests read the
    same objects for ranges and for the values the plug-in will see. */
namespace flintwick
{
inline std::vector<std::unique_ptr<juce::AudioParameterFloat>> createParameters()
{
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> params;
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "MATERIAL", 1 }, "Material",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "DECAY", 1 }, "Decay",
                                                                   juce::NormalisableRange<float> (10.0f, 1500.0f, 0.1f, 0.35f), 250.0f));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "SENSITIVITY", 1 }, "Sensitivity",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
    return params;
}
} // namespace flintwick
