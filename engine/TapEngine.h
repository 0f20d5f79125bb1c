#pragma once

#include "OnsetDetector.h"
#include "ParameterRanges.h"
#include "VoiceLanes.h"

#include <array>
#include <cstdint>

namespace flintwick
{
/** The tap engine, free of JUCE: the onset detector and the 16 voices, run in place over the
    channels a block hands it. Plain state, no allocation, no lock: the processor owns one by
    value and gives it every block; the programs, tests, benchmarks and fuzzers drive it the
    same way. */
class TapEngine
{
public:
    /** The values one block derives from the raw parameter values. */
    struct BlockValues
    {
        float threshold, rearmLevel, decaySeconds;
        float noiseWeight, bodyWeight, pingWeight;
        double bodyCutoffHz;
        float pingOmega;
    };

    /** The parameters' values, in the table's order and as the parameters hold them (MATERIAL
        0..1, DECAY in ms, SENSITIVITY 0..1), to the values a block works with; out-of-range
        values are held to the ranges. */
    [[nodiscard]] static BlockValues blockValues (const ParameterValues& values) noexcept;

    TapEngine() = default;
    TapEngine (const TapEngine&) = delete;
    TapEngine& operator= (const TapEngine&) = delete;

    /** Resets the engine for a sample rate: the detector's timing and state, silent voices
        and the noise sequence from its start. Not for the audio thread: the first call of
        the voice kernels, which picks the instruction set, is made here. */
    void prepare (double newSampleRate) noexcept;

    /** Runs numFrames frames of numChannels channels through the engine in place: the
        detector over the mean of the channels, a voice started at each onset, and the
        voices' sum times 0.6 added to every channel. Frames in which no voice sounds are
        left untouched, bit for bit. */
    void process (float* const* channels, int numChannels, int numFrames, const BlockValues& block) noexcept;

    /** Claims a voice (the first idle one, else round-robin) and sets it up for one tap
        started by the detector's level. */
    void startVoice (float level, const BlockValues& block) noexcept;

    /** Voice index (0..15) as a record, and set from one: the voices themselves are held
        once, as the kernels' lanes. */
    [[nodiscard]] Voice voice (int index) const noexcept { return lanes.voice (index); }
    void setVoice (int index, const Voice& v) noexcept { lanes.setVoice (index, v); }

    /** Which voices sound: bit v for voice v. */
    [[nodiscard]] uint32_t soundingVoices() const noexcept { return lanes.sounding; }

    // The engine's state between blocks.
    double sampleRate { 44100.0 };
    DetectorTiming timing { 0.0f, 0.0f, 882 }; // from the sample rate, set by prepare
    DetectorState detector { 0.0f, true, 0 };
    int32_t stealIndex { 0 };           // voice taken when all 16 are busy
    uint32_t noiseSeed { 0x9E3779B9u }; // advanced by the golden-ratio constant per trigger

private:
    /** An onset found by the detector: the frame it fired at and the level it fired with. */
    struct Trigger
    {
        int frame;
        float level;
    };

    /** Runs the detector over numFrames frames from start, collecting its triggers. */
    int detectOnsets (const float* const* channels, int numChannels, int start, int numFrames, const BlockValues& block) noexcept;

    /** Renders the voices over numFrames frames from start, starting a voice at each trigger,
        and adds their sum to every channel. */
    void renderTaps (float* const* channels, int numChannels, int start, int numFrames, int numTriggers, const BlockValues& block) noexcept;

    /** Renders the sounding voices over frames [from, to) of the current stretch and mixes them in. */
    void renderRun (float* const* channels, int numChannels, int start, int from, int to) noexcept;

    // The 16 voices.
    VoiceLanes lanes {};

    // The noise filter's coefficients, the same for every tap at a sample rate: set with it.
    FilterTuning noiseTuning { filterTuning ((float) (noiseHighPassHz / 44100.0), noiseFilterDamping) };

    // Scratch for one stretch of at most maxLaneFrames frames.
    LaneScratch scratch {};
    std::array<Trigger, maxLaneFrames> triggers {};
    std::array<float, maxLaneFrames> tapSums {};
};
} // namespace flintwick
