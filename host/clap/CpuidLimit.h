#pragma once

#include <cstdint>
#include <string>

/** Makes this thread's CPU look like one without the instruction sets above a given one, for
    every library loaded in the process, a plug-in's included: the kernel is asked to make the
    CPUID instruction fault (Linux's CPUID faulting, which the CPU must offer), and the fault's
    handler answers each CPUID as the CPU does, with the features of the higher instruction
    sets cleared. A plug-in's vector dispatch, which reads CPUID once at its first call, then
    picks the instruction set given. On Linux the handler is a SIGSEGV handler; under Wine, a
    vectored exception handler, the kernel asked by a system call of the program's own. Made
    for the tests' hosts: it takes over SIGSEGV and never lets CPUID run freely again. */
namespace flintwick::claphost::cpuid
{
/** The instruction sets that can be given (none but on x86-64), lowest first, by the names Highway gives its
    targets: "EMU128" (no SSSE3), "SSSE3", "SSE4", "AVX2", "AVX3" and "AVX3_DL" (nothing cleared). */
bool isKnown (const std::string& isa);

/** From now on CPUID answers without the features above isa; false, with a one-line reason in
    error, when the kernel or the CPU cannot fault on CPUID. */
bool limitTo (const std::string& isa, std::string& error);

/** How many CPUID instructions the handler has answered. */
uint64_t answered();
} // namespace flintwick::claphost::cpuid
