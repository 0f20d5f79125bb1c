/*
 * Loads a VST3 bundle and sets up the resulting instance by parameter name and channel count.
 * Loading reports a failure as a null pointer plus an error text, while the setters return false.
 * Parameter values travel as text, so the plug-in's own conversion decides the normalised value.
 */
#include "PluginHost.h"

namespace flintwick::host
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "plug-in bundle not found: " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
        return {};
    }

    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    // JUCE may have explained the failure already; this general message fills in only when it left
    // the text empty.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be instantiated";

    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* param : plugin.getParameters())
        if (param->getName (100) == name)
            return param;

    return nullptr;
}

juce::String parameterText (float value) { return juce::String (value, 6); }

bool setParameterValue (juce::AudioProcessor& plugin, const juce::String& name, float value)
{
    auto* param = findParameter (plugin, name);

    if (param == nullptr)
        return false;

    // The host interface takes 0 to 1, so the plain value goes through the parameter's text
    // parser: 250 becomes "250.000000", then its normalised position.
    param->setValueNotifyingHost (param->getValueForText (parameterText (value)));
    return true;
}

bool setChannelCount (juce::AudioProcessor& plugin, int numChannels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return plugin.setBusesLayout (layout);
}
} // namespace flintwick::host
