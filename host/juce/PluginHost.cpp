#include "PluginHost.h"
#include "ClapInstance.h"
#include "NumberText.h"
#include "ParameterRanges.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace flintwick::host
{
namespace
{
/** JUCE's LV2 hosting loads every bundle on the default search path, then the named bundle
    again, and tries its path as a plug-in URI before it looks for the plug-in in it; lilv
    reports on stderr that a path is no URI, and that it reloaded a bundle already loaded from
    the search path. Those two notes are dropped; everything else lilv says reaches stderr. */
void findLv2Types (juce::AudioPluginFormat& format, const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& types)
{
    std::fflush (stderr);
    const auto saved = dup (STDERR_FILENO);
    auto* captured = std::tmpfile();

    if (saved < 0 || captured == nullptr || dup2 (fileno (captured), STDERR_FILENO) < 0)
    {
        if (saved >= 0)
            close (saved);
        if (captured != nullptr)
            std::fclose (captured);

        format.findAllTypesForFile (types, bundle.getFullPathName());
        return;
    }

    format.findAllTypesForFile (types, bundle.getFullPathName());

    std::fflush (stderr);
    dup2 (saved, STDERR_FILENO);
    close (saved);
    std::rewind (captured);

    const auto pathNotUri = "attempt to map invalid URI `" + bundle.getFullPathName() + "'";
    char line[4096];

    while (std::fgets (line, sizeof (line), captured) != nullptr)
    {
        const auto text = juce::String (line).trimEnd();

        if (! text.endsWith (pathNotUri) && ! text.contains ("warning: Reloading plugin <"))
            std::fputs (line, stderr);
    }

    std::fclose (captured);
}
} // namespace

bool isLv2Bundle (const juce::File& bundle) { return bundle.hasFileExtension (".lv2"); }

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "plug-in bundle not found: " + bundle.getFullPathName();
        return {};
    }

    if (isClapFile (bundle))
        return loadClapPlugin (bundle, sampleRate, blockSize, error);

    const auto lv2 = isLv2Bundle (bundle);
    std::unique_ptr<juce::AudioPluginFormat> format;

    if (lv2)
        format = std::make_unique<juce::LV2PluginFormat>();
    else
        format = std::make_unique<juce::VST3PluginFormat>();

    juce::OwnedArray<juce::PluginDescription> types;

    if (lv2)
        findLv2Types (*format, bundle, types);
    else
        format->findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        // LV2 hosts know a plug-in by its URI and take the first bundle that declares it on
        // their search path; a bundle that repeats an installed plug-in's URI is passed over.
        error = lv2 ? "no LV2 plug-in could be loaded from " + bundle.getFullPathName()
                          + " (a plug-in with the same URI installed in ~/.lv2, /usr/local/lib/lv2 or /usr/lib/lv2 takes precedence)"
                    : "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
        return {};
    }

    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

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

juce::String parameterText (float value) { return numberText::format ("%.6f", (double) value); }

namespace
{
bool isHostedLv2 (juce::AudioProcessor& plugin)
{
    const auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin);
    return instance != nullptr && instance->getPluginDescription().pluginFormatName == "LV2";
}

/** JUCE's LV2 hosting sets a control port to min + (max - min) * normalised, which can miss the
    plain value by a rounding step, and a value half-way between two steps of the parameter's
    interval then lands on the other step. Of the normalised values next to the given one, the
    nearest that lands on the plain value exactly is taken: the port then holds exactly the
    value a VST3 host gives the VST3 parameter. */
float exactLv2Normalised (const juce::String& name, float plain, float normalised)
{
    for (const auto* range : flintwick::parameterRanges)
    {
        if (name != range->name)
            continue;

        const juce::NormalisableRange<float> linear (range->start, range->end);

        auto up = normalised, down = normalised;

        for (int step = 0; step <= 64; ++step, up = std::nextafter (up, 2.0f), down = std::nextafter (down, -1.0f))
        {
            if (linear.convertFrom0to1 (up) == plain)
                return up;
            if (linear.convertFrom0to1 (down) == plain)
                return down;
        }
    }

    return normalised;
}
} // namespace

bool setParameterValue (juce::AudioProcessor& plugin, const juce::String& name, float value)
{
    auto* param = findParameter (plugin, name);

    if (param == nullptr)
        return false;

    const auto text = parameterText (value);

    if (setClapPlainValue (*param, text.getFloatValue()))
        return true;

    auto normalised = param->getValueForText (text);

    if (isHostedLv2 (plugin))
        normalised = exactLv2Normalised (name, text.getFloatValue(), normalised);

    param->setValueNotifyingHost (normalised);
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
