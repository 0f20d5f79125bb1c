/*
 * Checks that processing a block takes nothing from the heap once the processor is prepared. The
 * first test proves the counter itself on the plain, array, over-aligned and nothrow forms of new
 * and on the malloc family. The second relies on that: an allocation the counter missed would pass
 * as none.
 */
#include "CountingAllocator.h"
#include "TestHelpers.h"

#include <cstdlib>
#include <new>

using namespace flintwick::test;

namespace
{
/** The pointer, seen by the compiler as used: a new or malloc whose result is freed at once
    may otherwise be left out of the program. */
template <typename T>
T* kept (T* ptr)
{
    asm volatile("" : : "g"(ptr) : "memory");
    return ptr;
}
} // namespace

TEST (Processing, AllocationCounterSeesEveryFormOfNewAndMalloc)
{
    struct alignas (64) Aligned
    {
        float x[16];
    };

    AllocationCount count;
    delete kept (new int);
    delete[] kept (new int[3]);
    delete kept (new Aligned);
    delete[] kept (new Aligned[2]);
    delete kept (new (std::nothrow) int);
    delete[] kept (new (std::nothrow) int[3]);
    delete kept (new (std::nothrow) Aligned);
    delete[] kept (new (std::nothrow) Aligned[2]);
    std::free (kept (std::malloc (8)));
    std::free (kept (std::calloc (2, 8)));
    std::free (kept (std::realloc (nullptr, 8)));
    std::free (kept (std::aligned_alloc (64, 64)));
    // One for each statement above; realloc of a null pointer acts as malloc.
    EXPECT_EQ (count.made(), 12);
}

TEST (Processing, AllocatesNothingOnTheAudioThread)
{
    auto p = makePrepared (44100.0, 2);
    auto& e = engine (*p);
    setParameter (*p, flintwick::parameterIds::decay, 1500.0f);
    setParameter (*p, flintwick::parameterIds::sensitivity, 1.0f);

    // Buffers and the input are made before counting starts.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    int triggers = 0, allocations = 0;

    for (int block = 0; block < 2000; ++block)
    {
        // An impulse opens every eighth block, one per 4096 samples or about 93 ms, so taps with a
        // decay of 1500 ms overlap and 250 of them fill the voices.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                buffer.setSample (c, n, n == 0 && block % 8 == 0 ? 0.5f : 0.0f);

        const auto seed = e.noiseSeed;
        {
            // The inner scope counts the call alone. A changed noiseSeed then marks the block as
            // one that triggered.
            AllocationCount count;
            p->processBlock (buffer, midi);
            allocations += count.made();
        }
        triggers += e.noiseSeed != seed ? 1 : 0;
    }

    EXPECT_GT (triggers, 100) << "many more triggers than voices within one tap's length";
    EXPECT_EQ (countActiveVoices (*p), 16) << "the pool is full, so later triggers steal";
    EXPECT_EQ (allocations, 0);
}
