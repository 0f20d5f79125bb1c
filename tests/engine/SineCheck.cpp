// Exhaustive checks of the engine's own transcendental functions, every float of their domain:
// the voice kernels' sine on every instruction set the CPU offers, and the filters' tangent.
// About a billion values each, split over the CPU's threads.
#include "DirectForm.h"
#include "LaneTargets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

using namespace flintwick::test;

namespace
{
float floatFromBits (int64_t bits)
{
    float x;
    const auto raw = (int32_t) bits;
    std::memcpy (&x, &raw, sizeof x);
    return x;
}

/** Calls check (first, count, worst) for chunks of the floats whose bits are [0, end), over
    the CPU's threads; returns the largest value any chunk reported, and where. */
std::pair<int64_t, float> overEveryFloat (int64_t end, const std::function<void (int64_t, int64_t, int64_t&, float&)>& check)
{
    constexpr int64_t chunk = 1 << 16;
    const auto numThreads = (int64_t) std::max (1u, std::thread::hardware_concurrency());
    std::atomic<int64_t> next { 0 }, worst { -1 };
    std::atomic<float> worstAt { 0.0f };
    std::vector<std::thread> threads;

    for (int64_t t = 0; t < numThreads; ++t)
    {
        threads.emplace_back (
            [&]
            {
                int64_t localWorst = -1;
                float localAt = 0.0f;

                for (auto first = next.fetch_add (chunk); first < end; first = next.fetch_add (chunk))
                    check (first, std::min (chunk, end - first), localWorst, localAt);

                for (auto seen = worst.load(); localWorst > seen;)
                    if (worst.compare_exchange_weak (seen, localWorst))
                        worstAt = localAt;
            });
    }

    for (auto& thread : threads)
        thread.join();

    return { worst.load(), worstAt.load() };
}
} // namespace

TEST (Lanes, KernelSineIsTheSameOnEveryInstructionSetAndWithinOneUlpOfTheLibrarySineForEveryFloatBelowTwoPi)
{
    const auto end = orderedBits (flintwick::twoPi); // 2 pi rounded up: the first float not below 2 pi

    // The kernels' sine one value at a time against the C library's.
    const auto [libraryWorst, libraryAt] =
        overEveryFloat (end,
                        [] (int64_t first, int64_t count, int64_t& worst, float& at)
                        {
                            for (auto bits = first; bits < first + count; ++bits)
                            {
                                const auto phase = floatFromBits (bits);
                                const auto error = std::abs (orderedBits (directForm::kernelSine (phase)) - orderedBits (std::sin (phase)));
                                if (error > worst)
                                {
                                    worst = error;
                                    at = phase;
                                }
                            }
                        });
    EXPECT_LE (libraryWorst, 1) << "at phase " << libraryAt;

    // And the kernels themselves, on each instruction set, give exactly those bits.
    const auto targets = laneTargetsOnThisCpu();
    ASSERT_FALSE (targets.empty());

    for (auto target : targets)
    {
        SCOPED_TRACE (hwy::TargetName (target));
        std::cout << "sine on " << hwy::TargetName (target) << std::endl;
        ScopedLaneTarget only (target);

        const auto [worst, at] =
            overEveryFloat (end,
                            [] (int64_t first, int64_t count, int64_t& localWorst, float& localAt)
                            {
                                std::vector<float> phases ((size_t) count), sines ((size_t) count);
                                for (int64_t i = 0; i < count; ++i)
                                    phases[(size_t) i] = floatFromBits (first + i);

                                flintwick::laneSines (phases.data(), sines.data(), phases.size());

                                for (size_t i = 0; i < phases.size(); ++i)
                                {
                                    const auto error = std::abs (orderedBits (sines[i]) - orderedBits (directForm::kernelSine (phases[i])));
                                    if (error > localWorst)
                                    {
                                        localWorst = error;
                                        localAt = phases[i];
                                    }
                                }
                            });
        EXPECT_EQ (worst, 0) << "at phase " << at;
    }
}

TEST (Filters, TangentIsCorrectlyRoundedForEveryFloatTheTuningTakes)
{
    // A filter is tuned with tan (ratio * pi), the ratio held to at most 0.49: every positive
    // float up to that product. The long double tangent rounded once to float is the correctly
    // rounded value.
    const auto end = orderedBits (0.49f * 3.1415927f) + 1;

    const auto [worst, at] = overEveryFloat (end,
                                             [] (int64_t first, int64_t count, int64_t& localWorst, float& localAt)
                                             {
                                                 for (auto bits = first; bits < first + count; ++bits)
                                                 {
                                                     const auto x = floatFromBits (bits);
                                                     const auto expected = (float) std::tan ((long double) x);
                                                     const auto error =
                                                         std::abs (orderedBits (flintwick::filterTangent (x)) - orderedBits (expected));
                                                     if (error > localWorst)
                                                     {
                                                         localWorst = error;
                                                         localAt = x;
                                                     }
                                                 }
                                             });
    EXPECT_EQ (worst, 0) << "at " << at;
}
