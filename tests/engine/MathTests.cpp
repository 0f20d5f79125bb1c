// The engine's own exp, log and pow (PortableMath.h) against the C library's, whose bits on
// Linux (glibc) they promise: on every argument the parameters and the common sample rates
// produce, on millions of random ones, and where an accurate implementation that rounds
// differently gives other bits. MathCheck.cpp checks every float. Built against another C
// library (MinGW's, in the Windows tree), the comparison would be with that library's bits,
// which the engine's functions are there not to take: the Windows tree compares its renders
// with the Linux build's instead, so these checks are glibc's alone.
#include "OnsetDetector.h"
#include "FloatBits.h"
#include "ParameterRanges.h"
#include "PortableMath.h"
#include "TapVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#ifdef __GLIBC__
namespace
{
using flintwick::decayRange;
using flintwick::test::bitsOf;
using flintwick::test::floatFromBits;
namespace portable = flintwick::portable;

constexpr double commonRates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr auto numRates = (int64_t) std::size (commonRates);
constexpr int decayGridSize = 14901; // 10 to 1500 ms in steps of 0.1 ms

/** The k-th DECAY value on the parameter's grid, as the parameter holds it. */
float decayOnGrid (int k) { return decayRange.held (decayRange.start + decayRange.interval * (float) k); }

/** The proportion of the range that toNormalised raises to the skew. */
float proportionOf (float v) { return (v - decayRange.start) / (decayRange.end - decayRange.start); }

/** One rule: for each of count arguments, the engine's value and the C library's. */
struct Rule
{
    const char* name;
    int64_t count;
    std::function<std::pair<float, float> (int64_t)> engineAndLibrary;
};

/** Walks the rules; each one's failure names it, says how many arguments broke it and where. */
void checkRules (const std::vector<Rule>& rules)
{
    for (const auto& rule : rules)
    {
        SCOPED_TRACE (rule.name);
        int64_t mismatches = 0, first = -1;
        float engineValue = 0.0f, libraryValue = 0.0f;

        for (int64_t i = 0; i < rule.count; ++i)
        {
            const auto [e, l] = rule.engineAndLibrary (i);
            if (bitsOf (e) != bitsOf (l) && mismatches++ == 0)
            {
                first = i;
                engineValue = e;
                libraryValue = l;
            }
        }

        EXPECT_EQ (mismatches, 0) << rule.name << ": broken for " << mismatches << " of " << rule.count << " arguments, first #" << first
                                  << ": engine " << engineValue << ", C library " << libraryValue;
    }
}
} // namespace

TEST (PortableMath, GivesTheLibraryBitsOnEveryArgumentTheParametersAndCommonRatesProduce)
{
    checkRules ({
        { "the decay coefficient is the C library's exp for every held DECAY value at every common rate", decayGridSize * numRates,
          [] (int64_t i)
          {
              const auto seconds = flintwick::decaySecondsFor (decayOnGrid ((int) (i / numRates)));
              const auto rate = commonRates[i % numRates];
              return std::pair { flintwick::decayCoefficient (seconds, rate), std::exp (-6.9077554f / (seconds * (float) rate)) };
          } },
        { "DECAY to 0..1 is the C library's pow of its proportion for every DECAY value on the grid", decayGridSize,
          [] (int64_t i)
          {
              const auto v = decayOnGrid ((int) i);
              return std::pair { decayRange.toNormalised (v), std::pow (proportionOf (v), decayRange.skew) };
          } },
        { "0..1 to DECAY is the C library's exp of its log for the 0..1 value of every DECAY value on the grid", decayGridSize,
          [] (int64_t i)
          {
              const auto p = decayRange.toNormalised (decayOnGrid ((int) i));
              const auto library = p > 0.0f ? std::exp (std::log (p) / decayRange.skew) : 0.0f;
              return std::pair { decayRange.fromNormalised (p), decayRange.start + (decayRange.end - decayRange.start) * library };
          } },
        { "the detector's attack coefficient is the C library's exp at every integer rate from 1 Hz to 1 MHz", 1000000,
          [] (int64_t i)
          {
              const auto rate = (double) (i + 1);
              return std::pair { flintwick::detectorTiming (rate).attackCoeff, (float) std::exp (-1.0 / (0.0005 * rate)) };
          } },
        { "the detector's release coefficient is the C library's exp at every integer rate from 1 Hz to 1 MHz", 1000000,
          [] (int64_t i)
          {
              const auto rate = (double) (i + 1);
              return std::pair { flintwick::detectorTiming (rate).releaseCoeff, (float) std::exp (-1.0 / (0.06 * rate)) };
          } },
    });
}

TEST (PortableMath, GivesTheLibraryBitsOnMillionsOfRandomArguments)
{
    // Random bit patterns reach every case: zeros, subnormals, infinities, NaNs, negatives.
    constexpr int64_t count = 1 << 21;
    std::mt19937 random (20270104);
    const auto anyFloat = [&random] { return floatFromBits ((uint32_t) random()); };
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_real_distribution<double> exponent (-746.0, 710.0);

    checkRules ({
        { "expf is the C library's for random floats", count,
          [&] (int64_t)
          {
              const auto x = anyFloat();
              return std::pair { portable::expf (x), std::exp (x) };
          } },
        { "logf is the C library's for random floats", count,
          [&] (int64_t)
          {
              const auto x = anyFloat();
              return std::pair { portable::logf (x), std::log (x) };
          } },
        { "powf is the C library's for random floats x and y, and x quietened where both are NaN", count,
          [&] (int64_t)
          {
              // Which of two NaNs the C library returns is the CPU's rule; the engine's is x's on every CPU.
              const auto x = anyFloat(), y = anyFloat();
              const auto bothNaN = std::isnan (x) && std::isnan (y);
              return std::pair { portable::powf (x, y), bothNaN ? floatFromBits (bitsOf (x) | 0x00400000u) : std::pow (x, y) };
          } },
        { "powf with DECAY's skew is the C library's for random x in [0, 1]", count,
          [&] (int64_t)
          {
              const auto x = unit (random);
              return std::pair { portable::powf (x, decayRange.skew), std::pow (x, decayRange.skew) };
          } },
        { "exp of a double rounded to float is the C library's for random doubles in [-746, 710]", count,
          [&] (int64_t)
          {
              const auto x = exponent (random);
              return std::pair { (float) portable::exp (x), (float) std::exp (x) };
          } },
    });
}

TEST (PortableMath, GivesTheLibraryBitsWhereTheExactValueRoundsOtherwise)
{
    // Decay values whose coefficient, proportion or 0..1 value is a hard case for rounding: the
    // C library's result is not the exact value correctly rounded (checked here against long
    // double), so a function that is merely accurate gives other bits there. MinGW-w64's C
    // library gives other bits for the first, Decay 28.5 ms at 48 kHz.
    enum class Function
    {
        decayCoefficient, // exp of the coefficient's argument
        toNormalised,     // pow of the proportion
        fromNormalised    // exp of the log of the 0..1 value
    };

    struct Case
    {
        const char* name;
        float decayMs;
        double rate; // for the decay coefficient, else 0
        Function function;
    };

    const Case cases[] {
        { "the decay coefficient at 28.5 ms and 48 kHz", 28.5f, 48000.0, Function::decayCoefficient },
        { "the decay coefficient at 18.7 ms and 44.1 kHz", 18.7f, 44100.0, Function::decayCoefficient },
        { "the decay coefficient at 30.5 ms and 32 kHz", 30.5f, 32000.0, Function::decayCoefficient },
        { "DECAY 87.3 ms to 0..1", 87.3f, 0.0, Function::toNormalised },
        { "DECAY 294.9 ms to 0..1", 294.9f, 0.0, Function::toNormalised },
        { "the 0..1 value of DECAY 232.6 ms back to DECAY", 232.6f, 0.0, Function::fromNormalised },
        { "the 0..1 value of DECAY 280.3 ms back to DECAY", 280.3f, 0.0, Function::fromNormalised },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = decayRange.held (c.decayMs);
        float engine = 0.0f, library = 0.0f;
        long double exact = 0.0L;

        if (c.function == Function::decayCoefficient)
        {
            const auto seconds = flintwick::decaySecondsFor (v);
            const auto x = -6.9077554f / (seconds * (float) c.rate);
            engine = flintwick::decayCoefficient (seconds, c.rate);
            library = std::exp (x);
            exact = std::exp ((long double) x);
        }
        else if (c.function == Function::toNormalised)
        {
            const auto p = proportionOf (v);
            engine = decayRange.toNormalised (v);
            library = std::pow (p, decayRange.skew);
            exact = std::pow ((long double) p, (long double) decayRange.skew);
        }
        else
        {
            const auto x = std::log (decayRange.toNormalised (v)) / decayRange.skew;
            engine = portable::expf (portable::logf (decayRange.toNormalised (v)) / decayRange.skew);
            library = std::exp (x);
            exact = std::exp ((long double) x);
        }

        EXPECT_NE (bitsOf (library), bitsOf ((float) exact)) << c.name << ": not a hard case: the C library rounds it correctly";
        EXPECT_EQ (bitsOf (engine), bitsOf (library))
            << c.name << ": the engine's value " << engine << " is not the C library's " << library;
    }
}
#endif
