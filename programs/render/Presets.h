#pragma once

#include "ParameterRanges.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** FLINTWICK's VST3 presets, as the renderer finds and reads them: factory presets and the
    user's own, in the folders where Linux VST3 hosts keep them. */
namespace flintwick::render
{
struct Preset
{
    juce::String name; // the file's name without ".vstpreset", as hosts show it
    juce::File file;
    ParameterValues values {}; // in the table's order and the parameters' own units
};

/** Where presets are looked for by name, in this order: the user's, the ones installed by hand
    for all users, the Debian package's (packaging/install-folders.sh), and the presets built
    beside the renderer in a build tree. */
juce::Array<juce::File> presetFolders();

/** Reads a .vstpreset of FLINTWICK's and the parameters' values its state holds. Refuses, with a
    one-line reason in error, a file that is not such a preset, is damaged or truncated, or
    holds a value that is missing, not a number or outside the parameter's range. */
std::optional<Preset> readPreset (const juce::File& file, juce::String& error);

/** Every preset in presetFolders(), by name; where several folders hold a name, the first.
    Files that cannot be read are listed in problems. */
std::vector<Preset> findPresets (juce::StringArray& problems);

/** A preset given by name (as findPresets lists them, compared ignoring case) or as a path to a
    .vstpreset (a name that contains a '/' or ends in .vstpreset). */
std::optional<Preset> loadPreset (const juce::String& nameOrPath, const juce::File& workingDirectory, juce::String& error);
} // namespace flintwick::render
