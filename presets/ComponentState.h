#pragma once

#include "ParameterRanges.h"
#include "VstPresetFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The VST3 component state, written and read as the JUCE-built VST3 plug-in writes and reads
    it, free of JUCE and of any XML library, so that every build of the VST3 keeps one state:
    a fresh instance's state from its values alone, and after a load the tree the load left
    (StateDocument), written back as the JUCE-built VST3 writes it.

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
    the children): the overload below writes that; this writes the values alone, as a fresh
    instance does. */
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
    or recursion that may exhaust the machine, a read outside the data), or where JUCE's value
    tree would decode an attribute from base64 (anywhere in the block): readComponentState
    then leaves the current settings. */
std::optional<ComponentSettings> readComponentStateIfKnown (const std::uint8_t* data, std::size_t size, const ComponentSettings& current);

//==============================================================================
/** The Linux VST3's parameter state once its processor has taken a block: the block's tree as
    JUCE's value tree holds it (the elements with their attributes in their order, the root's
    name as written; text, comments and CDATA gone), a child appended for each parameter the
    block does not mention, and the numbers the processor and its parameter state wrote into it
    (a corrected value, a value the load changed). It is written back as it is until a
    parameter moves. */
struct StateDocument
{
    struct Property
    {
        std::string name;
        std::u32string text;   // the attribute's characters, references replaced
        bool isNumber = false; // a number written in by the processor, in place of a text
        double number = 0.0;
    };

    struct Element
    {
        std::string type;
        std::vector<Property> properties;
        std::vector<Element> children;
    };

    Element root;

    /** For each parameter, the child of the root its parameter state writes into: the last one
        carrying its ID. */
    std::array<std::size_t, parameterCount> parameterChild {};
};

/** What the Linux VST3's parameter state knows of each parameter besides its value, which
    decides what a load writes into the tree: whether the value changed since the tree was last
    written (it is written into the tree then), and whether the parameter was ever set (its
    first setting counts as a change, whatever it sets). */
struct ParameterMarks
{
    std::array<bool, parameterCount> moved {};
    std::array<bool, parameterCount> set {};
};

/** A component state loaded as the Linux VST3 loads it: the settings afterwards (as
    readComponentStateIfKnown gives them), the document the processor keeps when it takes the
    block (none when it ignores the block: the previous one stays), and the marks afterwards. */
struct ComponentLoad
{
    ComponentSettings settings;
    std::optional<StateDocument> document;
    ParameterMarks marks;
};

/** Nothing where readComponentStateIfKnown gives nothing. */
std::optional<ComponentLoad> loadComponentState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current,
                                                 const ParameterMarks& marks);

/** The component state the Linux VST3 writes once a load has left this document: each
    parameter marked moved has its value (as the processor holds it) written into the
    document first, as JUCE's parameter state writes it when the state is saved (a number in
    place of the text, unless the text reads approximately as the value). */
Bytes componentState (StateDocument& document, const ParameterValues& values, const std::array<bool, parameterCount>& moved, bool bypassed);
} // namespace flintwick::presets
