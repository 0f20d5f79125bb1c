/*
 * Replaces the global operator new and delete for the whole test program so that heap allocations
 * can be counted. The new forms funnel into one allocator, which bumps a shared counter only while
 * the calling thread's flag is on; the delete forms just free. One test proves that the counter
 * sees the replaced forms, and the other uses it to check that processBlock allocates nothing
 * while voices are being triggered and stolen. Each test resets the counter before raising the
 * flag.
 */
#include "TestHelpers.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counts heap allocations made by the thread that switched counting on.
namespace
{
// Per thread, so allocations on other threads stay uncounted. Constant initialisation makes it
// usable even when operator new runs during static initialisation.
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };

/** Every form of operator new ends here; null when out of memory. */
void* allocate (std::size_t size, std::size_t alignment = 0) noexcept
{
    if (countingAllocations)
        ++allocationCount;

    // malloc (0) may return null, which allocateOrThrow would take for exhausted memory, yet new
    // must return a non-null pointer for size zero.
    size = size == 0 ? 1 : size;

    // The default alignment of 0 also lands here, as malloc already suits every fundamental type.
    // Otherwise the size is rounded up: 100 bytes at alignment 64 become 163 / 64 * 64 = 128.
    if (alignment <= alignof (std::max_align_t))
        return std::malloc (size);

    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (auto* ptr = allocate (size, alignment))
        return ptr;

    throw std::bad_alloc();
}
} // namespace

// The plain, array, aligned and non-throwing forms, and every matching delete.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }

// free accepts memory from both malloc and aligned_alloc, so no delete form needs the size or
// alignment.
void operator delete (void* ptr) noexcept { std::free (ptr); }
void operator delete[] (void* ptr) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::size_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::size_t) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::align_val_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::align_val_t) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::size_t, std::align_val_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::size_t, std::align_val_t) noexcept { std::free (ptr); }
void operator delete (void* ptr, const std::nothrow_t&) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, const std::nothrow_t&) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::align_val_t, const std::nothrow_t&) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::align_val_t, const std::nothrow_t&) noexcept { std::free (ptr); }

using namespace flintwick::test;

TEST (Processing, AllocationCounterSeesEveryFormOfNew)
{
    // An alignment of 64 exceeds that of max_align_t on common platforms, which selects the
    // align_val_t overloads.
    struct alignas (64) Aligned
    {
        float x[16];
    };

    allocationCount = 0;
    countingAllocations = true;
    delete new int;
    delete[] new int[3];
    delete new Aligned;
    delete[] new Aligned[2];
    delete new (std::nothrow) int;
    delete[] new (std::nothrow) int[3];
    delete new (std::nothrow) Aligned;
    delete[] new (std::nothrow) Aligned[2];
    countingAllocations = false;
    // One count per new expression; the array forms call the allocator directly, so none counts
    // twice.
    EXPECT_EQ (allocationCount.load(), 8);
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

    allocationCount = 0;
    int triggers = 0;

    // Every eighth block starts with a one-sample impulse on both channels, giving 250 in 2000
    // blocks. The buffer is refilled each time because processBlock works in place.
    for (int block = 0; block < 2000; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
                buffer.setSample (c, n, n == 0 && block % 8 == 0 ? 0.5f : 0.0f);

        // A changed noise seed serves as the sign of a trigger, so a block adds at most one
        // however many it holds.
        const auto seed = e.noiseSeed;
        countingAllocations = true;
        p->processBlock (buffer, midi);
        countingAllocations = false;
        triggers += e.noiseSeed != seed ? 1 : 0;
    }

    EXPECT_GT (triggers, 100) << "many more triggers than voices within one tap's length";
    EXPECT_EQ (countActiveVoices (*p), 16) << "the pool is full, so later triggers steal";
    // The count is never reset between blocks, so a single allocation in any of them fails the
    // test.
    EXPECT_EQ (allocationCount.load(), 0);
}
