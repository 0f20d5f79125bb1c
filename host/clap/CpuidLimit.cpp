#include "CpuidLimit.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <ucontext.h>
#endif
#endif

namespace flintwick::claphost::cpuid
{
#if defined(__x86_64__)
namespace
{
// Linux's arch_prctl: its number on x86-64 and its CPUID requests.
constexpr long archPrctl = 158, setCpuid = 0x1012;

/** The features cleared for each instruction set, leaf 1's ECX, leaf 7's EBX and ECX: one bit
    that every higher set needs is enough, as each set needs all of the lower ones'. */
struct Limit
{
    const char* isa;
    uint32_t leaf1Ecx, leaf7Ebx, leaf7Ecx;
};

constexpr uint32_t ssse3 = 1u << 9, sse41 = 1u << 19, avx = 1u << 28, avx512f = 1u << 16, vnni = 1u << 11;

constexpr Limit limits[] {
    { "EMU128", ssse3 | sse41 | avx, avx512f, vnni },
    { "SSSE3", sse41 | avx, avx512f, vnni },
    { "SSE4", avx, avx512f, vnni },
    { "AVX2", 0, avx512f, vnni },
    { "AVX3", 0, 0, vnni },
    { "AVX3_DL", 0, 0, 0 },
};

Limit active {};
std::atomic<uint64_t> answers { 0 };

/** The kernel's arch_prctl, made directly: under Wine the program's own system call still
    reaches Linux. */
long archPrctlCall (long request, long argument)
{
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(archPrctl), "D"(request), "S"(argument) : "rcx", "r11", "memory");
    return result;
}

/** CPUID run for real, with faulting off for the moment, then the features cleared. */
void answer (uint64_t& rax, uint64_t& rbx, uint64_t& rcx, uint64_t& rdx)
{
    const auto leaf = (uint32_t) rax, subleaf = (uint32_t) rcx;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    archPrctlCall (setCpuid, 1);
    __cpuid_count (leaf, subleaf, a, b, c, d);
    archPrctlCall (setCpuid, 0);

    if (leaf == 1)
        c &= ~active.leaf1Ecx;
    else if (leaf == 7 && subleaf == 0)
    {
        b &= ~active.leaf7Ebx;
        c &= ~active.leaf7Ecx;
    }

    rax = a;
    rbx = b;
    rcx = c;
    rdx = d;
    answers.fetch_add (1, std::memory_order_relaxed);
}

bool isCpuid (const void* at)
{
    const auto* code = static_cast<const unsigned char*> (at);
    return code[0] == 0x0f && code[1] == 0xa2;
}

#if defined(_WIN32)
LONG CALLBACK handler (EXCEPTION_POINTERS* exception)
{
    auto& c = *exception->ContextRecord;

    if (! isCpuid (reinterpret_cast<const void*> (c.Rip)))
        return EXCEPTION_CONTINUE_SEARCH;

    uint64_t rax = c.Rax, rbx = c.Rbx, rcx = c.Rcx, rdx = c.Rdx;
    answer (rax, rbx, rcx, rdx);
    c.Rax = rax;
    c.Rbx = rbx;
    c.Rcx = rcx;
    c.Rdx = rdx;
    c.Rip += 2;
    return EXCEPTION_CONTINUE_EXECUTION;
}

bool install() { return AddVectoredExceptionHandler (1, handler) != nullptr; }
#else
struct sigaction previous
{};

void handler (int signal, siginfo_t* info, void* context)
{
    auto& g = static_cast<ucontext_t*> (context)->uc_mcontext.gregs;

    if (! isCpuid (reinterpret_cast<const void*> (g[REG_RIP])))
    {
        // Any other fault is a crash: the default action, as without the handler.
        sigaction (signal, &previous, nullptr);
        static_cast<void> (info);
        return;
    }

    auto rax = (uint64_t) g[REG_RAX], rbx = (uint64_t) g[REG_RBX], rcx = (uint64_t) g[REG_RCX], rdx = (uint64_t) g[REG_RDX];
    answer (rax, rbx, rcx, rdx);
    g[REG_RAX] = (greg_t) rax;
    g[REG_RBX] = (greg_t) rbx;
    g[REG_RCX] = (greg_t) rcx;
    g[REG_RDX] = (greg_t) rdx;
    g[REG_RIP] += 2;
}

bool install()
{
    struct sigaction action
    {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    return sigaction (SIGSEGV, &action, &previous) == 0;
}
#endif
} // namespace

bool isKnown (const std::string& isa)
{
    for (const auto& l : limits)
        if (isa == l.isa)
            return true;

    return false;
}

bool limitTo (const std::string& isa, std::string& error)
{
    for (const auto& l : limits)
    {
        if (isa != l.isa)
            continue;

        active = l;

        if (! install())
        {
            error = "the CPUID handler could not be installed";
            return false;
        }

        if (archPrctlCall (setCpuid, 0) != 0)
        {
            error = "the kernel cannot make CPUID fault on this CPU (arch_prctl ARCH_SET_CPUID)";
            return false;
        }

        return true;
    }

    error = "no instruction set " + isa;
    return false;
}

uint64_t answered() { return answers.load (std::memory_order_relaxed); }
#else
bool isKnown (const std::string&) { return false; }

bool limitTo (const std::string&, std::string& error)
{
    error = "CPUID can be limited on x86-64 only";
    return false;
}

uint64_t answered() { return 0; }
#endif
} // namespace flintwick::claphost::cpuid
