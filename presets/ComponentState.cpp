#include "ComponentState.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace flintwick::presets
{
namespace
{
constexpr std::uint32_t blockMagic = 0x21324356; // "VC2!" read as a little-endian int32
constexpr char privateDataId[] = "JUCEPrivateData";
constexpr std::size_t privateDataIdSize = sizeof (privateDataId) - 1;

void appendLittleEndian (Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

void appendText (Bytes& out, const std::string& text) { out.insert (out.end(), text.begin(), text.end()); }

/** JUCE's approximatelyEqual for floats: within the smallest normal float, or within one
    epsilon of the larger magnitude; values that are not finite only when identical. */
bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** The value a fresh processor's parameter state starts with: the default mapped to 0..1 and
    back, not snapped. */
float initialValue (const ParameterRange& range) noexcept { return range.fromNormalised (range.normalisedFor (range.defaultValue)); }

/** The value the processor's value tree holds for a parameter that holds v, when the host has
    set it from a fresh instance: the tree takes a new value only when it is not approximately
    the one it has, so the unsnapped start stays while the parameter is at its default. */
float treeValue (const ParameterRange& range, float v) noexcept
{
    const auto initial = initialValue (range);
    return approximatelyEqual (v, initial) ? initial : v;
}

/** The parameters in the order the processor's value tree holds them on its own: by ID, as
    JUCE's parameter state orders the IDs (compared character by character). */
std::array<int, parameterCount> indicesInIdOrder()
{
    std::array<int, parameterCount> order {};
    for (int i = 0; i < parameterCount; ++i)
        order[(std::size_t) i] = i;

    std::sort (order.begin(), order.end(), [] (int a, int b) { return std::strcmp (parameterRanges[a]->id, parameterRanges[b]->id) < 0; });
    return order;
}

/** The processor's block: the tree's XML on one line after JUCE's default declaration, framed
    as JUCE frames binary XML. */
Bytes processorBlock (const ParameterValues& values)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS>)";

    for (const auto index : indicesInIdOrder())
        xml += std::string (R"(<PARAM id=")") + parameterRanges[index]->id + R"(" value=")"
               + numberText::stateValue ((double) treeValue (*parameterRanges[index], values[(std::size_t) index])) + R"("/>)";

    xml += "</PARAMS>";

    Bytes block;
    appendLittleEndian (block, blockMagic, 4);
    appendLittleEndian (block, (std::uint32_t) xml.size(), 4);
    appendText (block, xml);
    block.push_back (0);
    return block;
}

/** JUCE's private data as its VST3 wrapper writes it: a value tree "JUCEPrivateData" holding
    the bool "Bypass", in ValueTree::writeToStream's form (zero-terminated UTF-8 names, counts
    as JUCE's compressed ints: a byte count, then the bytes little-endian). */
Bytes privateData (bool bypassed)
{
    Bytes tree;
    appendText (tree, privateDataId);
    tree.push_back (0);
    tree.insert (tree.end(), { 1, 1 }); // one property
    appendText (tree, "Bypass");
    tree.push_back (0);
    tree.insert (tree.end(), { 1, 1, (std::uint8_t) (bypassed ? 2 : 3) }); // a var of one byte: true or false
    tree.push_back (0);                                                    // no children
    return tree;
}
} // namespace

Bytes componentState (const ParameterValues& values, bool bypassed)
{
    auto state = processorBlock (values);
    const auto tree = privateData (bypassed);

    appendLittleEndian (state, 0, 8);
    state.insert (state.end(), tree.begin(), tree.end());
    appendLittleEndian (state, tree.size(), 8);
    appendText (state, privateDataId);
    return state;
}

ComponentSettings readComponentState (const std::uint8_t*, std::size_t, const ComponentSettings& current) { return current; }
} // namespace flintwick::presets
