#!/usr/bin/env bash
# Builds the state fuzzer (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# it for a long time on both cores.
# Usage: scripts/fuzz.sh SECONDS
# The corpus it grows and anything it finds stay in build-fuzz/fuzz-run; a crash is left
# there as findings/crash-* to be turned into a regression test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${1:?usage: scripts/fuzz.sh SECONDS}
fuzz_build=$build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DJUCE_DIR="$JUCE_DIR" -DHWY_DIR="$HWY_DIR" \
    -DFLINTWICK_BUILD_BENCHMARKS=OFF -DFLINTWICK_BUILD_HOST=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DFLINTWICK_SANITIZE=address -DFLINTWICK_FUZZ=ON >/dev/null
cmake --build "$fuzz_build" --target flintwick_state_fuzzer >&2

bash "$root/tests/fuzz/run_fuzzer.sh" "$fuzz_build/tests/flintwick_state_fuzzer" \
    "$root/tests/fuzz/corpus" "$seconds" "$fuzz_build/fuzz-run" -fork=2
