#pragma once

#include "ParameterRanges.h"
#include "VstPresetFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>

/** The VST3 component state, written and read as the JUCE-built VST3 plug-in writes and reads
    it, free of JUCE and of any XML library, so that every build of the VST3 keeps one state.

    The state is the processor's block (JUCE's binary XML: "VC2!" as a little-endian magic
    number, an int32 length, the XML text on one line, a zero byte), then JUCE's private data:
    an int64 0, a value tree "JUCEPrivateData" with the bool property "Bypass", the int64 size
    of that tree, and the 15 characters "JUCEPrivateData". */
namespace flintwick::presets
{
/** The VST3 component state, byte for byte as the Linux VST3 writes it for these values
    (as the processor holds them) and this bypass. */
Bytes componentState (const ParameterValues& values, bool bypassed);

/** A component state read as the Linux VST3 reads it: what the values and the bypass are
    afterwards, starting from the current ones (a block it ignores leaves them). */
struct ComponentSettings
{
    ParameterValues values;
    bool bypassed;
};

ComponentSettings readComponentState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current);

/** readComponentState's answer, or nothing where the Linux VST3's outcome depends on more than
    the bytes (its host's locale for characters beyond ASCII in names and values, allocations
    or recursion that may exhaust the machine, a read outside the data): readComponentState
    then leaves the current settings. */
std::optional<ComponentSettings> readComponentStateIfKnown (const std::uint8_t* data, std::size_t size, const ComponentSettings& current);
} // namespace flintwick::presets
