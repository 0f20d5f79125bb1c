#pragma once

/** Heap allocations counted on the threads that ask for it: every malloc, calloc, realloc and
    aligned allocation of the process goes through this binary's own, which counts those made
    by a thread while it holds an AllocationCount. The C++ run-time's operator new allocates
    through malloc, so every form of new is counted too, in the program and in any library or
    plug-in it loads. For binaries without a sanitizer, which brings its own allocator. */
namespace flintwick::test
{
class AllocationCount
{
public:
    AllocationCount() noexcept;
    ~AllocationCount();
    AllocationCount (const AllocationCount&) = delete;
    AllocationCount& operator= (const AllocationCount&) = delete;

    /** The allocations this thread has made since the count began. */
    [[nodiscard]] int made() const noexcept;

private:
    int start;
};
} // namespace flintwick::test
