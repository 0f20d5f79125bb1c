#pragma once

#include "BlockFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace flintwick::host
{
/** True for an LV2 bundle (a folder ending in .lv2); anything else is taken for VST3. */
bool isLv2Bundle (const juce::File& bundle);

/** Loads a VST3 or LV2 bundle through JUCE's hosting of its format, or a CLAP file in the
    plain CLAP host. Returns null and sets error on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

/** The hosted parameter with the given name ("Material", "Bypass", ...), or null. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name);

/** The text the renderer hands the plug-in for a parameter value in its own units. */
juce::String parameterText (float value);

/** Sets a parameter to a value in its own units, converted by the plug-in's own text parsing. */
bool setParameterValue (juce::AudioProcessor& plugin, const juce::String& name, float value);

/** Gives the plug-in matching mono or stereo buses. */
bool setChannelCount (juce::AudioProcessor& plugin, int numChannels);

/** A plug-in in JUCE's hosting as the block loop runs it: its buses' channels as they are set,
    each block processed in place with no MIDI, nothing allocated. */
class BlockProcessor final : public blocks::Processor
{
public:
    explicit BlockProcessor (juce::AudioProcessor& p) : plugin (p) {}

    int numAudioInputs() const noexcept override { return plugin.getTotalNumInputChannels(); }
    int numAudioOutputs() const noexcept override { return plugin.getTotalNumOutputChannels(); }

    void process (float* const* channels, int numFrames) noexcept override
    {
        // Refers to the channels: a buffer of a few channels keeps their pointers in itself.
        juce::AudioBuffer<float> block (channels, numAudioInputs(), numFrames);
        plugin.processBlock (block, midi);
        midi.clear();
    }

private:
    juce::AudioProcessor& plugin;
    juce::MidiBuffer midi;
};
} // namespace flintwick::host
