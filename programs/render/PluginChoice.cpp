/*
 * Turns a choice of plug-in format into a loaded plug-in ready for a file's channels. bundleName()
 * ties a format to its file name, and the word lookup, the folder search and the failure message
 * build on it. findInstalledPlugin() gives the file that loadFlintwick() takes, an empty one
 * meaning that none was found. ChannelFeed then fits the plug-in's buses before its block loop is
 * built.
 */
#include "PluginChoice.h"
#include "InstallFolders.h"
#include "PluginHost.h"

namespace flintwick::render
{
std::optional<PluginFormat> pluginFormatNamed (const juce::String& word)
{
    // The word is compared with the bundle name's extension, so "lv2" matches FLINTWICK.lv2. Case
    // counts: "LV2" names no format.
    for (const auto format : { PluginFormat::vst3, PluginFormat::lv2, PluginFormat::clap })
        if (word == bundleName (format).fromLastOccurrenceOf (".", false, false))
            return format;

    return std::nullopt;
}

juce::Array<juce::File> pluginFolders (PluginFormat format)
{
    if (format == PluginFormat::lv2)
        return { juce::File (folders::lv2User), juce::File (folders::lv2Local), juce::File (folders::lv2System) };

    if (format == PluginFormat::clap)
    {
        juce::Array<juce::File> found;

        // Relative and empty entries of CLAP_PATH are dropped, as juce::File needs an absolute
        // path.
        for (const auto& path : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("CLAP_PATH", {}), ":", ""))
            if (juce::File::isAbsolutePath (path))
                found.add (juce::File (path));

        found.addArray ({ juce::File (folders::clapUser), juce::File (folders::clapSystem) });
        return found;
    }

    return { juce::File (folders::vst3User), juce::File (folders::vst3Local), juce::File (folders::vst3System) };
}

juce::String bundleName (PluginFormat format)
{
    switch (format)
    {
        case PluginFormat::lv2:
            return "FLINTWICK.lv2";
        case PluginFormat::clap:
            return "FLINTWICK.clap";
        case PluginFormat::vst3:
            break;
    }

    return "FLINTWICK.vst3";
}

juce::File findInstalledPlugin (PluginFormat format)
{
    // VST3 and LV2 plug-ins are folders; a CLAP plug-in on Linux is one file.
    for (const auto& folder : pluginFolders (format))
        if (const auto bundle = folder.getChildFile (bundleName (format));
            format == PluginFormat::clap ? bundle.existsAsFile() : bundle.isDirectory())
            return bundle;

    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadFlintwick (const juce::File& file, PluginFormat format, double sampleRate, int blockSize,
                                                          juce::Result& result)
{
    if (file == juce::File())
    {
        juce::StringArray folders;
        for (const auto& folder : pluginFolders (format))
            folders.add (folder.getFullPathName());

        result = juce::Result::fail ("no " + bundleName (format) + " found in " + folders.joinIntoString (", ")
                                     + " (install it there, or name the bundle with --plugin PATH)");
        return {};
    }

    juce::String error;
    auto plugin = host::loadPlugin (file, sampleRate, blockSize, error);

    // On success result keeps what the caller put in it, so it has to start out ok.
    if (plugin == nullptr)
        result = juce::Result::fail (error);

    return plugin;
}

namespace
{
/** The plug-in with buses for the input's channels, or stereo ones for a mono input. */
juce::AudioProcessor& withBusesFor (juce::AudioProcessor& plugin, int inputChannels, juce::Result& result)
{
    // A mono input tries one channel, then two; for other counts the first refusal is final.
    if (! host::setChannelCount (plugin, inputChannels) && (inputChannels != 1 || ! host::setChannelCount (plugin, 2)))
        result = juce::Result::fail ("the plug-in refused a " + juce::String (inputChannels) + "-channel layout");

    // The plug-in comes back even after a refusal, because a member is initialised from it; the
    // caller has to check result.
    return plugin;
}
} // namespace

// The buses are set while processor's argument is evaluated, and processor is declared before
// feed, which is built from it.
ChannelFeed::ChannelFeed (juce::AudioProcessor& plugin, int inputChannels, int blockSize, juce::Result& result)
    : processor (withBusesFor (plugin, inputChannels, result)), feed (processor, inputChannels, blockSize)
{}
} // namespace flintwick::render
