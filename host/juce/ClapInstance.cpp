/*
 * Wraps a loaded CLAP plug-in as a JUCE plug-in instance. loadClapPlugin loads the plug-in and
 * hands its ownership to the instance, whose parameters keep only a reference to it. Values stay
 * in the plug-in and are converted to JUCE's 0..1 on each read or write, while setClapPlainValue
 * skips that conversion. Audio needs prepareToPlay first, which sizes the input copy and the
 * pieces that processBlock cuts a buffer into.
 */
#include "ClapInstance.h"
#include "ClapPlugin.h"
#include "NumberText.h"

namespace flintwick::host
{
namespace
{
/** A CLAP parameter as JUCE sees one: normalised over the parameter's range for JUCE's sake,
    while plain values go to the plug-in as they are. */
class ClapParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    ClapParameter (claphost::ClapPlugin& p, const claphost::ParameterInfo& i) : plugin (p), info (i) {}

    float getValue() const override { return normalised (plugin.parameterValue (info.name)); }
    void setValue (float value) override { setPlain (plain (value)); }
    // Hands the value over unrounded and unclamped, and does not notify JUCE's listeners; both
    // setValue and setClapPlainValue end here.
    void setPlain (double plain) { plugin.setParameter (info.name, plain); }
    float getDefaultValue() const override { return normalised (info.defaultValue); }
    juce::String getName (int maximumLength) const override { return juce::String (info.name).substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    /** The current value is shown as the plug-in holds it, not through the 0..1 value JUCE
        works with, which can miss it by a rounding step; with a decimal point in every locale,
        as getValueForText reads it. */
    juce::String getText (float value, int) const override
    {
        // Only a value equal to the current normalised one stands for the plug-in's own; any other
        // is converted from 0..1 for display.
        return numberText::format ("%.6f", value == getValue() ? plugin.parameterValue (info.name) : plain (value));
    }
    // The text is read as a plain value, so "12" in a range of -24 to 24 gives 0.75; text outside
    // the range is clamped to an end.
    float getValueForText (const juce::String& text) const override { return normalised (text.getDoubleValue()); }
    bool isAutomatable() const override { return info.automatable; }
    bool isBypass() const noexcept { return info.bypass; }
    // The module path serves as the ID when there is one, otherwise the CLAP id written as a
    // number or text.
    juce::String getParameterID() const override { return info.module.empty() ? juce::String (info.id) : juce::String (info.module); }

private:
    // The inverse of normalised within the range: 0.75 over -24 to 24 is -24 + 0.75 * 48 = 12.
    double plain (float value) const { return info.minimum + (double) value * (info.maximum - info.minimum); }

    float normalised (double value) const
    {
        const auto span = info.maximum - info.minimum;
        // An empty range would divide by zero, so it reads as 0. The division is done in double
        // and narrowed to float last.
        return span > 0.0 ? (float) juce::jlimit (0.0, 1.0, (value - info.minimum) / span) : 0.0f;
    }

    claphost::ClapPlugin& plugin;
    claphost::ParameterInfo info;
};

juce::AudioChannelSet portChannels (int channels)
{
    return channels == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (channels);
}

/** The plug-in's main ports are the buses, fixed: a host feeds a mono track to a stereo CLAP
    plug-in itself. Blocks longer than the largest block announced run in pieces. */
class ClapInstance final : public juce::AudioPluginInstance
{
public:
    // The base class is initialised before the members, so the port counts are read from p while
    // it still owns the plug-in; from the move on, only the member plugin may be used.
    ClapInstance (std::unique_ptr<claphost::ClapPlugin> p, const juce::File& f)
        : AudioPluginInstance (BusesProperties()
                                   .withInput ("Input", portChannels (p->numAudioInputs()), true)
                                   .withOutput ("Output", portChannels (p->numAudioOutputs()), true)),
          plugin (std::move (p)),
          file (f)
    {
        // Each parameter refers to the plug-in object itself, which the unique_ptr keeps at one
        // address. The base class owns the parameters and outlives the member plugin, so a
        // parameter's destructor must not touch it.
        for (const auto& info : plugin->parameters())
            addHostedParameter (std::make_unique<ClapParameter> (*plugin, info));
    }

    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        // The static cast relies on the constructor adding nothing but ClapParameter objects.
        for (auto* parameter : getParameters())
            if (static_cast<ClapParameter*> (parameter)->isBypass())
                return parameter;

        return nullptr;
    }

    ~ClapInstance() override { plugin->deactivate(); }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = d.descriptiveName = plugin->name;
        d.pluginFormatName = "CLAP";
        d.category = "Effect";
        d.manufacturerName = plugin->vendor;
        d.version = plugin->version;
        d.fileOrIdentifier = file.getFullPathName();
        // A hash of the CLAP id, so the number stays the same wherever the file is moved.
        d.uniqueId = d.deprecatedUid = juce::String (plugin->id).hashCode();
        d.isInstrument = false;
        d.numInputChannels = plugin->numAudioInputs();
        d.numOutputChannels = plugin->numAudioOutputs();
    }

    const juce::String getName() const override { return plugin->name; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        // Compares channel counts only, and just those of the plug-in's own ports pass: a mono
        // layout for a stereo plug-in is refused.
        return layout.getMainInputChannels() == plugin->numAudioInputs() && layout.getMainOutputChannels() == plugin->numAudioOutputs();
    }

    void prepareToPlay (double sampleRate, int maximumBlock) override
    {
        // At least 1, since processBlock advances by this amount and would loop forever on 0.
        largestBlock = juce::jmax (1, maximumBlock);
        // Allocated here so that processBlock only copies into it.
        inputs.setSize (juce::jmax (1, plugin->numAudioInputs()), largestBlock);
        plugin->activate (sampleRate, largestBlock);
    }

    void releaseResources() override { plugin->deactivate(); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The plug-in is given its input apart from its output, as CLAP hosts do.
        const auto ins = juce::jmin (plugin->numAudioInputs(), buffer.getNumChannels());
        const auto outs = juce::jmin (plugin->numAudioOutputs(), buffer.getNumChannels());

        // A buffer with too few channels cannot fill the plug-in's ports, so the result is silence
        // and the plug-in is not run.
        if (ins < plugin->numAudioInputs() || outs < plugin->numAudioOutputs())
            return buffer.clear();

        // With a largest block of 512, a buffer of 1200 samples runs as 512, 512 and 176.
        for (int start = 0; start < buffer.getNumSamples(); start += largestBlock)
        {
            const auto frames = juce::jmin (largestBlock, buffer.getNumSamples() - start);

            // JUCE passes input and output in one buffer; the input of this piece must be copied
            // out before run writes over it.
            for (int c = 0; c < ins; ++c)
                inputs.copyFrom (c, 0, buffer, c, start, frames);

            float* outputs[32] {};
            for (int c = 0; c < juce::jmin (outs, 32); ++c)
                outputs[c] = buffer.getWritePointer (c, start);

            // The copied input starts at sample 0 for every piece, while the output pointers
            // already carry the offset start.
            plugin->run (inputs.getArrayOfReadPointers(), outputs, frames);
        }

        // Channels past the outputs still hold input: with two inputs and one output, the second
        // channel would otherwise pass through unprocessed.
        for (int c = outs; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, buffer.getNumSamples());
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        std::vector<uint8_t> state;
        // When saving fails, destination is left as it was.
        if (plugin->saveState (state))
            destination.replaceAll (state.data(), state.size());
    }

    void setStateInformation (const void* data, int size) override
    {
        const auto* bytes = static_cast<const uint8_t*> (data);
        // The bytes are copied into a vector; a negative size counts as 0 and gives an empty
        // state.
        plugin->loadState (std::vector<uint8_t> (bytes, bytes + juce::jmax (0, size)));
    }

private:
    std::unique_ptr<claphost::ClapPlugin> plugin;
    juce::File file;
    juce::AudioBuffer<float> inputs;
    int largestBlock = 1;
};
} // namespace

bool isClapFile (const juce::File& file) { return file.hasFileExtension (".clap"); }

std::unique_ptr<juce::AudioPluginInstance> loadClapPlugin (const juce::File& file, double sampleRate, int blockSize, juce::String& error)
{
    std::string reason;
    auto plugin = claphost::ClapPlugin::load (file.getFullPathName().toStdString(), {}, sampleRate, blockSize, reason);

    if (plugin == nullptr)
    {
        error = "no CLAP plug-in could be loaded from " + file.getFullPathName() + " (" + juce::String (reason) + ")";
        return {};
    }

    return std::make_unique<ClapInstance> (std::move (plugin), file);
}

bool setClapPlainValue (juce::AudioProcessorParameter& parameter, float plain)
{
    // The type of the parameter tells a CLAP plug-in from the others; on false, setParameterValue
    // goes on to the route through text and a normalised value.
    auto* clap = dynamic_cast<ClapParameter*> (&parameter);

    if (clap != nullptr)
        clap->setPlain (plain);

    return clap != nullptr;
}
} // namespace flintwick::host
