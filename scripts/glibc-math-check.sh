#!/usr/bin/env bash
# Shows that the engine's exp, log and pow (engine/PortableMath.cpp) are glibc's, bit for bit:
# builds glibc's own expf, logf, powf and exp from the installed glibc's Debian source twice,
# as glibc builds them for x86-64 CPUs without FMA and with it, and compares both and the
# installed libm with the engine's functions over every float, in the default floating-point
# mode and with flush-to-zero. The engine's functions must match the build without FMA
# everywhere; where the build with FMA differs is printed. x86-64 only; a one-off check, run by
# hand (it fetches the source with apt-get into a temporary folder, from the Debian mirror apt
# is configured with, leaving apt's own configuration alone).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ "$(uname -m)" = x86_64 ] || { echo "x86-64 only: the FMA build is x86-64's" >&2; exit 1; }
[ -f /etc/apt/sources.list.d/debian.sources ] || { echo "needs /etc/apt/sources.list.d/debian.sources" >&2; exit 1; }

# The source of the installed glibc, through a sources list of our own with deb-src entries.
version=$(dpkg-query -W -f='${Version}' libc6)
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts"
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/apt/parts/debian.sources"
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/parts" -o APT::Sandbox::User=root
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
apt-get "${apt_options[@]}" -qq update
(cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only "glibc=$version" 2>/dev/null)
tar -xf "$work"/glibc_*.orig.tar.xz -C "$work"
glibc=$(echo "$work"/glibc-*/)

# Stand-ins for the glibc headers these files include, and its error helpers without errno.
shim="$work/shim"
mkdir -p "$shim"
printf '#pragma once\n#include <stdint.h>\n#include <math.h>\n#define attribute_hidden\n#define __glibc_unlikely(x) __builtin_expect ((x), 0)\n' > "$shim/math_private.h"
echo '#define HIGH_ORDER_BIT_IS_SET_FOR_SNAN 0' > "$shim/nan-high-order-bit.h"
echo '#define math_narrow_eval(x) (x)' > "$shim/math-narrow-eval.h"
cat > "$shim/math-barriers.h" <<'END'
#define math_opt_barrier(x) ({ __typeof (x) __x = (x); __asm ("" : "+x" (__x)); __x; })
#define math_force_eval(x) ({ __typeof (x) __x = (x); __asm __volatile__ ("" : : "x" (__x)); })
END
touch "$shim/libm-alias-finite.h" "$shim/libm-alias-float.h" "$shim/libm-alias-double.h" "$shim/math-svid-compat.h"
cat > "$shim/errors.c" <<'END'
#include <stdint.h>
static float xflowf (uint32_t sign, float y) { volatile float v = sign ? -y : y; return v * y; }
float __math_oflowf (uint32_t s) { return xflowf (s, 0x1p97f); }
float __math_uflowf (uint32_t s) { return xflowf (s, 0x1p-95f); }
float __math_may_uflowf (uint32_t s) { return xflowf (s, 0x1.4p-75f); }
float __math_divzerof (uint32_t s) { volatile float y = 0; return (s ? -1.0f : 1.0f) / y; }
float __math_invalidf (float x) { return (x - x) / (x - x); }
static double xflow (uint32_t sign, double y) { volatile double v = sign ? -y : y; return v * y; }
double __math_oflow (uint32_t s) { return xflow (s, 0x1p769); }
double __math_uflow (uint32_t s) { return xflow (s, 0x1p-767); }
double __math_check_oflow (double y) { return y; }
double __math_check_uflow (double y) { return y; }
int shim_issignalingf (float x) { union { float f; uint32_t i; } u = { x }; return 2 * (u.i ^ 0x00400000) > 2 * 0x7fc00000UL; }
END

flt="$glibc/sysdeps/ieee754/flt-32"
dbl="$glibc/sysdeps/ieee754/dbl-64"
common=(-O2 -w -I "$shim" -include "$shim/math_private.h" -Dissignaling=shim_issignalingf)
cd "$work"
gcc -c -O2 "$shim/errors.c" -o errors.o
for data in e_exp2f_data e_logf_data e_powf_log2_data; do gcc -c "${common[@]}" -I "$flt" "$flt/$data.c" -o "$data.o"; done
gcc -c "${common[@]}" -I "$dbl" "$dbl/e_exp_data.c" -o e_exp_data.o

# glibc's x86-64 multiarch builds: the SSE2 one as plain C, the FMA one with -mfma -mavx2 (and
# GCC's default contraction of multiply-adds).
for variant in nofma fma; do
    flags=(-ffp-contract=off)
    [ "$variant" = fma ] && flags=(-mfma -mavx2)
    gcc -c "${common[@]}" "${flags[@]}" -I "$flt" -D__expf=glibc_expf_$variant "$flt/e_expf.c" -o expf_$variant.o
    gcc -c "${common[@]}" "${flags[@]}" -I "$flt" -D__logf=glibc_logf_$variant "$flt/e_logf.c" -o logf_$variant.o
    gcc -c "${common[@]}" "${flags[@]}" -I "$flt" -D__powf=glibc_powf_$variant "$flt/e_powf.c" -o powf_$variant.o
    gcc -c "${common[@]}" "${flags[@]}" -I "$dbl" -D__exp=glibc_exp_$variant "$dbl/e_exp.c" -o exp_$variant.o
done

# The engine's functions compiled as the engine compiles them.
g++ -std=c++17 -O3 -ffp-contract=off -fno-fast-math -I "$root/engine" -I "$root/tests/helpers" "$root/engine/PortableMath.cpp" \
    "$root/scripts/glibc-math-check/Compare.cpp" ./*.o -o compare -lpthread
echo "glibc $version"
status=0
./compare || status=$?
[ "$status" -le 128 ] || echo "the comparison ended by signal SIG$(kill -l $((status - 128)))" >&2
exit "$status"
