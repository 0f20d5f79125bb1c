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
    (as the processor holds them) and this bypass. The Linux VST3's value state keeps a
    parameter's unsnapped start while the parameter is approximately at its default, and
    writes it so ("250.0000152587891"): so does this, for a value within that of it. After it
    has loaded a block, the Linux VST3 writes back what the block gave and no parameter has
    moved since (texts as they were written, other elements, the root's case, the order of
    the children); this writes the values alone, as a fresh instance does. */
Bytes componentState (const ParameterValues& values, bool bypassed);

/** A component state read as the Linux VST3 reads it: what the values and the bypass are
    afterwards, starting from the current ones (a block it ignores leaves them). Its wrapper
    takes JUCE's private data off the end and sets the bypass from it; the processor's
    block is then read with the checks the Linux VST3 makes (well-formed XML in UTF-8, no
    document type, no processing instruction once the root has begun, at most 64 levels
    deep and 1 MiB of text; a root PARAMS in any case), each child of the root whose "id" is
    a parameter's sets it in turn (its "value", or the default without one), as JUCE's value
    state does: a value approximately the current one leaves it, any other is held as a
    host's setting of it would be. */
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
