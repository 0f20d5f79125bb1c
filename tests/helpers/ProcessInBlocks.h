#pragma once

#include "BlockLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace flintwick
{
/** Hands a buffer to fn (juce::AudioBuffer<float>& block) in consecutive blocks, their sizes
    taken from blockSizes in turn (repeating the list). Each block refers to the buffer's own
    memory, so fn works in place. */
template <typename Fn>
void forEachBlock (juce::AudioBuffer<float>& buffer, const std::vector<int>& blockSizes, Fn&& fn)
{
    test::forEachBlockOf (buffer.getNumSamples(), blockSizes,
                          [&] (int start, int n, int)
                          {
                              juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
                              fn (block);
                          });
}

/** Runs a buffer through a processor in place, in blocks of at most blockSize frames. */
inline void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    forEachBlock (buffer, { blockSize }, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
}
} // namespace flintwick
