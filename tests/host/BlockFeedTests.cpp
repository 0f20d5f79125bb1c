#include "BlockFeed.h"

#include <gtest/gtest.h>

#include <vector>

using flintwick::blocks::BlockFeed;

namespace
{
/** A plug-in that writes, on each output, the sum of its inputs plus its output's number, and
    remembers the blocks it ran. */
struct Summing final : flintwick::blocks::Processor
{
    int ins, outs;
    std::vector<int> blocks;

    Summing (int i, int o) : ins (i), outs (o) {}
    int numAudioInputs() const noexcept override { return ins; }
    int numAudioOutputs() const noexcept override { return outs; }

    void process (float* const* channels, int numFrames) noexcept override
    {
        blocks.push_back (numFrames);

        for (int n = 0; n < numFrames; ++n)
        {
            float sum = 0.0f;
            for (int c = 0; c < ins; ++c)
                sum += channels[c][n];
            for (int c = 0; c < outs; ++c)
                channels[c][n] = sum + (float) c;
        }
    }
};
} // namespace

TEST (BlockFeed, TakesAnInputWhoseChannelsThePlugInHasOrAMonoOneOnAStereoPlugIn)
{
    struct Case
    {
        int ins, outs, inputChannels;
        bool fits;
    };

    const Case cases[] {
        { 2, 2, 2, true }, { 2, 2, 1, true }, { 1, 1, 1, true }, { 2, 2, 3, false }, { 1, 1, 2, false }, { 2, 1, 2, false }
    };

    for (const auto& c : cases)
    {
        Summing plugin (c.ins, c.outs);
        EXPECT_EQ (BlockFeed (plugin, c.inputChannels, 64).fits(), c.fits) << c.ins << " in, " << c.outs << " out, " << c.inputChannels;
    }
}

// Every frame once, in blocks of the block size and a shorter last one; each block's input is
// what fill gave, its output what take sees, in place.
TEST (BlockFeed, RunsEveryFrameOnceInPlace)
{
    Summing plugin (2, 2);
    BlockFeed feed (plugin, 2, 256);
    std::vector<float> left (1000), right (1000);
    for (size_t n = 0; n < left.size(); ++n)
        left[n] = (float) n, right[n] = 1000.0f;

    std::vector<long long> filled, taken;
    float* block[2] {};

    const auto ran = flintwick::blocks::feedBlocks (
        feed, 1000, 256,
        [&] (long long position, int frames) -> float* const*
        {
            filled.push_back (position), filled.push_back (frames);
            block[0] = left.data() + position, block[1] = right.data() + position;
            return block;
        },
        [&] (float* const* channels, long long position, int frames)
        {
            taken.push_back (position), taken.push_back (frames);
            return channels == block;
        });

    EXPECT_TRUE (ran);
    EXPECT_EQ (filled, (std::vector<long long> { 0, 256, 256, 256, 512, 256, 768, 232 }));
    EXPECT_EQ (taken, filled);
    EXPECT_EQ (plugin.blocks, (std::vector<int> { 256, 256, 256, 232 }));

    for (size_t n = 0; n < left.size(); ++n)
    {
        ASSERT_EQ (left[n], (float) n + 1000.0f) << n;
        ASSERT_EQ (right[n], (float) n + 1001.0f) << n;
    }
}

// A mono input reaches both of a stereo plug-in's inputs, and the left output is kept.
TEST (BlockFeed, AMonoInputFeedsBothInputsOfAStereoPlugIn)
{
    Summing plugin (2, 2);
    BlockFeed feed (plugin, 1, 64);
    std::vector<float> mono (100);
    for (size_t n = 0; n < mono.size(); ++n)
        mono[n] = (float) n;

    float* block[1] {};
    flintwick::blocks::feedBlocks (
        feed, 100, 64,
        [&] (long long position, int) -> float* const*
        {
            block[0] = mono.data() + position;
            return block;
        },
        [] (float* const*, long long, int) { return true; });

    for (size_t n = 0; n < mono.size(); ++n)
        ASSERT_EQ (mono[n], 2.0f * (float) n) << n;
}

// A fill with nothing to give, or a take that cannot keep the output, stops the loop there.
TEST (BlockFeed, StopsWhereFillOrTakeSaysSo)
{
    for (const bool byFill : { true, false })
    {
        Summing plugin (1, 1);
        BlockFeed feed (plugin, 1, 10);
        std::vector<float> audio (100);
        float* block[1] {};
        int blocks = 0;

        const auto ran = flintwick::blocks::feedBlocks (
            feed, 100, 10,
            [&] (long long position, int) -> float* const*
            {
                block[0] = audio.data() + position;
                return byFill && blocks == 3 ? nullptr : block;
            },
            [&] (float* const*, long long, int) { return ++blocks < 3 || byFill; });

        EXPECT_FALSE (ran) << (byFill ? "fill" : "take");
        EXPECT_EQ (plugin.blocks.size(), 3u) << (byFill ? "fill" : "take");
    }
}
