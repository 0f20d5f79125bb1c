#pragma once

#include "BlockFeed.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A plain CLAP host, free of JUCE: one plug-in from one .clap file, its parameters set by
    name in plain values, its main audio ports fed block by block. What a CLAP host does at
    its simplest, small enough to drive from the tests, the programs and the benchmarks.
    Instances made from one file share its library: the file's entry is initialised when the
    first is loaded and deinitialised when the last is destroyed, on the main thread. */
namespace flintwick::claphost
{
/** What the plug-in told the host about a parameter while it ran: its editor's gestures and
    the values they set. */
struct ParameterEvent
{
    enum class Kind
    {
        gestureBegin,
        value,
        gestureEnd
    };

    Kind kind;
    uint32_t id;
    double value; // for a value
};

/** A parameter value as the host puts it in a block, every field as given: one that no host
    should send (another event space, a parameter the plug-in does not have) included. */
struct RawParameterValue
{
    uint16_t spaceId;
    uint32_t id;
    double value;
    uint32_t frame = 0;
};

/** What the plug-in asked of the host's params extension. */
struct ParameterRequests
{
    int flushes = 0;          // request_flush calls
    int rescans = 0;          // rescan calls
    uint32_t rescanFlags = 0; // their flags, or-ed together
    int clears = 0;           // clear calls
};

/** How the host's stream hands a state over: at most chunk bytes a call, and every call from
    the failAt'th byte on failing, returning failure (0 or less). */
struct StateStream
{
    static constexpr size_t whole = std::numeric_limits<size_t>::max();

    size_t chunk = whole;
    size_t failAt = whole;
    int64_t failure = -1;
};

/** One parameter as the plug-in describes it. */
struct ParameterInfo
{
    uint32_t id;
    std::string name, module;
    double minimum, maximum, defaultValue;
    bool automatable, bypass;
};

class ClapPlugin final : public blocks::Processor
{
public:
    /** Loads the .clap file, and from its factory the plug-in with that id (the first one the
        factory lists when id is empty), set up for the rate and largest block. Null with a
        one-line reason in error when it cannot. */
    static std::unique_ptr<ClapPlugin> load (const std::string& file, const std::string& id, double sampleRate, int maxBlock,
                                             std::string& error);

    /** Asks the file's factory for a plug-in with exactly this id, whether or not its list
        holds one: true when create_plugin returned an instance (destroyed at once), false
        when it returned null; nothing, with a one-line reason in error, when the file does
        not load. */
    static std::optional<bool> factoryCreates (const std::string& file, const std::string& id, std::string& error);

    ~ClapPlugin();
    ClapPlugin (const ClapPlugin&) = delete;
    ClapPlugin& operator= (const ClapPlugin&) = delete;

    /** The descriptor's id, name, vendor, version and features. */
    std::string id, name, vendor, version;
    std::vector<std::string> features;

    const std::vector<ParameterInfo>& parameters() const noexcept { return parameterList; }

    /** Channels of the main (first) audio input and output port; 0 when there is none. */
    int numAudioInputs() const noexcept override { return inputChannels; }
    int numAudioOutputs() const noexcept override { return outputChannels; }

    /** Sets a parameter by its name or its module (DPF puts the LV2 symbol there) to a plain
        value; false when there is none. Before activation it is flushed to the plug-in at
        once; once active it reaches the plug-in as an event in the next block, at that block's
        frame (its first by default). CLAP wants a block's events in the order of their frames:
        they go in the order they were first set. */
    bool setParameter (const std::string& parameterName, double value, uint32_t frame = 0);

    /** The plug-in's own value of a parameter, by name or module; NaN when it has none. */
    double parameterValue (const std::string& parameterName) const;

    /** Puts a parameter value in the next block (or flush) exactly as given, after the ones
        already set; false when the block has no room left for it. */
    bool sendRawValue (const RawParameterValue& event);

    /** The params extension's flush, as a host calls it while it does not process (on the
        main thread before activation, else on the audio thread): the parameter changes set
        since the last block go in, and what the plug-in sends out is kept for
        takeParameterEvents. */
    void flush();

    /** The params extension's text for a value of a parameter (by id), and the value for a
        text; false when the plug-in has no text or no value for it. */
    bool valueToText (uint32_t parameterId, double value, std::string& text) const;
    bool textToValue (uint32_t parameterId, const std::string& text, double& value) const;

    /** What the plug-in asked of the host's params extension since the last call. */
    ParameterRequests takeParameterRequests();

    /** Activates the plug-in (on the main thread), at the rate and largest block it was loaded
        with, or at new ones; the first block after it starts processing, on the audio thread. */
    bool activate();
    bool activate (double sampleRate, int maxBlock);
    void deactivate();

    /** Runs one block of at most the largest block's frames through the main ports, with the
        parameter changes set since the last one: nothing allocated. */
    void run (const float* const* inputs, float* const* outputs, int numFrames) noexcept;

    /** Runs one block in place, as the block loop does. */
    void process (float* const* channels, int numFrames) noexcept override { run (channels, channels, numFrames); }

    /** The plug-in's reset, on the audio thread while it is active: it silences what sounds, as
        a new activation would. */
    void reset() noexcept;

    /** The state extension: what the plug-in saves, and loading it back, through a stream of
        the given shape (the whole state in one call by default). False without the extension
        or when the plug-in refuses; state holds what the plug-in wrote either way. */
    bool saveState (std::vector<uint8_t>& state, const StateStream& stream = {}) const;
    bool loadState (const std::vector<uint8_t>& state, const StateStream& stream = {});

    /** The gui extension: the plug-in's editor embedded in a window of the host's (an X11
        window, or a Win32 HWND on Windows), at the size it asks for before it is embedded
        (width and height); told the display's scale first when scale is above 0. False when it
        has none or refuses. */
    bool openEditor (uintptr_t parentWindow, uint32_t& width, uint32_t& height, double scale = 0.0);
    void closeEditor();

    /** The timer-support extension: runs every timer the plug-in has registered once, as the
        host's main loop does when they fall due. The number of timers it ran. */
    int runTimers();

    /** Calls the plug-in's on_main_thread once when it has asked for it (request_callback) since
        the last call, as the host's main loop does; whether it was called. */
    bool runMainThreadCallback();

    /** The parameter events the plug-in sent out in the blocks run and the flushes made since
        the last call (at most 1024 are kept). */
    std::vector<ParameterEvent> takeParameterEvents();

private:
    ClapPlugin();

    struct Library;
    std::unique_ptr<Library> library;
    std::vector<ParameterInfo> parameterList;
    int inputChannels = 0, outputChannels = 0;
    double rate = 44100.0;
    int largestBlock = 0;
    bool active = false;
    bool processing = false; // started on the audio thread, by the first block after activation
};
} // namespace flintwick::claphost
