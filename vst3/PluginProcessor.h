/*
 * Declares the processor that owns both the parameters and the engine. The parameter tree holds
 * the values, the atomic pointers give the audio code direct access to them without a lookup by
 * ID, and the engine receives them block by block. The pointers refer to storage inside the tree,
 * so they are valid just as long as the processor itself.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Parameters.h"
#include "TapEngine.h"

#include <array>
#include <atomic>

//==============================================================================
class FlintwickAudioProcessor final : public juce::AudioProcessor
{
public:
    FlintwickAudioProcessor();
    ~FlintwickAudioProcessor() override = default;

    //==============================================================================
    const juce::String getName() const override;

    // Must run before the first processBlock, and again when the sample rate changes. The block
    // size is ignored, since each call passes its own frame count to the engine.
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    // Works in place: the buffer brings the input and leaves with the output.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    // Replaces the parameters only if the block parses; those it leaves out keep their current
    // values.
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Built in the constructor's initialiser list, before the body looks up the pointers below.
    juce::AudioProcessorValueTreeState apvts;

    /** Every parameter's value as the engine reads it, in the table's order. */
    std::array<std::atomic<float>*, flintwick::parameterCount> parameterValues {};

    // The named parameters' values, taken from parameterValues.
    std::atomic<float>* materialParam = nullptr;
    // Shares its atomic with the decay entry of the array, so both show the same value at any
    // time.
    std::atomic<float>* decayParam = nullptr;
    std::atomic<float>* sensitivityParam = nullptr;

private:
    // The tests reach the engine of a processor through this struct.
    friend struct ProcessorTestAccess;

    // The tap engine, touched only by prepareToPlay and processBlock.
    flintwick::TapEngine engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlintwickAudioProcessor)
};
