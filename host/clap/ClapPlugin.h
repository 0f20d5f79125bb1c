#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** A plain CLAP host, free of JUCE: one plug-in from one .clap file, its parameters set by
    name in plain values, its main audio ports fed block by block. What a CLAP host does at
    its simplest, small enough to drive from the tests, the programs and the benchmarks. */
namespace flintwick::claphost
{
/** One parameter as the plug-in describes it. */
struct ParameterInfo
{
    uint32_t id;
    std::string name, module;
    double minimum, maximum, defaultValue;
    bool automatable, bypass;
};

class ClapPlugin
{
public:
    /** Loads the .clap file, and from its factory the plug-in with that id (the first one the
        factory lists when id is empty), set up for the rate and largest block. Null with a
        one-line reason in error when it cannot. */
    static std::unique_ptr<ClapPlugin> load (const std::string& file, const std::string& id, double sampleRate, int maxBlock,
                                             std::string& error);

    ~ClapPlugin();
    ClapPlugin (const ClapPlugin&) = delete;
    ClapPlugin& operator= (const ClapPlugin&) = delete;

    /** The descriptor's id, name, vendor, version and features. */
    std::string id, name, vendor, version;
    std::vector<std::string> features;

    const std::vector<ParameterInfo>& parameters() const noexcept { return parameterList; }

    /** Channels of the main (first) audio input and output port; 0 when there is none. */
    int numAudioInputs() const noexcept { return inputChannels; }
    int numAudioOutputs() const noexcept { return outputChannels; }

    /** Sets a parameter by its name or its module (DPF puts the LV2 symbol there) to a plain
        value; false when there is none. Before activation
        it is flushed to the plug-in at once; once active it reaches the plug-in as an event at
        the start of the next block. */
    bool setParameter (const std::string& parameterName, double value);

    /** The plug-in's own value of a parameter, by name or module; NaN when it has none. */
    double parameterValue (const std::string& parameterName) const;

    /** Activates the plug-in and starts processing. */
    bool activate();
    void deactivate();

    /** Runs one block of at most the largest block's frames through the main ports, with the
        parameter changes set since the last one: nothing allocated. */
    void run (const float* const* inputs, float* const* outputs, int numFrames) noexcept;

    /** The state extension: what the plug-in saves, and loading it back. False (or empty)
        without the extension or when the plug-in refuses. */
    bool saveState (std::vector<uint8_t>& state) const;
    bool loadState (const std::vector<uint8_t>& state);

private:
    ClapPlugin();

    struct Library;
    std::unique_ptr<Library> library;
    std::vector<ParameterInfo> parameterList;
    int inputChannels = 0, outputChannels = 0;
    double rate = 44100.0;
    int largestBlock = 0;
    bool active = false;
};
} // namespace flintwick::claphost
