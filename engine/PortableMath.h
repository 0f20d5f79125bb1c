#pragma once

/** The engine's own exp, log and pow: every value that reaches the sound through one of these
    comes from here rather than from the C library, whose results differ between systems by an
    ulp on some arguments. Each is the algorithm of the GNU C Library 2.36 (from Arm's optimized
    routines), with its tables, in plain double operations that each round once, in the order
    written: so the same bits on every CPU and compiler, provided nothing is contracted into a
    fused multiply-add (the engine is compiled with -ffp-contract=off) and doubles are doubles
    (no x87 excess precision). Compiled in the engine's own library, so that the flags of the
    code that calls them do not matter. Errors are not reported: no errno.

    What each promises is the bits of glibc 2.36 built without fused multiply-adds (as x86-64
    runs it on a CPU without FMA), in the default rounding mode, with flush-to-zero on or off.
    glibc's builds with fused multiply-adds (x86-64's on a CPU with FMA, and arm64's) round a few
    arguments the other way, named below; none is an argument the engine computes with. The one
    difference between CPUs: a NaN made from numbers (the log of a negative number, say) is the
    CPU's default NaN, whose sign x86 and arm64 set differently, as glibc's is.
    tests/engine/MathCheck.cpp checks every float against the C library; the engine tests check
    the parameters' values, the sample rates and random arguments. */
namespace flintwick::portable
{
/** e^x rounded to float: glibc's expf, for every float. Within 0.502 ulp of the exact value.
    x86-64's FMA build differs (by one ulp) at two floats, 32.564632 and -63.099461; arm64's
    does not. */
[[nodiscard]] float expf (float x) noexcept;

/** The natural logarithm rounded to float: glibc's logf, for every float, the FMA builds' too.
    Within 0.82 ulp of the exact value. */
[[nodiscard]] float logf (float x) noexcept;

/** x^y rounded to float: glibc's powf, every special case (zeros, infinities, NaNs, negative x
    with an integer y) included; where x and y are both NaN, x's, quietened, on every CPU (the
    NaN glibc keeps is the CPU's choice). Within 0.82 ulp of the exact value. With y = 0.35
    (DECAY's skew) the FMA builds differ (by one ulp) at one float, 2.5104913e33. */
[[nodiscard]] float powf (float x, float y) noexcept;

/** e^x rounded to double: glibc's exp. Within 0.511 ulp of the exact value. The FMA builds
    differ in the last bit on about one argument in 20,000; rounded to float, as the detector
    uses it, on none of its arguments at any integer sample rate up to 10 MHz. */
[[nodiscard]] double exp (double x) noexcept;
} // namespace flintwick::portable
