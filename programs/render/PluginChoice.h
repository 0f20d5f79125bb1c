#pragma once

#include "PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Which FLINTWICK the renderer runs: the plug-in formats, where each format's hosts look for
    it, loading it, and feeding it a file's channels. */
namespace flintwick::render
{
/** The plug-in formats the renderer can load FLINTWICK in. */
enum class PluginFormat
{
    vst3,
    lv2,
    clap
};

/** The format a --plugin word names ("vst3", "lv2", "clap"), or nothing for a path. */
std::optional<PluginFormat> pluginFormatNamed (const juce::String& word);

/** The folders searched for the bundle when none is named, where Linux hosts of that format
    look, in their order (packaging/install-folders.sh): for VST3 and LV2 the user's own first,
    then the ones for all users; for CLAP the folders CLAP_PATH lists first. */
juce::Array<juce::File> pluginFolders (PluginFormat format);

/** The bundle's file name in a format: FLINTWICK.vst3, FLINTWICK.lv2 or FLINTWICK.clap. */
juce::String bundleName (PluginFormat format);

/** The first bundle of that format in pluginFolders(), or no file when none has one. */
juce::File findInstalledPlugin (PluginFormat format);

/** The bundle or CLAP file, loaded at the rate for blocks of at most blockSize frames. When no
    file is given (none was found), the failure names every folder of the format searched. */
std::unique_ptr<juce::AudioPluginInstance> loadFlintwick (const juce::File& file, PluginFormat format, double sampleRate, int blockSize,
                                                          juce::Result& result);

/** The plug-in set up for the input's channels and fed them through the block loop. An LV2 or
    CLAP plug-in has a fixed set of ports: FLINTWICK's are stereo. A mono file is fed to both
    inputs, as such hosts feed a mono track to a stereo plug-in, and the left output is kept. */
class ChannelFeed
{
public:
    /** Sets the plug-in's buses for the input's channels; result fails when it takes neither
        those nor, for a mono input, stereo. */
    ChannelFeed (juce::AudioProcessor& plugin, int inputChannels, int blockSize, juce::Result& result);

    blocks::BlockFeed& blocks() noexcept { return feed; }

private:
    host::BlockProcessor processor;
    blocks::BlockFeed feed;
};
} // namespace flintwick::render
