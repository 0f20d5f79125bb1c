// The engine's own exp, log and pow (PortableMath.h) against the C library's for every float,
// in the default floating-point mode and with flush-to-zero and denormals-are-zero on, as the
// audio thread runs; and the detector's coefficients at every sample rate a host is likely to
// give. A one-off verification, not part of the checks: about 55 billion calls, on four
// threads. Run it by hand in the release tree:
//
//     build/tests/engine/flintwick_math_check
//
// The engine's functions are glibc 2.36's computed without fused multiply-adds. glibc's own
// builds with them (the one x86-64 picks on a CPU with FMA, and arm64's) round a few arguments
// the other way, all far outside what the engine computes: they are listed below, and any other
// difference fails. On arm64 the check runs under emulation, as the arm64 tree's tests do.
#include "FlushToZero.h"
#include "FloatBits.h"
#include "OnsetDetector.h"
#include "ParameterRanges.h"
#include "PortableMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using flintwick::test::bitsOf;
using flintwick::test::floatFromBits;
namespace portable = flintwick::portable;

constexpr int numThreads = 4;

/** The arguments where glibc's FMA build rounds to the other neighbour of the exact value, so
    that the engine's function differs from it by one ulp there. */
struct FmaRounding
{
    const char* function;
    uint32_t argumentBits;
};

constexpr FmaRounding fmaRoundings[] {
    { "expf", 0x4202422f },           // 32.564632
    { "expf", 0xc27c65d9 },           // -63.099461
    { "powf (x, 0.35)", 0x76f78db6 }, // 2.5104913e33
};

bool isFmaRounding (const char* function, uint32_t bits)
{
    return std::any_of (std::begin (fmaRoundings), std::end (fmaRoundings),
                        [&] (const FmaRounding& r) { return std::strcmp (r.function, function) == 0 && r.argumentBits == bits; });
}

/** The arguments (as float bits) among every float where engine and library differ, over the
    threads, with flush-to-zero on or off. */
std::vector<uint32_t> differingFloats (bool flushToZero, const std::function<std::pair<float, float> (float)>& engineAndLibrary)
{
    std::vector<uint32_t> differing;
    std::mutex mutex;
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back (
            [&, t]
            {
                std::unique_ptr<flintwick::ScopedFlushToZero> ftz;
                if (flushToZero)
                    ftz = std::make_unique<flintwick::ScopedFlushToZero>();

                for (auto b = (uint64_t) t; b < (uint64_t { 1 } << 32); b += numThreads)
                {
                    const auto [e, l] = engineAndLibrary (floatFromBits ((uint32_t) b));
                    if (bitsOf (e) != bitsOf (l))
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        differing.push_back ((uint32_t) b);
                    }
                }
            });
    }

    for (auto& thread : threads)
        thread.join();

    std::sort (differing.begin(), differing.end());
    return differing;
}
} // namespace

TEST (PortableMath, GivesTheLibraryBitsForEveryFloatButWhereItsFmaBuildRoundsOtherwise)
{
    struct Function
    {
        const char* name;
        std::function<std::pair<float, float> (float)> engineAndLibrary;
    };

    const Function functions[] {
        { "expf",
          [] (float x) {
              return std::pair { portable::expf (x), std::exp (x) };
          } },
        { "logf",
          [] (float x) {
              return std::pair { portable::logf (x), std::log (x) };
          } },
        { "powf (x, 0.35)",
          [] (float x) {
              return std::pair { portable::powf (x, flintwick::decayRange.skew), std::pow (x, flintwick::decayRange.skew) };
          } },
    };

    for (const auto flushToZero : { false, true })
    {
        for (const auto& f : functions)
        {
            const auto mode = flushToZero ? "with flush-to-zero" : "in the default mode";
            SCOPED_TRACE (std::string (f.name) + " " + mode);
            const auto differing = differingFloats (flushToZero, f.engineAndLibrary);
            std::cout << f.name << " " << mode << ": " << differing.size() << " of 4294967296 floats differ from the C library's"
                      << std::endl;

            for (const auto bits : differing)
            {
                const auto x = floatFromBits (bits);
                const auto [e, l] = f.engineAndLibrary (x);
                std::cout << std::setprecision (9) << "    at " << x << " (bits " << std::hex << bits << std::dec << "): engine " << e
                          << ", C library " << l << std::endl;
                EXPECT_TRUE (isFmaRounding (f.name, bits))
                    << f.name << " must give the C library's bits for every float but those listed: differs at " << x;
                EXPECT_EQ (std::abs ((int64_t) bitsOf (e) - (int64_t) bitsOf (l)), 1) << f.name << " differs by more than one ulp at " << x;
            }
        }
    }
}

TEST (PortableMath, GivesTheLibraryDetectorCoefficientsAtEveryIntegerRateAndEveryThousandthOfAHertz)
{
    // Every integer rate from 1 Hz to 10 MHz, and every thousandth of a hertz from 8 kHz to
    // 768 kHz (the renderer's rates). The double exp itself may differ from glibc's FMA build in
    // its last bit; the coefficients, rounded to float, must not.
    struct Rates
    {
        const char* name;
        int64_t count;
        double first, step;
    };

    const Rates sweeps[] { { "every integer rate from 1 Hz to 10 MHz", 10000000, 1.0, 1.0 },
                           { "every thousandth of a hertz from 8 kHz to 768 kHz", 760000001, 8000.0, 0.001 } };

    for (const auto& sweep : sweeps)
    {
        SCOPED_TRACE (sweep.name);
        std::atomic<int64_t> mismatches { 0 };
        std::vector<std::thread> threads;

        for (int t = 0; t < numThreads; ++t)
        {
            threads.emplace_back (
                [&, t]
                {
                    for (auto i = (int64_t) t; i < sweep.count; i += numThreads)
                    {
                        const auto rate = sweep.first + (double) i * sweep.step;
                        const auto timing = flintwick::detectorTiming (rate);
                        if (bitsOf (timing.attackCoeff) != bitsOf ((float) std::exp (-1.0 / (0.0005 * rate)))
                            || bitsOf (timing.releaseCoeff) != bitsOf ((float) std::exp (-1.0 / (0.06 * rate))))
                            ++mismatches;
                    }
                });
        }

        for (auto& thread : threads)
            thread.join();

        std::cout << sweep.name << ": " << mismatches.load() << " of " << sweep.count << " rates differ" << std::endl;
        EXPECT_EQ (mismatches.load(), 0) << "the detector's coefficients must be the C library's at " << sweep.name;
    }
}
