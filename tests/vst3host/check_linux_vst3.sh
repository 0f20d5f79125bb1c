#!/usr/bin/env bash
# The Linux VST3 in our own VST3 host (flintwick-vst3-host), as a host that knows nothing of
# JUCE sees it; the Windows tree compares its VST3 with what this finds.
# - The scan shows the plug-in's identity: the class table, the compatibility class's empty
#   list, mono and stereo, each parameter's ID made from its ID string and the bypass's.
#   The scan's text is kept in SCAN_FILE for the Windows tree.
# - Every render case renders; the bypassed case passes its input through and the others do
#   not; each case's saved states load into a fresh instance in a locale that writes a decimal
#   comma, which takes them, saves the same bytes and renders the same bits.
# - Every factory .vstpreset loads, and every hostile or damaged state block leaves the plug-in
#   rendering, without a crash.
#   check_linux_vst3.sh ENV_FILE
# ENV_FILE (written by the release tree's CMake) names the host, the bundle, the demo, the
# hostile input's maker, the presets folder and SCAN_FILE.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../helpers/ending.sh"
source "$here/vst3_cases.sh"
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}

# The scan, kept where the Windows tree reads it, and the identity in it.
mkdir -p "$(dirname "$scan_file")"
quiet "$vst3_host" scan "$vst3_bundle" "$work/scan.txt"
cp "$work/scan.txt" "$scan_file"
run python3 "$here/compare_scans.py" --identity "$work/scan.txt" "$here/../../engine/ParameterRanges.h" || fail "the scan breaks the identity"

make_inputs "$work" "$demo" "$vst3_bundle" "$hostile_input"
mkdir linux again state
quiet "$vst3_host" render "$vst3_bundle" linux "$render_cases" || fail "a render case failed"
quiet "$vst3_host" render "$vst3_bundle" again "$render_cases" --states-from linux --locale de_DE.UTF-8 \
    || fail "a render from saved states failed"

# The input's samples as the bypassed case's output would hold them.
dry_samples() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); i = d.find(b"data"); sys.stdout.buffer.write(d[i + 8:])' "$1"; }
dry_samples inputs/drums.wav > drums.raw

rendered=0
for raw in linux/*.raw; do
    name=$(basename "$raw" .raw)
    rendered=$((rendered + 1))
    cmp -s "$raw" "again/$name.raw" || fail "$name: a fresh instance given the saved states renders other bits"
    cmp -s "linux/$name.state" "again/$name.state" || fail "$name: the loaded component state saves other bytes"
    cmp -s "linux/$name.controller" "again/$name.controller" || fail "$name: the loaded controller state saves other bytes"
    grep -q '^component state of [0-9]* bytes: taken$' "again/$name.values" || fail "$name: the saved component state was not taken"
    if [[ $name == drums-bypassed-* ]]; then
        cmp -s "$raw" drums.raw || fail "$name: the bypass does not pass the input through"
    elif [[ $name == drums-* ]]; then
        ! cmp -s "$raw" drums.raw || fail "$name: no tap sounded"
    fi
done
[ "$rendered" -ge "$(grep -c '^[^#]' "$render_cases")" ] || fail "only $rendered render cases were written"

# Presets, hostile and damaged blocks: each loads or is refused, and the plug-in renders after.
make_state_cases "$work" "$presets_dir" linux/drums-offgrid-96000-32.state
quiet "$vst3_host" state "$vst3_bundle" state state-cases.txt || fail "a state case failed"
states=0
while read -r name _; do
    states=$((states + 1))
    [ -s "state/$name.raw" ] || fail "$name: nothing rendered after the load"
    if [[ $name == preset-* ]]; then
        grep -q '^preset [0-9A-F]\{32\}: taken$' "state/$name.values" || fail "$name: the preset was not taken: $(head -n 1 "state/$name.values")"
    fi
done < state-cases.txt
[ "$(ls "$presets_dir"/*.vstpreset | wc -l)" -gt 0 ] || fail "no factory presets in $presets_dir"

echo "scan of $(wc -l < scan.txt) fields, $rendered render cases with their states, $states presets and hostile or damaged states: $failed failed"
[ "$failed" = 0 ]
