#!/usr/bin/env bash
# The Windows build's VST3 component state against the Linux build's: both write down, case by
# case, the states written for a table of settings and what is read from the state fuzzer's
# seeds and from damaged states (flintwick-component-state-record); every line must be the
# same. Linux runs in C, Windows in French and in German: the state does not follow a locale.
# The Linux build's reader is held to the JUCE VST3 by the release tree's checks.
#   compare_component_states.sh NATIVE_BUILD_DIR WINE_RUN PREFIX RECORDER SEED_FOLDER
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

native=$1 wine_run=$2 prefix=$3 recorder=$4 seeds=$5
native_recorder=$native/tests/presets/flintwick-component-state-record
[ -x "$native_recorder" ] \
    || { echo "the native release tree at '$native' has no $native_recorder (cmake --build --preset release)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run "$native_recorder" "$seeds" > "$work/linux.txt"
lines=$(wc -l < "$work/linux.txt")
[ "$lines" -gt 6000 ] || { echo "FAILED: the Linux build wrote down only $lines cases"; exit 1; }

failed=0
for locale in French_France.1252 German_Germany.1252; do
    run "$wine_run" "$prefix" "$recorder" --locale "$locale" "$seeds" | tr -d '\r' > "$work/windows.txt"

    if ! cmp -s "$work/linux.txt" "$work/windows.txt"; then
        echo "FAILED: in $locale the Windows build writes or reads a state otherwise than the Linux build:"
        diff "$work/linux.txt" "$work/windows.txt" | head -n 6
        failed=$((failed + 1))
    fi
done

[ "$failed" = 0 ] || exit 1
echo "the same $lines cases on Windows (French, German) as on Linux"
