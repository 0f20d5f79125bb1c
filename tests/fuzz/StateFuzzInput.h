#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** The state fuzzer's inputs (and its seed corpus) as the state blocks they stand for. An input
    that starts with '*' is expanded, so that mutations reach structures far deeper than
    libFuzzer's own inputs: '*', a repeat count of up to 4095 (12 bits of the next two bytes,
    big-endian), then prefix, open, close and suffix separated by zero bytes. The block is the
    prefix, open repeated, close repeated and the suffix, framed as the plug-in frames its
    state. Any other input is a block as it is. Free of JUCE. */
namespace flintwick::test
{
inline std::vector<std::uint8_t> stateBlockForFuzzInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || data[0] != '*')
        return { data, data + size };

    const auto count = size < 3 ? 0 : ((std::size_t) (data[1] & 0x0f) << 8 | data[2]);
    std::string parts[4];
    std::size_t part = 0;

    for (std::size_t i = 3; i < size; ++i)
    {
        if (data[i] == 0 && part < 3)
            ++part;
        else
            parts[part] += (char) data[i];
    }

    std::string text = parts[0];

    for (std::size_t i = 0; i < count; ++i)
        text += parts[1];

    for (std::size_t i = 0; i < count; ++i)
        text += parts[2];

    text += parts[3];

    // The frame the plug-in writes: magic, text length, text, a closing zero byte.
    std::vector<std::uint8_t> block { 0x56, 0x43, 0x32, 0x21 };
    for (int i = 0; i < 4; ++i)
        block.push_back ((std::uint8_t) (text.size() >> (8 * i)));
    block.insert (block.end(), text.begin(), text.end());
    block.push_back (0);
    return block;
}
} // namespace flintwick::test
