// FLINTWICK as an LV2 plug-in: the tap engine behind control ports. No JUCE and no GUI library:
// this binary links the C and C++ run-times only, so it loads on a board without a display.

#include "DistrhoPlugin.hpp"

#include "FactoryPresets.h"
#include "FlushToZero.h"
#include "ParameterRanges.h"
#include "TapEngine.h"

#include <cstring>
#include <string_view>

START_NAMESPACE_DISTRHO

namespace
{
const flintwick::ParameterRange& rangeOf (uint32_t index) { return *flintwick::parameterRanges[index]; }

// The ports and CLAP's parameter ids follow the table's order, the bypass after it.
constexpr bool symbolIs (uint32_t index, std::string_view symbol)
{
    return std::string_view (flintwick::parameterRanges[index]->symbol) == symbol;
}
static_assert (symbolIs (flintwick::materialIndex, "material") && symbolIs (flintwick::decayIndex, "decay")
                   && symbolIs (flintwick::sensitivityIndex, "sensitivity"),
               "the released ports keep their places in the table's order");
static_assert (kParameterBypass == std::size (flintwick::parameterRanges), "the bypass follows the table's parameters");

/** What DPF's LV2 version reads as ours: the build's even LV2 minor version (LV2 hosts hide a
    plug-in whose minor version is 0 or odd) and the patch level as micro version. DPF writes the
    minor version it is given plus 2, so it is given that less 2. */
constexpr uint32_t lv2Version()
{
    static_assert (FLINTWICK_LV2_MINOR_VERSION >= 2 && FLINTWICK_LV2_MINOR_VERSION % 2 == 0, "a minor version hosts show");
    return d_version ((uint8_t) FLINTWICK_VERSION_MAJOR, (uint8_t) (FLINTWICK_LV2_MINOR_VERSION - 2), (uint8_t) FLINTWICK_VERSION_PATCH);
}
} // namespace

class FlintwickPlugin final : public Plugin
{
public:
#ifdef FLINTWICK_VST3
    FlintwickPlugin() : Plugin (kParameterCount, 0, 0)
    {
        // As the JUCE build's processor holds a parameter it has not yet been given.
        for (uint32_t i = 0; i < kParameterBypass; ++i)
            held[i] = values[i] = flintwick::vst3::freshValue (i);
    }

    /** How many channels carry audio: the VST3 runs mono in and out as well as stereo. */
    void setMainChannels (uint32_t channels) { mainChannels = channels == 1 ? 1 : 2; }

    /** The component state, written back as the JUCE build writes it after its last load. */
    void writeComponentState (const float* v, uint32_t count, std::vector<uint8_t>& state) { keptState.write (v, count, state); }

    /** A component state read into the values (which start as the current ones). The values it
        gives are taken here, so that the wrapper's setting of each of them afterwards is no
        change, which would mark it moved. */
    void readComponentState (const uint8_t* data, size_t size, float* v, uint32_t count)
    {
        keptState.read (data, size, v, count);

        if (count != kParameterCount)
            return;

        for (uint32_t i = 0; i < kParameterCount; ++i)
        {
            values[i] = v[i];
            if (i < kParameterBypass)
                held[i] = v[i];
        }
    }
#else
    FlintwickPlugin() : Plugin (kParameterCount, (uint32_t) std::size (flintwick::presets::factoryPresets), 0)
    {
        for (uint32_t i = 0; i < kParameterBypass; ++i)
            setParameterValue (i, rangeOf (i).defaultValue);
    }
#endif

protected:
    //==============================================================================
    const char* getLabel() const override { return "FLINTWICK"; }
    const char* getDescription() const override
    {
        return "Listens for onsets and adds a short synthetic tap (filtered noise, a resonant body, a sine ping) on top of the "
               "unchanged input.";
    }
    const char* getMaker() const override { return "Quend"; }
    const char* getLicense() const override { return "AGPL-3.0-or-later"; }
    uint32_t getVersion() const override { return lv2Version(); }
    int64_t getUniqueId() const override { return d_cconst ('F', 'l', 'w', 'k'); }

    //==============================================================================
    void initAudioPort (bool input, uint32_t index, AudioPort& port) override
    {
        // One stereo group each way: hosts then see a stereo bus, not two mono ports.
        port.groupId = kPortGroupStereo;
        Plugin::initAudioPort (input, index, port);
    }

    void initParameter (uint32_t index, Parameter& parameter) override
    {
        if (index == kParameterBypass)
        {
            parameter.initDesignation (kParameterDesignationBypass);
            return;
        }

        const auto& r = rangeOf (index);
        parameter.hints = kParameterIsAutomatable | (r.logarithmic ? kParameterIsLogarithmic : 0u);
        parameter.name = r.name;
        parameter.shortName = r.shortName;
        parameter.symbol = r.symbol;
        parameter.unit = r.unit;
        parameter.description = r.description;
        parameter.ranges.min = r.start;
        parameter.ranges.max = r.end;
        parameter.ranges.def = r.defaultValue;
#ifdef FLINTWICK_VST3
        // As the JUCE build's VST3 names its parameters: the name cut to 8 characters, no unit.
        parameter.shortName = String (r.name).truncate (8);
        parameter.unit = "";
#endif
    }

    float getParameterValue (uint32_t index) const override { return index < kParameterCount ? values[index] : 0.0f; }

    /** The framework calls this only when a port's value has changed. The value is kept held
        to its range (a value that is no number as the range's start), as a host reads it back;
        and held as the VST3 parameter holds the same value, snapped to its interval, so that
        every format gives the engine the same float. */
    void setParameterValue (uint32_t index, float value) override
    {
        if (index >= kParameterCount)
            return;

#ifdef FLINTWICK_VST3
        // The VST3 wrapper hands over the value the JUCE build's processor holds for the host's
        // setting (Vst3Identity.h): it is kept as given. A change marks the parameter moved for
        // the state written back after a load.
        if (values[index] != value)
            keptState.valueChanged (index);

        values[index] = value;
        if (index < kParameterBypass)
            held[index] = value;
        return;
#endif

        const auto start = index < kParameterBypass ? rangeOf (index).start : 0.0f;
        const auto end = index < kParameterBypass ? rangeOf (index).end : 1.0f;
        values[index] = value >= start ? (value <= end ? value : end) : start;

        if (index < kParameterBypass)
            held[index] = rangeOf (index).held (value);
    }

#if DISTRHO_PLUGIN_WANT_PROGRAMS
    void initProgramName (uint32_t index, String& programName) override { programName = flintwick::presets::factoryPresets[index].name; }

    /** A host may ask for any number (a CLAP state holds whatever it was given): one past the
        table changes nothing. */
    void loadProgram (uint32_t index) override
    {
        if (index >= std::size (flintwick::presets::factoryPresets))
            return;

        const auto& preset = flintwick::presets::factoryPresets[index];
        for (uint32_t i = 0; i < kParameterBypass; ++i)
            setParameterValue (i, preset.values[i]);
    }
#endif

    //==============================================================================
    void activate() override { engine.prepare (getSampleRate()); }

    void sampleRateChanged (double newSampleRate) override { engine.prepare (newSampleRate); }

    void run (const float** inputs, float** outputs, uint32_t frames) override
    {
        // The engine works in place on the outputs; a host may hand the same buffers for both.
        for (int ch = 0; ch < DISTRHO_PLUGIN_NUM_OUTPUTS; ++ch)
            if (outputs[ch] != inputs[ch])
                std::memcpy (outputs[ch], inputs[ch], sizeof (float) * frames);

        // Bypassed, the input passes through and the engine stands still, as in the VST3.
        if (bypassed())
            return;

        flintwick::ScopedFlushToZero flushToZero;
        const auto block = flintwick::TapEngine::blockValues (held);
        engine.process (outputs, channels(), (int) frames, block);
    }

private:
    /** Whether the host's bypass is on: from 0.5 up in the VST3, as the JUCE build reads it. */
    bool bypassed() const noexcept
    {
#ifdef FLINTWICK_VST3
        return values[kParameterBypass] >= 0.5f;
#else
        return values[kParameterBypass] > 0.5f;
#endif
    }

    /** How many channels the engine runs: in the VST3 one for mono buses. */
    int channels() const noexcept
    {
#ifdef FLINTWICK_VST3
        return (int) mainChannels;
#else
        return DISTRHO_PLUGIN_NUM_OUTPUTS;
#endif
    }

    float values[kParameterCount] {};   // as the host set them
    flintwick::ParameterValues held {}; // as the engine reads them
    flintwick::TapEngine engine;
#ifdef FLINTWICK_VST3
    uint32_t mainChannels = DISTRHO_PLUGIN_NUM_OUTPUTS; // 1 when the host's buses are mono
    flintwick::vst3::KeptComponentState keptState;
#endif

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlintwickPlugin)
};

Plugin* createPlugin() { return new FlintwickPlugin(); }

END_NAMESPACE_DISTRHO

#ifdef FLINTWICK_VST3
namespace
{
DISTRHO::FlintwickPlugin& pluginOf (void* plugin)
{
    return *static_cast<DISTRHO::FlintwickPlugin*> (static_cast<DISTRHO::Plugin*> (plugin));
}
} // namespace

void flintwickMainChannelsChanged (void* plugin, uint32_t channels) { pluginOf (plugin).setMainChannels (channels); }

void flintwickWriteComponentState (void* plugin, const float* values, uint32_t count, std::vector<uint8_t>& state)
{
    pluginOf (plugin).writeComponentState (values, count, state);
}

void flintwickReadComponentState (void* plugin, const uint8_t* data, size_t size, float* values, uint32_t count)
{
    pluginOf (plugin).readComponentState (data, size, values, count);
}
#endif
