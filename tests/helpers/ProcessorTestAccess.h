#pragma once

#include "PluginProcessor.h"

/** Opens the processor's private engine to the tests, the engine's direct form, the fuzzers
    and the benchmarks: its state between blocks and the steps they drive one at a time.
    engine (p).voices[0] reads as p's first voice. */
struct ProcessorTestAccess
{
    using BlockValues = FlintwickAudioProcessor::BlockValues;

    static BlockValues computeBlockValues (float material, float decayMs, float sensitivity) noexcept
    {
        return FlintwickAudioProcessor::computeBlockValues (material, decayMs, sensitivity);
    }

    explicit ProcessorTestAccess (FlintwickAudioProcessor& p) : processor (p) {}

    void startVoice (float level, const BlockValues& block) noexcept { processor.startVoice (level, block); }

    FlintwickAudioProcessor& processor;
    float& envelope { processor.envelope };
    float& attackCoeff { processor.attackCoeff };
    float& releaseCoeff { processor.releaseCoeff };
    bool& armed { processor.armed };
    int32_t& holdOffSamples { processor.holdOffSamples };
    int32_t& samplesSinceTrigger { processor.samplesSinceTrigger };
    double& sampleRate { processor.sampleRate };
    std::array<Voice, 16>& voices { processor.voices };
    int32_t& stealIndex { processor.stealIndex };
    uint32_t& noiseSeed { processor.noiseSeed };
};

inline ProcessorTestAccess engine (FlintwickAudioProcessor& p) { return ProcessorTestAccess (p); }
