#pragma once

#include "BitIdentical.h"
#include "ProcessInBlocks.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

namespace flintwick::test
{
/** Sets a parameter the way the host or a knob does: through its normalised value. */
inline void setParameter (FlintwickAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float rawValue (FlintwickAudioProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

/** A processor with the given channel layout (1 or 2), prepared at the given rate. */
inline std::unique_ptr<FlintwickAudioProcessor> makePrepared (double sampleRate, int numChannels = 1)
{
    auto p = std::make_unique<FlintwickAudioProcessor>();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (p->setBusesLayout (layout));
    p->setRateAndBufferSizeDetails (sampleRate, 512);
    p->prepareToPlay (sampleRate, 512);
    return p;
}

inline int countActiveVoices (FlintwickAudioProcessor& p) { return __builtin_popcount (engine (p).soundingVoices()); }
} // namespace flintwick::test
