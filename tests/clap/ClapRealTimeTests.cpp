// FLINTWICK.clap on the audio thread: its blocks, the parameter changes they carry and the
// host's reset allocate nothing (every malloc and new of the process counted).
#include "ClapPlugin.h"
#include "CountingAllocator.h"

#include <gtest/gtest.h>

#include <vector>

using flintwick::claphost::ClapPlugin;
using flintwick::test::AllocationCount;

TEST (ClapRealTime, BlocksParameterChangesAndResetAllocateNothing)
{
    constexpr int block = 256;
    std::string error;
    const auto plugin = ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", 48000.0, block, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->setParameter ("Sensitivity", 1.0));
    ASSERT_TRUE (plugin->activate());

    std::vector<float> left (block), right (block);
    float* io[] { left.data(), right.data() };
    int allocations = 0, resets = 0;
    double loudest = 0.0;

    // A hit every other block keeps taps sounding; every tenth block a change of Decay and
    // Material arrives with it, and every 25th block ends in a reset.
    for (int b = 0; b < 1000; ++b)
    {
        for (int n = 0; n < block; ++n)
            left[(size_t) n] = right[(size_t) n] = b % 2 == 0 && n < 8 ? (n % 2 == 0 ? 0.9f : -0.9f) : 0.0f;

        if (b % 10 == 0)
        {
            ASSERT_TRUE (plugin->setParameter ("Decay", 50.0 + (b % 7) * 200.0, (uint32_t) (b % block)));
            ASSERT_TRUE (plugin->setParameter ("Material", (b % 11) / 10.0));
        }

        {
            AllocationCount count;
            plugin->run (io, io, block);

            if (b % 25 == 24)
            {
                plugin->reset();
                ++resets;
            }

            allocations += count.made();
        }

        for (const auto x : right)
            loudest = std::max (loudest, (double) std::abs (x));
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (resets, 40);
    EXPECT_GT (loudest, 0.9) << "the taps should have sounded over the hits";
}
