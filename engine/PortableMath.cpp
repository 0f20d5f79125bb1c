// The GNU C Library 2.36's expf, logf, powf and exp (sysdeps/ieee754/flt-32/e_expf.c,
// e_logf.c, e_powf.c, e_exp2f_data.c, e_logf_data.c, e_powf_log2_data.c and
// sysdeps/ieee754/dbl-64/e_exp.c, e_exp_data.c), in C++ for the engine: the same operations in
// the same order, with glibc's x86-64 choices (rounding to an integer by adding a shift, log2 in
// powf unscaled), without errno.
//
// Copyright (C) 2017-2022 Free Software Foundation, Inc.
// This file is part of the GNU C Library.
//
// The GNU C Library is free software; you can redistribute it and/or modify it under the terms
// of the GNU Lesser General Public License as published by the Free Software Foundation; either
// version 2.1 of the License, or (at your option) any later version.
//
// The GNU C Library is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY;
// without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See
// the GNU Lesser General Public License for more details.
//
// You should have received a copy of the GNU Lesser General Public License along with the GNU C
// Library; if not, see <https://www.gnu.org/licenses/>.

#include "PortableMath.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Every double operation must round to double, as on x86-64 (SSE2) and arm64.
static_assert (FLT_EVAL_METHOD == 0, "float and double operations must round to their own type");

namespace flintwick::portable
{
namespace
{
/** The same bytes read as another type of the same size. */
template <typename To, typename From>
To bitCast (From x) noexcept
{
    static_assert (sizeof (To) == sizeof (From), "the same bytes");
    To y;
    std::memcpy (&y, &x, sizeof y);
    return y;
}

uint32_t asUint (float f) noexcept { return bitCast<uint32_t> (f); }
float asFloat (uint32_t i) noexcept { return bitCast<float> (i); }
uint64_t asUint64 (double f) noexcept { return bitCast<uint64_t> (f); }
double asDouble (uint64_t i) noexcept { return bitCast<double> (i); }

constexpr float infinityF = std::numeric_limits<float>::infinity();
constexpr double infinityD = std::numeric_limits<double>::infinity();

// glibc's results for overflow, underflow, a pole and an invalid argument, computed as glibc
// computes them (at run time, so that they raise the same flags and, in the subnormal range,
// honour flush-to-zero as glibc's do).
float xflowF (uint32_t sign, float y) noexcept
{
    volatile float v = sign != 0 ? -y : y;
    return v * y;
}

float overflowF (uint32_t sign) noexcept { return xflowF (sign, 0x1p97f); }
float underflowF (uint32_t sign) noexcept { return xflowF (sign, 0x1p-95f); }
float mayUnderflowF (uint32_t sign) noexcept { return xflowF (sign, 0x1.4p-75f); }

float divideByZeroF (uint32_t sign) noexcept
{
    volatile float zero = 0.0f;
    return (sign != 0 ? -1.0f : 1.0f) / zero;
}

float invalidF (float x) noexcept
{
    volatile float d = x - x;
    return d / d;
}

double xflowD (uint32_t sign, double y) noexcept
{
    volatile double v = sign != 0 ? -y : y;
    return v * y;
}

//==============================================================================
// expf and powf's 2^x: 2^(k/N) for N = 32, and the polynomials.
constexpr int exp2fTableBits = 5;
constexpr int exp2fN = 1 << exp2fTableBits;

// tab[i] = the bits of 2^(i/N) less (i << 52 - bits), so that adding (k << 52 - bits) to
// tab[k % N] gives 2^(k/N) for an integer |k| < 150 N.
constexpr uint64_t exp2fTable[exp2fN] {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b, 0x3fef54873168b9aa,
    0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74,
    0x3feea11473eb0187, 0x3feea589994cce13, 0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};

constexpr double exp2fShiftScaled = 0x1.8p+52 / exp2fN;
constexpr double exp2fPoly[3] { 0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1 };
constexpr double exp2fShift = 0x1.8p+52;
constexpr double invLn2Scaled = 0x1.71547652b82fep+0 * exp2fN;
constexpr double exp2fPolyScaled[3] { 0x1.c6af84b912394p-5 / exp2fN / exp2fN / exp2fN, 0x1.ebfce50fac4f3p-3 / exp2fN / exp2fN,
                                      0x1.62e42ff0c52d6p-1 / exp2fN };

uint32_t top12 (float x) noexcept { return asUint (x) >> 20; }

//==============================================================================
// logf: 1/c and log (c) for the centres c of 16 subintervals of [0x3f330000, 2 * 0x3f330000],
// ln 2, and the polynomial's coefficients past the first (which is 1).
constexpr int logfTableBits = 4;
constexpr int logfN = 1 << logfTableBits;
constexpr uint32_t logfOff = 0x3f330000;

struct InverseAndLog
{
    double invc, logc;
};

constexpr InverseAndLog logfTable[logfN] {
    { 0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2 }, { 0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2 },
    { 0x1.49539f0f010bp+0, -0x1.01eae7f513a67p-2 },  { 0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3 },
    { 0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3 }, { 0x1.25e227b0b8eap+0, -0x1.1aa2bc79c81p-3 },
    { 0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4 }, { 0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4 },
    { 0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5 }, { 0x1p+0, 0x0p+0 },
    { 0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5 },  { 0x1.ca4b31f026aap-1, 0x1.c5e53aa362eb4p-4 },
    { 0x1.b2036576afce6p-1, 0x1.526e57720db08p-3 },  { 0x1.9c2d163a1aa2dp-1, 0x1.bc2860d22477p-3 },
    { 0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2 },  { 0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2 },
};

constexpr double logfLn2 = 0x1.62e42fefa39efp-1;
constexpr double logfPoly[3] { -0x1.00ea348b88334p-2, 0x1.5575b0be00b6ap-2, -0x1.ffffef20a4123p-2 };

//==============================================================================
// powf's log2: the same centres c, log2 (c), and the polynomial for log1p (r) / ln 2.
constexpr InverseAndLog powfLog2Table[logfN] {
    { 0x1.661ec79f8f3bep+0, -0x1.efec65b963019p-2 }, { 0x1.571ed4aaf883dp+0, -0x1.b0b6832d4fca4p-2 },
    { 0x1.49539f0f010bp+0, -0x1.7418b0a1fb77bp-2 },  { 0x1.3c995b0b80385p+0, -0x1.39de91a6dcf7bp-2 },
    { 0x1.30d190c8864a5p+0, -0x1.01d9bf3f2b631p-2 }, { 0x1.25e227b0b8eap+0, -0x1.97c1d1b3b7afp-3 },
    { 0x1.1bb4a4a1a343fp+0, -0x1.2f9e393af3c9fp-3 }, { 0x1.12358f08ae5bap+0, -0x1.960cbbf788d5cp-4 },
    { 0x1.0953f419900a7p+0, -0x1.a6f9db6475fcep-5 }, { 0x1p+0, 0x0p+0 },
    { 0x1.e608cfd9a47acp-1, 0x1.338ca9f24f53dp-4 },  { 0x1.ca4b31f026aap-1, 0x1.476a9543891bap-3 },
    { 0x1.b2036576afce6p-1, 0x1.e840b4ac4e4d2p-3 },  { 0x1.9c2d163a1aa2dp-1, 0x1.40645f0c6651cp-2 },
    { 0x1.886e6037841edp-1, 0x1.88e9c2c1b9ff8p-2 },  { 0x1.767dcf5534862p-1, 0x1.ce0a44eb17bccp-2 },
};

constexpr double powfLog2Poly[5] { 0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2, -0x1.7154748bef6c8p-1,
                                   0x1.71547652ab82bp0 };

constexpr uint32_t powfSignBias = 1u << (exp2fTableBits + 11);

/** log2 (x) for the bits ix of a positive x, a subnormal one normalised (its biased exponent
    then negative). */
double log2Inline (uint32_t ix) noexcept
{
    // x = 2^k z, with z in [OFF, 2 OFF] and exact; the range split into N subintervals, c near
    // the centre of z's.
    const auto tmp = ix - logfOff;
    const auto i = (int) ((tmp >> (23 - logfTableBits)) % logfN);
    const auto top = tmp & 0xff800000u;
    const auto iz = ix - top;
    const auto k = (int32_t) top >> 23; // arithmetic shift
    const auto invc = powfLog2Table[i].invc;
    const auto logc = powfLog2Table[i].logc;
    const auto z = (double) asFloat (iz);

    // log2 (x) = log1p (z / c - 1) / ln 2 + log2 (c) + k
    const auto r = z * invc - 1.0;
    const auto y0 = logc + (double) k;

    // The polynomial for log1p (r) / ln 2, pipelined.
    const auto* A = powfLog2Poly;
    const auto r2 = r * r;
    auto y = A[0] * r + A[1];
    const auto p = A[2] * r + A[3];
    const auto r4 = r2 * r2;
    auto q = A[4] * r + y0;
    q = p * r2 + q;
    y = y * r4 + q;
    return y;
}

/** 2^xd, its sign set by signBias, for xd in [-1021, 1023]. */
double exp2Inline (double xd, uint32_t signBias) noexcept
{
    // x = k/N + r with r in [-1/(2N), 1/(2N)]
    auto kd = xd + exp2fShiftScaled;
    const auto ki = asUint64 (kd);
    kd -= exp2fShiftScaled; // k/N
    const auto r = xd - kd;

    // 2^x = 2^(k/N) 2^r ~= s (C0 r^3 + C1 r^2 + C2 r + 1)
    const auto* C = exp2fPoly;
    auto t = exp2fTable[ki % exp2fN];
    const auto ski = ki + signBias;
    t += ski << (52 - exp2fTableBits);
    const auto s = asDouble (t);
    const auto z = C[0] * r + C[1];
    const auto r2 = r * r;
    auto y = C[2] * r + 1.0;
    y = z * r2 + y;
    y = y * s;
    return y;
}

/** 0 if the non-zero finite float with bits iy is no integer, 1 if it is odd, 2 if even. */
int checkInt (uint32_t iy) noexcept
{
    const auto e = (int) (iy >> 23 & 0xff);
    if (e < 0x7f)
        return 0;
    if (e > 0x7f + 23)
        return 2;
    if ((iy & ((1u << (0x7f + 23 - e)) - 1)) != 0)
        return 0;
    if ((iy & (1u << (0x7f + 23 - e))) != 0)
        return 1;
    return 2;
}

bool zeroInfNan (uint32_t ix) noexcept { return 2 * ix - 1 >= 2u * 0x7f800000 - 1; }

/** x + y where x or y is NaN: the NaN, quietened; x's where both are, as glibc's x + y gives on
    x86-64 (a compiler may add in either order, and CPUs differ in which NaN they keep). */
float nanSum (float x, float y) noexcept { return std::isnan (x) ? x + x : y + y; }

bool isSignalling (float x) noexcept
{
    const auto ix = asUint (x);
    return 2 * (ix ^ 0x00400000) > 2 * 0x7fc00000u;
}

//==============================================================================
// exp: 2^(k/N) for N = 128 as H (1 + T), and the polynomial.
constexpr int expTableBits = 7;
constexpr int expN = 1 << expTableBits;
constexpr double expInvLn2N = 0x1.71547652b82fep0 * expN;
constexpr double expNegLn2HiN = -0x1.62e42fefa0000p-8;
constexpr double expNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
constexpr double expShift = 0x1.8p52;
constexpr double expC2 = 0x1.ffffffffffdbdp-2, expC3 = 0x1.555555555543cp-3;
constexpr double expC4 = 0x1.55555cf172b91p-5, expC5 = 0x1.1111167a4d017p-7;

// 2^(k/N) ~= H[k] (1 + T[k]) for an integer k in [0, N): tab[2k] = the bits of T[k],
// tab[2k + 1] = the bits of H[k] less (k << 52) / N.
constexpr uint64_t expTable[2 * expN] {
    0x0000000000000000, 0x3ff0000000000000, 0x3c9b3b4f1a88bf6e, 0x3feff63da9fb3335, 0xbc7160139cd8dc5d, 0x3fefec9a3e778061,
    0xbc905e7a108766d1, 0x3fefe315e86e7f85, 0x3c8cd2523567f613, 0x3fefd9b0d3158574, 0xbc8bce8023f98efa, 0x3fefd06b29ddf6de,
    0x3c60f74e61e6c861, 0x3fefc74518759bc8, 0x3c90a3e45b33d399, 0x3fefbe3ecac6f383, 0x3c979aa65d837b6d, 0x3fefb5586cf9890f,
    0x3c8eb51a92fdeffc, 0x3fefac922b7247f7, 0x3c3ebe3d702f9cd1, 0x3fefa3ec32d3d1a2, 0xbc6a033489906e0b, 0x3fef9b66affed31b,
    0xbc9556522a2fbd0e, 0x3fef9301d0125b51, 0xbc5080ef8c4eea55, 0x3fef8abdc06c31cc, 0xbc91c923b9d5f416, 0x3fef829aaea92de0,
    0x3c80d3e3e95c55af, 0x3fef7a98c8a58e51, 0xbc801b15eaa59348, 0x3fef72b83c7d517b, 0xbc8f1ff055de323d, 0x3fef6af9388c8dea,
    0x3c8b898c3f1353bf, 0x3fef635beb6fcb75, 0xbc96d99c7611eb26, 0x3fef5be084045cd4, 0x3c9aecf73e3a2f60, 0x3fef54873168b9aa,
    0xbc8fe782cb86389d, 0x3fef4d5022fcd91d, 0x3c8a6f4144a6c38d, 0x3fef463b88628cd6, 0x3c807a05b0e4047d, 0x3fef3f49917ddc96,
    0x3c968efde3a8a894, 0x3fef387a6e756238, 0x3c875e18f274487d, 0x3fef31ce4fb2a63f, 0x3c80472b981fe7f2, 0x3fef2b4565e27cdd,
    0xbc96b87b3f71085e, 0x3fef24dfe1f56381, 0x3c82f7e16d09ab31, 0x3fef1e9df51fdee1, 0xbc3d219b1a6fbffa, 0x3fef187fd0dad990,
    0x3c8b3782720c0ab4, 0x3fef1285a6e4030b, 0x3c6e149289cecb8f, 0x3fef0cafa93e2f56, 0x3c834d754db0abb6, 0x3fef06fe0a31b715,
    0x3c864201e2ac744c, 0x3fef0170fc4cd831, 0x3c8fdd395dd3f84a, 0x3feefc08b26416ff, 0xbc86a3803b8e5b04, 0x3feef6c55f929ff1,
    0xbc924aedcc4b5068, 0x3feef1a7373aa9cb, 0xbc9907f81b512d8e, 0x3feeecae6d05d866, 0xbc71d1e83e9436d2, 0x3feee7db34e59ff7,
    0xbc991919b3ce1b15, 0x3feee32dc313a8e5, 0x3c859f48a72a4c6d, 0x3feedea64c123422, 0xbc9312607a28698a, 0x3feeda4504ac801c,
    0xbc58a78f4817895b, 0x3feed60a21f72e2a, 0xbc7c2c9b67499a1b, 0x3feed1f5d950a897, 0x3c4363ed60c2ac11, 0x3feece086061892d,
    0x3c9666093b0664ef, 0x3feeca41ed1d0057, 0x3c6ecce1daa10379, 0x3feec6a2b5c13cd0, 0x3c93ff8e3f0f1230, 0x3feec32af0d7d3de,
    0x3c7690cebb7aafb0, 0x3feebfdad5362a27, 0x3c931dbdeb54e077, 0x3feebcb299fddd0d, 0xbc8f94340071a38e, 0x3feeb9b2769d2ca7,
    0xbc87deccdc93a349, 0x3feeb6daa2cf6642, 0xbc78dec6bd0f385f, 0x3feeb42b569d4f82, 0xbc861246ec7b5cf6, 0x3feeb1a4ca5d920f,
    0x3c93350518fdd78e, 0x3feeaf4736b527da, 0x3c7b98b72f8a9b05, 0x3feead12d497c7fd, 0x3c9063e1e21c5409, 0x3feeab07dd485429,
    0x3c34c7855019c6ea, 0x3feea9268a5946b7, 0x3c9432e62b64c035, 0x3feea76f15ad2148, 0xbc8ce44a6199769f, 0x3feea5e1b976dc09,
    0xbc8c33c53bef4da8, 0x3feea47eb03a5585, 0xbc845378892be9ae, 0x3feea34634ccc320, 0xbc93cedd78565858, 0x3feea23882552225,
    0x3c5710aa807e1964, 0x3feea155d44ca973, 0xbc93b3efbf5e2228, 0x3feea09e667f3bcd, 0xbc6a12ad8734b982, 0x3feea012750bdabf,
    0xbc6367efb86da9ee, 0x3fee9fb23c651a2f, 0xbc80dc3d54e08851, 0x3fee9f7df9519484, 0xbc781f647e5a3ecf, 0x3fee9f75e8ec5f74,
    0xbc86ee4ac08b7db0, 0x3fee9f9a48a58174, 0xbc8619321e55e68a, 0x3fee9feb564267c9, 0x3c909ccb5e09d4d3, 0x3feea0694fde5d3f,
    0xbc7b32dcb94da51d, 0x3feea11473eb0187, 0x3c94ecfd5467c06b, 0x3feea1ed0130c132, 0x3c65ebe1abd66c55, 0x3feea2f336cf4e62,
    0xbc88a1c52fb3cf42, 0x3feea427543e1a12, 0xbc9369b6f13b3734, 0x3feea589994cce13, 0xbc805e843a19ff1e, 0x3feea71a4623c7ad,
    0xbc94d450d872576e, 0x3feea8d99b4492ed, 0x3c90ad675b0e8a00, 0x3feeaac7d98a6699, 0x3c8db72fc1f0eab4, 0x3feeace5422aa0db,
    0xbc65b6609cc5e7ff, 0x3feeaf3216b5448c, 0x3c7bf68359f35f44, 0x3feeb1ae99157736, 0xbc93091fa71e3d83, 0x3feeb45b0b91ffc6,
    0xbc5da9b88b6c1e29, 0x3feeb737b0cdc5e5, 0xbc6c23f97c90b959, 0x3feeba44cbc8520f, 0xbc92434322f4f9aa, 0x3feebd829fde4e50,
    0xbc85ca6cd7668e4b, 0x3feec0f170ca07ba, 0x3c71affc2b91ce27, 0x3feec49182a3f090, 0x3c6dd235e10a73bb, 0x3feec86319e32323,
    0xbc87c50422622263, 0x3feecc667b5de565, 0x3c8b1c86e3e231d5, 0x3feed09bec4a2d33, 0xbc91bbd1d3bcbb15, 0x3feed503b23e255d,
    0x3c90cc319cee31d2, 0x3feed99e1330b358, 0x3c8469846e735ab3, 0x3feede6b5579fdbf, 0xbc82dfcd978e9db4, 0x3feee36bbfd3f37a,
    0x3c8c1a7792cb3387, 0x3feee89f995ad3ad, 0xbc907b8f4ad1d9fa, 0x3feeee07298db666, 0xbc55c3d956dcaeba, 0x3feef3a2b84f15fb,
    0xbc90a40e3da6f640, 0x3feef9728de5593a, 0xbc68d6f438ad9334, 0x3feeff76f2fb5e47, 0xbc91eee26b588a35, 0x3fef05b030a1064a,
    0x3c74ffd70a5fddcd, 0x3fef0c1e904bc1d2, 0xbc91bdfbfa9298ac, 0x3fef12c25bd71e09, 0x3c736eae30af0cb3, 0x3fef199bdd85529c,
    0x3c8ee3325c9ffd94, 0x3fef20ab5fffd07a, 0x3c84e08fd10959ac, 0x3fef27f12e57d14b, 0x3c63cdaf384e1a67, 0x3fef2f6d9406e7b5,
    0x3c676b2c6c921968, 0x3fef3720dcef9069, 0xbc808a1883ccb5d2, 0x3fef3f0b555dc3fa, 0xbc8fad5d3ffffa6f, 0x3fef472d4a07897c,
    0xbc900dae3875a949, 0x3fef4f87080d89f2, 0x3c74a385a63d07a7, 0x3fef5818dcfba487, 0xbc82919e2040220f, 0x3fef60e316c98398,
    0x3c8e5a50d5c192ac, 0x3fef69e603db3285, 0x3c843a59ac016b4b, 0x3fef7321f301b460, 0xbc82d52107b43e1f, 0x3fef7c97337b9b5f,
    0xbc892ab93b470dc9, 0x3fef864614f5a129, 0x3c74b604603a88d3, 0x3fef902ee78b3ff6, 0x3c83c5ec519d7271, 0x3fef9a51fbc74c83,
    0xbc8ff7128fd391f0, 0x3fefa4afa2a490da, 0xbc8dae98e223747d, 0x3fefaf482d8e67f1, 0x3c8ec3bc41aa2008, 0x3fefba1bee615a27,
    0x3c842b94c3a9eb32, 0x3fefc52b376bba97, 0x3c8a64a931d185ee, 0x3fefd0765b6e4540, 0xbc8e37bae43be3ed, 0x3fefdbfdad9cbe14,
    0x3c77893b4d91cd9d, 0x3fefe7c1819e90d8, 0x3c5305c14160cc89, 0x3feff3c22b8f71f1,
};

uint32_t top12 (double x) noexcept { return (uint32_t) (asUint64 (x) >> 52); }

/** scale (1 + tmp) where it may overflow or underflow, without rounding on the way: sbits the
    bits of scale, its exponent possibly overflowed into the sign, and (int32_t) ki the k of the
    reduction (positive: the result may overflow; negative: it may underflow). */
double expSpecialCase (double tmp, uint64_t sbits, uint64_t ki) noexcept
{
    if ((ki & 0x80000000) == 0)
    {
        // k > 0: the exponent of scale may have overflowed by up to 460.
        sbits -= 1009ull << 52;
        const auto scale = asDouble (sbits);
        return 0x1p1009 * (scale + scale * tmp);
    }

    // k < 0: in the subnormal range y is rounded to its precision before it is scaled down,
    // so that it rounds once.
    sbits += 1022ull << 52;
    const auto scale = asDouble (sbits);
    auto y = scale + scale * tmp;

    if (y < 1.0)
    {
        auto lo = scale - y + scale * tmp;
        const auto hi = 1.0 + y;
        lo = 1.0 - hi + y + lo;
        y = (hi + lo) - 1.0;

        if (y == 0.0)
            y = 0.0; // no -0 in a directed rounding mode
    }

    return 0x1p-1022 * y;
}
} // namespace

//==============================================================================
float expf (float x) noexcept
{
    const auto xd = (double) x;
    const auto abstop = top12 (x) & 0x7ff;

    if (abstop >= top12 (88.0f))
    {
        // |x| >= 88 or x is NaN.
        if (asUint (x) == asUint (-infinityF))
            return 0.0f;
        if (abstop >= top12 (infinityF))
            return x + x;
        if (x > 0x1.62e42ep6f) // x > log (0x1p128) ~= 88.72
            return overflowF (0);
        if (x < -0x1.9fe368p6f) // x < log (0x1p-150) ~= -103.97
            return underflowF (0);
        if (x < -0x1.9d1d9ep6f) // x < log (0x1p-149) ~= -103.28
            return mayUnderflowF (0);
    }

    // x N / ln 2 = k + r with r in [-1/2, 1/2] and an integer k; adding the shift rounds to
    // the nearest integer, ties to even.
    auto z = invLn2Scaled * xd;
    auto kd = z + exp2fShift;
    const auto ki = asUint64 (kd);
    kd -= exp2fShift;
    const auto r = z - kd;

    // e^x = 2^(k/N) 2^(r/N) ~= s (C0 r^3 + C1 r^2 + C2 r + 1)
    const auto* C = exp2fPolyScaled;
    auto t = exp2fTable[ki % exp2fN];
    t += ki << (52 - exp2fTableBits);
    const auto s = asDouble (t);
    z = C[0] * r + C[1];
    const auto r2 = r * r;
    auto y = C[2] * r + 1.0;
    y = z * r2 + y;
    y = y * s;
    return (float) y;
}

float logf (float x) noexcept
{
    auto ix = asUint (x);

    // The sign of log (1) = 0 right in every rounding mode.
    if (ix == 0x3f800000)
        return 0.0f;

    if (ix - 0x00800000 >= 0x7f800000 - 0x00800000)
    {
        // x < 0x1p-126, infinite or NaN.
        if (ix * 2 == 0)
            return divideByZeroF (1);
        if (ix == 0x7f800000) // log (inf) = inf
            return x;
        if ((ix & 0x80000000) != 0 || ix * 2 >= 0xff000000)
            return invalidF (x);

        // A subnormal x, normalised.
        ix = asUint (x * 0x1p23f);
        ix -= 23 << 23;
    }

    // x = 2^k z, with z in [OFF, 2 OFF] and exact; the range split into N subintervals, c near
    // the centre of z's.
    const auto tmp = ix - logfOff;
    const auto i = (int) ((tmp >> (23 - logfTableBits)) % logfN);
    const auto k = (int32_t) tmp >> 23; // arithmetic shift
    const auto iz = ix - (tmp & 0x1ffu << 23);
    const auto invc = logfTable[i].invc;
    const auto logc = logfTable[i].logc;
    const auto z = (double) asFloat (iz);

    // log (x) = log1p (z / c - 1) + log (c) + k ln 2
    const auto r = z * invc - 1.0;
    const auto y0 = logc + (double) k * logfLn2;

    // The polynomial for log1p (r), pipelined.
    const auto* A = logfPoly;
    const auto r2 = r * r;
    auto y = A[1] * r + A[2];
    y = A[0] * r2 + y;
    y = y * r2 + (y0 + r);
    return (float) y;
}

float powf (float x, float y) noexcept
{
    uint32_t signBias = 0;
    auto ix = asUint (x);
    const auto iy = asUint (y);

    if (ix - 0x00800000 >= 0x7f800000 - 0x00800000 || zeroInfNan (iy))
    {
        // x < 0x1p-126, infinite or NaN; or y zero, infinite or NaN.
        if (zeroInfNan (iy))
        {
            if (2 * iy == 0)
                return isSignalling (x) ? x + y : 1.0f;
            if (ix == 0x3f800000)
                return isSignalling (y) ? x + y : 1.0f;
            if (2 * ix > 2u * 0x7f800000 || 2 * iy > 2u * 0x7f800000)
                return nanSum (x, y);
            if (2 * ix == 2 * 0x3f800000)
                return 1.0f;
            if ((2 * ix < 2 * 0x3f800000) == ((iy & 0x80000000) == 0))
                return 0.0f; // |x| < 1 and y = inf, or |x| > 1 and y = -inf
            return y * y;
        }

        if (zeroInfNan (ix))
        {
            auto x2 = x * x;

            if ((ix & 0x80000000) != 0 && checkInt (iy) == 1)
            {
                x2 = -x2;
                signBias = 1;
            }

            if (2 * ix == 0 && (iy & 0x80000000) != 0)
                return divideByZeroF (signBias);

            return (iy & 0x80000000) != 0 ? 1.0f / x2 : x2;
        }

        // x and y non-zero and finite.
        if ((ix & 0x80000000) != 0)
        {
            // A negative x.
            const auto yInt = checkInt (iy);
            if (yInt == 0)
                return invalidF (x);
            if (yInt == 1)
                signBias = powfSignBias;
            ix &= 0x7fffffff;
        }

        if (ix < 0x00800000)
        {
            // A subnormal x, normalised so that its exponent is negative.
            ix = asUint (x * 0x1p23f);
            ix &= 0x7fffffff;
            ix -= 23 << 23;
        }
    }

    const auto logx = log2Inline (ix);
    const auto ylogx = (double) y * logx; // cannot overflow: y is a float

    if ((asUint64 (ylogx) >> 47 & 0xffff) >= asUint64 (126.0) >> 47)
    {
        // |y log2 (x)| >= 126.
        if (ylogx > 0x1.fffffffd1d571p+6) // |x^y| > 0x1.ffffffp127
            return overflowF (signBias);

        if (ylogx > 0x1.fffffffa3aae2p+6)
        {
            // |x^y| > 0x1.fffffep127: overflows if the rounding mode rounds away from zero.
            volatile float tiny = 0x1p-25f;
            if ((signBias == 0 && 1.0f + tiny != 1.0f) || (signBias != 0 && -1.0f - tiny != -1.0f))
                return overflowF (signBias);
        }

        if (ylogx <= -150.0)
            return underflowF (signBias);
        if (ylogx < -149.0)
            return mayUnderflowF (signBias);
    }

    return (float) exp2Inline (ylogx, signBias);
}

double exp (double x) noexcept
{
    auto abstop = top12 (x) & 0x7ff;

    if (abstop - top12 (0x1p-54) >= top12 (512.0) - top12 (0x1p-54))
    {
        // Tiny x: 1 + x, without a spurious underflow.
        if (abstop - top12 (0x1p-54) >= 0x80000000)
            return 1.0 + x;

        if (abstop >= top12 (1024.0))
        {
            if (asUint64 (x) == asUint64 (-infinityD))
                return 0.0;
            if (abstop >= top12 (infinityD))
                return 1.0 + x;
            return (asUint64 (x) >> 63) != 0 ? xflowD (0, 0x1p-767) : xflowD (0, 0x1p769);
        }

        // Large |x|: handled in expSpecialCase.
        abstop = 0;
    }

    // e^x = 2^(k/N) e^r, with e^r in [2^(-1/2N), 2^(1/2N)];
    // x = k ln 2 / N + r, with an integer k and r in [-ln 2 / 2N, ln 2 / 2N].
    const auto z = expInvLn2N * x;
    auto kd = z + expShift;
    const auto ki = asUint64 (kd);
    kd -= expShift;
    const auto r = x + kd * expNegLn2HiN + kd * expNegLn2LoN;

    // 2^(k/N) ~= scale (1 + tail)
    const auto idx = 2 * (ki % expN);
    const auto top = ki << (52 - expTableBits);
    const auto tail = asDouble (expTable[idx]);
    const auto sbits = expTable[idx + 1] + top; // a valid scale when -1023 N < k < 1024 N

    // e^x = 2^(k/N) e^r ~= scale + scale (tail + e^r - 1)
    const auto r2 = r * r;
    const auto tmp = tail + r + r2 * (expC2 + r * expC3) + r2 * r2 * (expC4 + r * expC5);

    if (abstop == 0)
        return expSpecialCase (tmp, sbits, ki);

    const auto scale = asDouble (sbits);
    return scale + scale * tmp;
}
} // namespace flintwick::portable
