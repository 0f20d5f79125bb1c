#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flintwick::test
{
/** The state block a hardening seed (tests/fuzz/corpus) stands for, as bytes.

    A seed that starts with '*' is compact, so that mutations reach structures far deeper than
    libFuzzer's own inputs: '*', a repeat count of up to 4095 (12 bits of the next two bytes,
    big-endian), then prefix, open, close and suffix separated by zero bytes. Its block is the
    prefix, open repeated, close repeated and the suffix, framed as the plug-in frames its
    state: the magic "VC2!", the text's length (both little-endian 32-bit), the text, a zero
    byte. times multiplies the count, for the same structure deeper than 12 bits can say.
    Any other seed is the block itself. */
inline std::string stateBlockOfSeed (const std::uint8_t* data, std::size_t size, std::size_t times = 1)
{
    if (size == 0 || data[0] != '*')
        return std::string (reinterpret_cast<const char*> (data), size);

    const auto count = (size < 3 ? 0 : ((std::size_t) (data[1] & 0x0f) << 8 | data[2])) * times;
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
    text.reserve (text.size() + count * (parts[1].size() + parts[2].size()) + parts[3].size());

    for (std::size_t i = 0; i < count; ++i)
        text += parts[1];

    for (std::size_t i = 0; i < count; ++i)
        text += parts[2];

    text += parts[3];

    std::string block;
    for (const auto word : { (std::uint32_t) 0x21324356u, (std::uint32_t) text.size() })
        for (int shift = 0; shift < 32; shift += 8)
            block += (char) (word >> shift & 0xff);

    return block + text + '\0';
}

/** The same block as bytes. */
inline std::vector<std::uint8_t> stateBytesOfSeed (const std::uint8_t* data, std::size_t size)
{
    const auto block = stateBlockOfSeed (data, size);
    return { block.begin(), block.end() };
}
} // namespace flintwick::test
