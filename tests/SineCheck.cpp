// Every float of [0, 2 pi) through the voice kernels' sine, written one value at a time:
// within 1 ulp of the C library's sinf everywhere. The lane tests check on sampled phases
// that every instruction set gives exactly these bits. Split over the CPU's threads.
#include "DirectForm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace flintwick::test;

TEST (Lanes, SineIsWithinOneUlpOfTheLibrarySineForEveryFloatBelowTwoPi)
{
    const auto end = orderedBits (flintwick::twoPi); // 2 pi rounded up: the first float not below 2 pi
    const auto numThreads = (int64_t) std::max (1u, std::thread::hardware_concurrency());
    std::atomic<int64_t> worst { 0 }, checked { 0 };
    std::atomic<float> worstPhase { 0.0f };

    std::vector<std::thread> threads;

    for (int64_t t = 0; t < numThreads; ++t)
    {
        threads.emplace_back (
            [&, t]
            {
                int64_t localWorst = 0, count = 0;
                float localPhase = 0.0f;

                for (auto bits = t; bits < end; bits += numThreads)
                {
                    float phase;
                    const auto raw = (int32_t) bits;
                    std::memcpy (&phase, &raw, sizeof phase);

                    const auto error = std::abs (orderedBits (directForm::kernelSine (phase)) - orderedBits (std::sin (phase)));
                    ++count;

                    if (error > localWorst)
                    {
                        localWorst = error;
                        localPhase = phase;
                    }
                }

                checked += count;

                for (auto seen = worst.load(); localWorst > seen;)
                    if (worst.compare_exchange_weak (seen, localWorst))
                        worstPhase = localPhase;
            });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (checked.load(), end);
    EXPECT_LE (worst.load(), 1) << "at phase " << worstPhase.load();
}
