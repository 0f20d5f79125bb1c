// The engine's expf, logf and powf (engine/PortableMath.cpp) against glibc's own source built
// without FMA and with it, and against the installed libm, over every float; the engine's double
// exp over every float too (as a double). Built and run by scripts/glibc-math-check.sh.
#include "FloatBits.h"
#include "PortableMath.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <xmmintrin.h>

extern "C"
{
    float glibc_expf_nofma (float);
    float glibc_expf_fma (float);
    float glibc_logf_nofma (float);
    float glibc_logf_fma (float);
    float glibc_powf_nofma (float, float);
    float glibc_powf_fma (float, float);
    double glibc_exp_nofma (double);
    double glibc_exp_fma (double);
}

namespace
{
using flintwick::test::bitsOf;
using flintwick::test::floatFromBits;

// Called through pointers, so that the compiler keeps the library's own functions.
float (*volatile libmExpf) (float) = ::expf;
float (*volatile libmLogf) (float) = ::logf;
float (*volatile libmPowf) (float, float) = ::powf;
double (*volatile libmExp) (double) = ::exp;

struct Results
{
    uint64_t engine, nofma, fma, libm;
};

/** Over every float, on four threads, with the given MXCSR: prints how many differ from the
    engine's, for glibc without FMA, with FMA and the installed libm, and floats where any does;
    returns the count for glibc without FMA. */
template <class Compute>
uint64_t compare (const char* name, const char* mode, unsigned int csr, Compute compute)
{
    std::atomic<uint64_t> nofma { 0 }, fma { 0 }, libm { 0 };
    std::mutex mutex;
    std::vector<uint32_t> differing;
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back (
            [&, t]
            {
                _mm_setcsr (csr);
                uint64_t n = 0, f = 0, l = 0;

                for (auto b = (uint64_t) t; b < (uint64_t { 1 } << 32); b += 4)
                {
                    const Results r = compute (floatFromBits ((uint32_t) b));
                    n += r.nofma != r.engine;
                    f += r.fma != r.engine;
                    l += r.libm != r.engine;

                    if (r.nofma != r.engine || r.fma != r.engine || r.libm != r.engine)
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        if (differing.size() < 8)
                            differing.push_back ((uint32_t) b);
                    }
                }

                nofma += n;
                fma += f;
                libm += l;
            });
    }

    for (auto& thread : threads)
        thread.join();

    std::printf (
        "%-15s %-15s of 4294967296 floats, differing from the engine's: glibc without FMA %llu, with FMA %llu, installed libm %llu\n", name,
        mode, (unsigned long long) nofma.load(), (unsigned long long) fma.load(), (unsigned long long) libm.load());

    for (const auto b : differing)
        std::printf ("    e.g. at %a (bits %08x)\n", (double) floatFromBits (b), b);

    std::fflush (stdout);
    return nofma.load();
}
} // namespace

int main()
{
    namespace portable = flintwick::portable;
    uint64_t differing = 0;

    for (const auto csr : { 0x1f80u, 0x1f80u | 0x8040u })
    {
        const auto mode = csr == 0x1f80u ? "default" : "flush-to-zero";
        differing += compare ("expf", mode, csr,
                              [] (float x) {
                                  return Results { bitsOf (portable::expf (x)), bitsOf (glibc_expf_nofma (x)), bitsOf (glibc_expf_fma (x)),
                                                   bitsOf (libmExpf (x)) };
                              });
        differing += compare ("logf", mode, csr,
                              [] (float x) {
                                  return Results { bitsOf (portable::logf (x)), bitsOf (glibc_logf_nofma (x)), bitsOf (glibc_logf_fma (x)),
                                                   bitsOf (libmLogf (x)) };
                              });
        differing += compare ("powf (x, 0.35)", mode, csr,
                              [] (float x)
                              {
                                  return Results { bitsOf (portable::powf (x, 0.35f)), bitsOf (glibc_powf_nofma (x, 0.35f)),
                                                   bitsOf (glibc_powf_fma (x, 0.35f)), bitsOf (libmPowf (x, 0.35f)) };
                              });
        differing += compare ("exp (double)", mode, csr,
                              [] (float x)
                              {
                                  const auto d = (double) x;
                                  return Results { bitsOf (portable::exp (d)), bitsOf (glibc_exp_nofma (d)), bitsOf (glibc_exp_fma (d)),
                                                   bitsOf (libmExp (d)) };
                              });
    }

    if (differing != 0)
    {
        std::printf ("FAILED: the engine's functions must give the bits of glibc built without FMA for every float\n");
        return 1;
    }

    std::printf ("the engine's functions give the bits of glibc built without FMA for every float\n");
    return 0;
}
