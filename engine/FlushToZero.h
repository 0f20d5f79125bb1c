#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace flintwick
{
/** Flush-to-zero and denormals-are-zero on while it lives, restored as they were after: every
    block the plug-in runs is processed so, in both formats. */
class ScopedFlushToZero
{
public:
    ScopedFlushToZero()
    {
#if defined(__SSE__) || defined(__x86_64__)
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u);
#elif defined(__aarch64__)
        asm volatile("mrs %0, fpcr" : "=r"(saved));
        asm volatile("msr fpcr, %0" : : "r"(saved | (uint64_t { 1 } << 24)));
#endif
    }

    ~ScopedFlushToZero()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr (saved);
#elif defined(__aarch64__)
        asm volatile("msr fpcr, %0" : : "r"(saved));
#endif
    }

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
#if defined(__aarch64__)
    uint64_t saved {};
#else
    unsigned int saved {};
#endif
};
} // namespace flintwick
