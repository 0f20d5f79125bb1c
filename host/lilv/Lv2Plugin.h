#pragma once

#include "BlockFeed.h"

#include <memory>
#include <string>
#include <vector>

/** A plain LV2 host on lilv, free of JUCE: one plug-in instance from one bundle, its control
    ports set by symbol, its audio ports connected block by block. What jalv or a board's host
    does, small enough to drive from the tests and the benchmarks. */
namespace flintwick::lv2host
{
class Lv2Plugin final : public blocks::Processor
{
public:
    /** Loads the plug-in with that URI from the bundle folder (and from no other folder) and
        instantiates it for the rate and largest block, offering the features such hosts offer:
        a URID map, options (sample rate, block lengths) and bounded block lengths. Every control
        input starts at its default. Null with a one-line reason in error when it cannot. */
    static std::unique_ptr<Lv2Plugin> load (const std::string& bundle, const std::string& uri, double sampleRate, int maxBlock,
                                            std::string& error);

    ~Lv2Plugin();
    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    /** Sets a control input by its symbol; false when there is none. Takes effect from the next run. */
    bool setControl (const std::string& symbol, float value);

    /** The control inputs' symbols, in port order. */
    std::vector<std::string> controlSymbols() const;

    /** A control input's value by its symbol; NaN when there is none. */
    float control (const std::string& symbol) const;

    /** Sets the control inputs to the values of the plug-in's preset with that label, read by
        lilv from the bundle's preset files as hosts read them. False, with a one-line reason in
        error, when the plug-in has no such preset. */
    bool applyPreset (const std::string& label, std::string& error);

    /** What the plug-in offers for an extension's URI (its extension_data), and the instance's
        handle that the extension's functions take; null when it offers nothing. */
    const void* extensionData (const std::string& uri) const;
    void* handle() const noexcept;

    int numAudioInputs() const noexcept override { return (int) audioIns.size(); }
    int numAudioOutputs() const noexcept override { return (int) audioOuts.size(); }

    void activate();
    void deactivate();

    /** Runs one block of at most the largest block's frames: only the port connections and the
        plug-in's run, nothing allocated. */
    void run (const float* const* inputs, float* const* outputs, int numFrames) noexcept;

    /** Runs one block in place, as the block loop does. */
    void process (float* const* channels, int numFrames) noexcept override { run (channels, channels, numFrames); }

private:
    Lv2Plugin();

    struct World;
    std::unique_ptr<World> world;
    std::vector<unsigned> audioIns, audioOuts, controlIns;
    std::vector<std::string> controlNames;
    std::vector<float> controls; // one per port: control inputs' values, and a sink for the rest
    bool active = false;
};
} // namespace flintwick::lv2host
