#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The VST3 preset file (.vstpreset), written and read from its documented layout (all
    integers little-endian):

        "VST3", int32 version (1), the component's class ID as 32 ASCII hex digits,
        int64 offset of the chunk list,
        the chunks' data,
        "List", int32 count, per chunk: its 4-character ID, int64 offset, int64 size.

    The chunks written are "Comp" (the component's state: the plug-in's own state block) and
    "Info" (the preset's meta-information, an XML text). Free of JUCE. */
namespace flintwick::presets
{
using Bytes = std::vector<std::uint8_t>;

/** The preset's meta-information text: the plug-in's name and category, the preset's name and
    the musical instrument it is for. */
std::string metaInfoXml (const std::string& pluginName, const std::string& pluginCategory, const std::string& presetName,
                         const std::string& instrument);

/** A whole .vstpreset for the component classId (32 hex digits) holding componentState. */
Bytes writeVstPreset (const std::string& classId, const Bytes& componentState, const std::string& metaInfo);

struct VstPreset
{
    std::string classId;  // as the file gives it: 32 hex digits
    Bytes componentState; // the "Comp" chunk
    std::string metaInfo; // the "Info" chunk, empty when there is none
};

/** Reads a .vstpreset. Refuses, with a one-line reason in error, anything that is not one or is
    damaged: a header other than "VST3" version 1 with a hex class ID, a chunk list outside the
    file or not starting with "List", a chunk outside the data between header and list, no or
    two "Comp" chunks. */
std::optional<VstPreset> readVstPreset (const std::uint8_t* data, std::size_t size, std::string& error);
} // namespace flintwick::presets
