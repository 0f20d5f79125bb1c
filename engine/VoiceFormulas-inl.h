// The formulas of one frame of a tap, on a vector of voices (or of frames): the noise, the
// filter step, the sine and the tap's sample. Included once per instruction set by
// VoiceLanes.cpp. Each line is one rounded float operation, in the order written above it,
// and nothing is contracted into a fused multiply-add, so every instruction set, and one voice
// at a time in plain C++, gives the same bits.

// Per-target include guard, as Highway's own -inl.h headers have it.
#if defined(FLINTWICK_VOICE_FORMULAS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef FLINTWICK_VOICE_FORMULAS_INL_H_
#undef FLINTWICK_VOICE_FORMULAS_INL_H_
#else
#define FLINTWICK_VOICE_FORMULAS_INL_H_
#endif

#include "TapVoice.h"
#include "VoiceLanes.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace flintwick::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** A TapParts as a type, so that a kernel compiled for it tests no part frame by frame. */
template <bool withNoise, bool withPing>
struct PartsOf
{
    static constexpr bool noise = withNoise, ping = withPing;
};

/** Runs run (PartsOf<...>()) with the parts a run of voices computes: the kernels' one
    decision on what to leave out, taken once per run. */
template <class Run>
HWY_INLINE decltype (auto) WithParts (TapParts parts, Run&& run)
{
    if (parts.noise && parts.ping)
        return run (PartsOf<true, true>());
    if (parts.noise)
        return run (PartsOf<true, false>());
    if (parts.ping)
        return run (PartsOf<false, true>());
    return run (PartsOf<false, false>());
}

/** sin (phase).
    Domain: phase in [0, 2 pi), as the voices wrap it.
    Method: phase reduced by the nearest multiple k of pi/2 to r in about [-pi/4, pi/4] (pi/2 in
    three parts, the first two short enough that k times them is exact, so that r keeps its
    precision near the zeros); then sin (r) or cos (r), by polynomials fitted over that range,
    as the quadrant k mod 4 asks, with its sign.
    Rounding: within 1 ulp of the C library's sinf over every float of the domain (checked
    for each of them); the same bits on every instruction set. */
template <class D, class V>
HWY_INLINE V Sine (D d, V phase)
{
    const hn::RebindToUnsigned<D> du;

    constexpr float twoOverPi = 0x1.45f306p-1f;
    constexpr float roundingShift = 0x1.8p23f; // adding it rounds to an integer, kept in the low bits
    constexpr float halfPi1 = 0x1.921fap+0f, halfPi2 = 0x1.54442p-20f, halfPi3 = 0x1.a308d4p-41f;
    constexpr float s3 = -0x1.555546p-3f, s5 = 0x1.110772p-7f, s7 = -0x1.995346p-13f;
    constexpr float c4 = 0x1.55554ap-5f, c6 = -0x1.6c0c2ep-10f, c8 = 0x1.99ea44p-16f;

    // shifted = phase * twoOverPi + roundingShift; k = shifted - roundingShift
    const auto shifted = hn::Add (hn::Mul (phase, hn::Set (d, twoOverPi)), hn::Set (d, roundingShift));
    const auto k = hn::Sub (shifted, hn::Set (d, roundingShift));
    const auto quadrant = hn::BitCast (du, shifted); // k in the lowest bits

    // r = ((phase - k * halfPi1) - k * halfPi2) - k * halfPi3
    const auto r = hn::Sub (hn::Sub (hn::Sub (phase, hn::Mul (k, hn::Set (d, halfPi1))), hn::Mul (k, hn::Set (d, halfPi2))),
                            hn::Mul (k, hn::Set (d, halfPi3)));
    const auto r2 = hn::Mul (r, r);

    // sinR = r + (r * r2) * ((s7 * r2 + s5) * r2 + s3)
    auto sp = hn::Set (d, s7);
    sp = hn::Add (hn::Mul (sp, r2), hn::Set (d, s5));
    sp = hn::Add (hn::Mul (sp, r2), hn::Set (d, s3));
    const auto sinR = hn::Add (r, hn::Mul (hn::Mul (r, r2), sp));

    // cosR = 1 - (0.5 * r2 - (r2 * r2) * ((c8 * r2 + c6) * r2 + c4))
    auto cp = hn::Set (d, c8);
    cp = hn::Add (hn::Mul (cp, r2), hn::Set (d, c6));
    cp = hn::Add (hn::Mul (cp, r2), hn::Set (d, c4));
    const auto cosR = hn::Sub (hn::Set (d, 1.0f), hn::Sub (hn::Mul (hn::Set (d, 0.5f), r2), hn::Mul (hn::Mul (r2, r2), cp)));

    // Odd quadrants take the cosine; quadrants 2 and 3 flip the sign (bit 1 moved to the sign).
    const auto odd = hn::RebindMask (d, hn::TestBit (quadrant, hn::Set (du, 1u)));
    const auto sign = hn::And (hn::ShiftLeft<30> (quadrant), hn::Set (du, 0x80000000u));
    return hn::Xor (hn::IfThenElse (odd, cosR, sinR), hn::BitCast (d, sign));
}

/** (float) u for unsigned 32-bit u.
    Rounding: to nearest, as a C++ conversion rounds: AVX-512 converts unsigned lanes itself;
    elsewhere the high and low 16 bits convert exactly and their sum rounds once. */
template <class D, class VU>
HWY_INLINE hn::Vec<D> UnsignedToFloat (D d, VU u)
{
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return hn::ConvertTo (d, u);
#else
    const hn::RebindToSigned<D> di;
    const auto high = hn::ConvertTo (d, hn::BitCast (di, hn::ShiftRight<16> (u)));
    const auto low = hn::ConvertTo (d, hn::BitCast (di, hn::And (u, hn::Set (hn::RebindToUnsigned<D>(), 0xFFFFu))));
    return hn::Add (hn::Mul (high, hn::Set (d, 65536.0f)), low);
#endif
}

/** The voice's next noise sample: xorshift32 advances the state r,

        r ^= r << 13;  r ^= r >> 17;  r ^= r << 5
        noise = (float) r * 2^-31 - 1

    Domain: any state; an odd one (every started voice's) never reaches 0.
    Rounding: (float) r rounds to nearest; the scaling is exact; noise lies in [-1, 1]. */
template <class D, class VU>
HWY_INLINE hn::Vec<D> NextNoise (D d, VU& rng)
{
    auto r = rng;
    r = hn::Xor (r, hn::ShiftLeft<13> (r));
    r = hn::Xor (r, hn::ShiftRight<17> (r));
    r = hn::Xor (r, hn::ShiftLeft<5> (r));
    rng = r;
    return hn::Sub (hn::Mul (UnsignedToFloat (d, r), hn::Set (d, 0x1p-31f)), hn::Set (d, 1.0f));
}

/** One step of the state-variable filter (trapezoidal, topology-preserving form), input u:

        v3 = u - ic2
        band = a1 ic1 + a2 v3
        low = a3 v3 + (a2 ic1 + ic2)
        ic1 = 2 band - ic1,  ic2 = 2 low - ic2

    with g = tan (pi f / fs), a1 = 1 / ((g + k) g + 1), a2 = a1 g, a3 = a2 g. Band and low come
    back in band and low (scalable vectors cannot be members of a struct, so none is returned).
    Rounding: each operation rounds once, in this order; band + band is 2 band exactly. */
template <class V>
HWY_INLINE void StepFilter (V& ic1, V& ic2, V a1, V a2, V a3, V u, V& band, V& low)
{
    const auto v3 = hn::Sub (u, ic2);
    band = hn::Add (hn::Mul (a1, ic1), hn::Mul (a2, v3));
    low = hn::Add (hn::Mul (a3, v3), hn::Add (hn::Mul (a2, ic1), ic2));
    ic1 = hn::Sub (hn::Add (band, band), ic1);
    ic2 = hn::Sub (hn::Add (low, low), ic2);
}

/** The filter's high-pass output from its input and its band and low outputs:

        hp = (u - k band) - low */
template <class V>
HWY_INLINE V HighPass (V u, V k, V band, V low)
{
    return hn::Sub (hn::Sub (u, hn::Mul (k, band)), low);
}

/** The phase of the next frame, wrapped below 2 pi:

        q = p + increment;  next = q >= 2 pi ? q - 2 pi : q

    Domain: p in [0, 2 pi) and an increment below 2 pi, so one wrap suffices. */
template <class D, class V>
HWY_INLINE V AdvancePhase (D d, V p, V increment)
{
    const auto twoPiV = hn::Set (d, twoPi);
    const auto q = hn::Add (p, increment);
    return hn::IfThenElse (hn::Ge (q, twoPiV), hn::Sub (q, twoPiV), q);
}

/** The tap's sample from what one frame of a voice gives (phase p, amplitude a, high-passed
    noise hp, band-passed noise bp):

        t1 = hp * 0.6
        t2 = (bp * 3.5) * bodyWeight
        t3 = noiseWeight * t1 + t2
        t4 = sin (p) * 0.7
        t5 = pingWeight * t4 + t3
        y = velocity * (a * t5)

    with velocity = 0.4 + 0.6 L from the detector's level L. The engine adds the voices' y in
    voice order and mixes 0.6 times their sum into every channel.
    A part the run leaves out (see TapParts) takes its weighted term as zero: t3 = t2 without
    the noise, t5 = t3 without the ping; y then differs at most in the sign of a zero.
    Rounding: each temporary is one rounded operation, in this order. */
template <class Parts, class D, class V>
HWY_INLINE V TapSample (D d, Parts, V p, V a, V hp, V bp, V velocity, V noiseWeight, V bodyWeight, V pingWeight)
{
    const auto t2 = hn::Mul (hn::Mul (bp, hn::Set (d, bodyGain)), bodyWeight);
    auto t3 = t2;

    if constexpr (Parts::noise)
    {
        const auto t1 = hn::Mul (hp, hn::Set (d, noiseGain));
        t3 = hn::Add (hn::Mul (noiseWeight, t1), t2);
    }

    auto t5 = t3;

    if constexpr (Parts::ping)
    {
        const auto t4 = hn::Mul (Sine (d, p), hn::Set (d, pingGain));
        t5 = hn::Add (hn::Mul (pingWeight, t4), t3);
    }

    return hn::Mul (velocity, hn::Mul (a, t5));
}
} // namespace flintwick::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // FLINTWICK_VOICE_FORMULAS_INL_H_
