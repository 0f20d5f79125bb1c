#!/usr/bin/env bash
# The Windows CLAP file against the Linux one: flintwick-clap-render renders one input at each
# of its settings, rates and block sizes, with parameter changes and the bypass inside blocks at
# rates from 8 to 192 kHz, and a hit at every value of the Decay grid, through the Linux file
# natively and through the Windows file under Wine, and saves each case's state.
# - Both save the same state bytes.
# - Both render the same bits (the engine takes nothing that reaches the sound from the C
#   library's float functions, whose bits differ between glibc and MinGW's).
# - Each loads the state the other saved, saves the same bytes again and renders what it
#   renders with the parameters set, the states saved and loaded under locales that write a
#   decimal comma (French and German on Windows, German on Linux) and under C.
# - Both render the same bits again with the CPU limited to each x86 instruction set Highway
#   has that this CPU offers (flintwick-clap-render --isa: CPUID answered without the higher
#   sets' features, so that the plug-in's own dispatch takes that set).
#   compare_clap_renders.sh NATIVE_BUILD_DIR WINE_RUN PREFIX RENDERER CLAP_FILE
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

native=$1 wine_run=$2 prefix=$3 renderer=$4 clap=$5
native_renderer=$native/host/clap/flintwick-clap-render
native_clap=$native/bin/FLINTWICK.clap
[ -x "$native_renderer" ] && [ -f "$native_clap" ] \
    || { echo "the native release tree at '$native' is not built (cmake --build --preset release)"; exit 1; }
difference="python3 $(dirname "$0")/raw_difference.py"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows" "$work/windows-from-linux" "$work/linux-from-windows"

# Linux saves in C; Windows saves in French and loads Linux's states in German; Linux loads
# Windows' states in German: every state the same bytes, read the same, in every locale.
quiet "$native_renderer" "$native_clap" "$work/linux"
quiet "$wine_run" "$prefix" "$renderer" "$clap" "$work/windows" --locale French_France.1252
quiet "$wine_run" "$prefix" "$renderer" "$clap" "$work/windows-from-linux" --states-from "$work/linux" --locale German_Germany.1252
quiet "$native_renderer" "$native_clap" "$work/linux-from-windows" --states-from "$work/windows" --locale de_DE.UTF-8

failed=0 compared=0
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}

for raw in "$work/linux"/*.raw; do
    name=$(basename "$raw" .raw)
    for state in windows/$name windows-from-linux/$name linux-from-windows/$name; do
        cmp -s "$work/linux/$name.state" "$work/$state.state" || fail "$state.state differs from the Linux state"
    done

    cmp -s "$raw" "$work/windows/$name.raw" \
        || fail "$name: the Windows render differs from the Linux one: $(run $difference "$raw" "$work/windows/$name.raw" 2)"

    cmp -s "$work/windows/$name.raw" "$work/windows-from-linux/$name.raw" \
        || fail "$name: Windows renders other bits from the Linux state than with the parameters set"
    cmp -s "$raw" "$work/linux-from-windows/$name.raw" \
        || fail "$name: Linux renders other bits from the Windows state than with the parameters set"
    compared=$((compared + 1))
done

# Every instruction set, both builds, against the Linux render on the whole CPU. A set this CPU
# lacks is left out (77), said, and not counted. Limiting the sets takes a CPU and kernel that
# can make CPUID fault; elsewhere the engine's tests, which force each set in-process, are
# what covers them.
isas=0
isa_list=(EMU128 SSSE3 SSE4 AVX2 AVX3 AVX3_DL)
if ! grep -qw cpuid_fault /proc/cpuinfo; then
    echo "this CPU or kernel cannot make CPUID fault: the instruction sets are left to the engine's tests"
    isa_list=()
fi
for isa in "${isa_list[@]}"; do
    mkdir "$work/linux-$isa" "$work/windows-$isa"
    status=0
    "$native_renderer" "$native_clap" "$work/linux-$isa" --isa "$isa" > "$work/isa.log" 2>&1 || status=$?
    if [ "$status" = 77 ]; then
        echo "$isa: not offered by this CPU, left out"
        continue
    fi
    signal_death "$status" "$native_renderer" --isa "$isa"
    [ "$status" = 0 ] || { fail "the Linux render limited to $isa ended with $status: $(cat "$work/isa.log")"; continue; }
    quiet "$wine_run" "$prefix" "$renderer" "$clap" "$work/windows-$isa" --isa "$isa"

    for raw in "$work/linux"/*.raw; do
        name=$(basename "$raw" .raw)
        for build in linux windows; do
            cmp -s "$raw" "$work/$build-$isa/$name.raw" \
                || fail "$name: the $build render limited to $isa differs from the Linux one: $(run $difference "$raw" "$work/$build-$isa/$name.raw" 2)"
        done
    done
    isas=$((isas + 1))
done
[ "${#isa_list[@]}" = 0 ] || [ "$isas" -gt 0 ] || fail "no instruction set could be given"

[ "$compared" -gt 0 ] || fail "no renders were made"
echo "$compared cases (settings, rates, blocks, changes and bypass, the Decay sweep), states both ways, $isas instruction sets: $failed failed"
[ "$failed" = 0 ]
