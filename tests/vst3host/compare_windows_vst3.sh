#!/usr/bin/env bash
# The Windows VST3 under Wine against the Linux VST3, both in our own VST3 host
# (flintwick-vst3-host: the Windows build under Wine, the native release tree's build natively).
# - The scans hold the same fields with the same values (the Linux scan is the one the release
#   tree's check kept; made here when it is missing or older than the Linux VST3), Windows'
#   read in a locale that writes a decimal comma.
# - Every render case renders the same bits, saves the same component and controller states
#   and shows the same values.
# - Each loads the states the other saved, shows the same values, saves the same bytes again
#   and renders the same bits, the states saved and loaded in locales that write a decimal
#   comma (French and German on Windows, German on Linux) and in C.
# - Every factory .vstpreset made by the release tree loads on Windows to what it loads to on
#   Linux; every hostile and damaged state block of the hardening checks is handled as on
#   Linux and leaves the Windows VST3 rendering, without a crash.
#   compare_windows_vst3.sh NATIVE_BUILD_DIR WINE_RUN PREFIX HOST_EXE WINDOWS_BUNDLE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../helpers/ending.sh"
source "$here/vst3_cases.sh"

native=$1 wine_run=$2 prefix=$3 host=$4 bundle=$5
env_file=$native/vst3host/linux-vst3.env
[ -f "$env_file" ] || { echo "the native release tree at '$native' is not configured (cmake --preset release)"; exit 1; }
source "$env_file"
[ -x "$vst3_host" ] && [ -d "$vst3_bundle" ] && [ -x "$demo" ] && [ -x "$hostile_input" ] && [ -x "$state_seeds" ] \
    || { echo "the native release tree at '$native' is not built (cmake --build --preset release)"; exit 1; }
[ -e "$bundle" ] || { echo "the Windows VST3 '$bundle' is not built"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0 compared=0
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}
windows() { quiet "$wine_run" "$prefix" "$host" "$@"; }
linux() { quiet "$vst3_host" "$@"; }

# The scans, field by field.
if [ -f "$scan_file" ] && [ -z "$(find "$vst3_bundle" "$vst3_host" -newer "$scan_file" -type f -print -quit)" ]; then
    cp "$scan_file" linux-scan.txt
else
    linux scan "$vst3_bundle" linux-scan.txt
fi
windows scan "$bundle" windows-scan.txt --locale German_Germany.1252
run python3 "$here/compare_scans.py" linux-scan.txt windows-scan.txt || fail "the Windows scan differs from the Linux one"

# The renders and their states, both ways.
make_inputs "$work" "$demo" "$vst3_bundle" "$hostile_input"
mkdir linux windows windows-from-linux linux-from-windows linux-state windows-state
# Linux saves in C; Windows saves in French and loads Linux's states in German; Linux loads
# Windows' states in German: every state the same bytes, read the same, in every locale.
linux render "$vst3_bundle" linux "$render_cases" || fail "a Linux render case failed"
windows render "$bundle" windows "$render_cases" --locale French_France.1252 || fail "a Windows render case failed"
windows render "$bundle" windows-from-linux "$render_cases" --states-from linux --locale German_Germany.1252 \
    || fail "a Windows render from a Linux state failed"
linux render "$vst3_bundle" linux-from-windows "$render_cases" --states-from windows --locale de_DE.UTF-8 \
    || fail "a Linux render from a Windows state failed"

# differing_lines LINUX WINDOWS: the lines of each that the other lacks, on one line.
differing_lines() { diff "$1" "$2" | sed -n 's/^< /Linux: /p; s/^> /Windows: /p' | tr '\n' ';' || true; }

# same NAME SUFFIX WHAT DIRS...: each DIR/NAME.SUFFIX holds the bytes of linux/NAME.SUFFIX.
same() {
    local name=$1 suffix=$2 what=$3 dir
    shift 3
    for dir in "$@"; do
        cmp -s "linux/$name.$suffix" "$dir/$name.$suffix" || fail "$name: $dir: $what differs from Linux's"
    done
}

for raw in linux/*.raw; do
    name=$(basename "$raw" .raw) channels=2
    [[ $name != *mono* ]] || channels=1
    compared=$((compared + 1))
    [ -f "windows/$name.raw" ] || { fail "$name: the Windows VST3 rendered nothing"; continue; }
    cmp -s "$raw" "windows/$name.raw" \
        || fail "$name: the Windows render differs from the Linux one: $(run python3 "$here/../windows/raw_difference.py" "$raw" "windows/$name.raw" "$channels")"
    same "$name" state "the component state" windows windows-from-linux linux-from-windows
    same "$name" controller "the controller state" windows windows-from-linux linux-from-windows
    cmp -s "linux/$name.values" "windows/$name.values" \
        || fail "$name: the Windows controller shows other values: $(differing_lines "linux/$name.values" "windows/$name.values")"
    # A loaded state shows each value as the state holds it (a value set through the controller
    # shows as it was set): Windows loading Linux's states shows what Linux loading Windows'
    # shows.
    for dir in windows-from-linux linux-from-windows; do
        grep -q '^component state of [0-9]* bytes: taken$' "$dir/$name.values" || fail "$name: $dir: the component state was not taken"
    done
    cmp -s "linux-from-windows/$name.values" "windows-from-linux/$name.values" \
        || fail "$name: Windows shows other values from the Linux states than Linux from the Windows states: $(differing_lines "linux-from-windows/$name.values" "windows-from-linux/$name.values")"
    cmp -s "$raw" "windows-from-linux/$name.raw" || fail "$name: Windows renders other bits from the Linux states"
    cmp -s "$raw" "linux-from-windows/$name.raw" || fail "$name: Linux renders other bits from the Windows states"
done
[ "$compared" -ge "$(grep -c '^[^#]' "$render_cases")" ] || fail "only $compared render cases were written"

# Presets, hostile and damaged blocks: Windows takes or refuses each as Linux does, renders
# after it what Linux renders, and saves what Linux saves, byte for byte (a block it took
# written back as it came, its texts, unknown elements and attributes and the root's case kept).
make_state_cases "$work" "$presets_dir" linux/drums-offgrid-96000-32.state
linux state "$vst3_bundle" linux-state state-cases.txt || fail "a Linux state case failed"
windows state "$bundle" windows-state state-cases.txt --locale French_France.1252 || fail "a Windows state case failed"
states=0
while read -r name _; do
    states=$((states + 1))
    [ -s "windows-state/$name.raw" ] || { fail "$name: the Windows VST3 rendered nothing after the load"; continue; }
    cmp -s "linux-state/$name.values" "windows-state/$name.values" \
        || fail "$name: Windows shows other values after the load: $(differing_lines "linux-state/$name.values" "windows-state/$name.values")"
    cmp -s "linux-state/$name.raw" "windows-state/$name.raw" || fail "$name: Windows renders other bits after the load"
    cmp -s "linux-state/$name.state" "windows-state/$name.state" || fail "$name: Windows saves another state after the load than Linux"
done < state-cases.txt

echo "scan compared, $compared render cases with their states both ways, $states presets and hostile or damaged states: $failed failed"
[ "$failed" = 0 ]
