#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace flintwick::test
{
/** Splits numFrames frames into consecutive blocks, their sizes taken from blockSizes in turn
    (repeating the list), and calls fn (start, count, blockIndex) for each: the one block loop
    of the tests, the fuzzers and the benchmarks, with or without JUCE. */
template <typename Fn>
void forEachBlockOf (int numFrames, const std::vector<int>& blockSizes, Fn&& fn)
{
    for (int start = 0, b = 0; start < numFrames; ++b)
    {
        const auto count = std::min (blockSizes[(std::size_t) b % blockSizes.size()], numFrames - start);
        fn (start, count, b);
        start += count;
    }
}
} // namespace flintwick::test
