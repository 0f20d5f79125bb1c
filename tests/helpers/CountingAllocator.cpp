/*
 * Forwards the process's C allocation calls to glibc and tallies them per thread while that thread
 * holds an AllocationCount. The constructor notes the running tally and made() subtracts it. Since
 * free isn't replaced here, every block must come from glibc's allocator.
 */
#include "CountingAllocator.h"

#include <cerrno>
#include <cstddef>

// glibc's own allocator, under the names it exports for programs that replace malloc.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

namespace
{
// A depth rather than a flag, so ending an inner count leaves an outer one running.
thread_local int counting = 0;    // AllocationCounts this thread holds
thread_local int allocations = 0; // allocations this thread made while counting

// Runs after the allocation, so a failed call (null) counts too.
void* counted (void* ptr) noexcept
{
    if (counting > 0)
        ++allocations;
    return ptr;
}
} // namespace

extern "C"
{
    void* malloc (std::size_t size) { return counted (__libc_malloc (size)); }
    void* calloc (std::size_t count, std::size_t size) { return counted (__libc_calloc (count, size)); }
    void* realloc (void* ptr, std::size_t size) { return counted (__libc_realloc (ptr, size)); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) { return counted (__libc_memalign (alignment, size)); }
    void* memalign (std::size_t alignment, std::size_t size) { return counted (__libc_memalign (alignment, size)); }

    int posix_memalign (void** ptr, std::size_t alignment, std::size_t size)
    {
        // A power of two shares no bit with its predecessor: 24 & 23 is 16, so 24 is refused and
        // *ptr stays untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *ptr = counted (__libc_memalign (alignment, size));
        // Null is a failure only when bytes were asked for.
        return *ptr != nullptr || size == 0 ? 0 : ENOMEM;
    }
}

namespace flintwick::test
{
// The tally is never reset, so nested counts stay independent: started at 5 and 7, they report 4
// and 2 once it reaches 9.
AllocationCount::AllocationCount() noexcept : start (allocations) { ++counting; }
// Must run on the constructing thread, as the depth is thread-local.
AllocationCount::~AllocationCount() { --counting; }
int AllocationCount::made() const noexcept { return allocations - start; }
} // namespace flintwick::test
