#!/usr/bin/env bash
# The Windows VST3 bundle's moduleinfo.json, which a host reads instead of loading the module:
# - it is there, and the SDK's moduleinfotool, under Wine, finds it saying what the module's
#   factory says (vendor, classes, their names, categories, versions, flags);
# - it says what the Linux VST3's says, field by field: the class IDs too, which the SDK writes
#   as the ID's four words on every system, whatever the byte order of its 16 bytes.
#   check_vst3_moduleinfo.sh WINE_RUN_SH PREFIX MODULEINFOTOOL BUNDLE LINUX_BUNDLE
set -uo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

wine_run=$1 prefix=$2 tool=$3 bundle=$4 linux_bundle=$5
info=$bundle/Contents/Resources/moduleinfo.json
linux_info=$linux_bundle/Contents/Resources/moduleinfo.json

[ -f "$tool" ] || { echo "FAILED: moduleinfotool not found at $tool (run scripts/deps.sh windows)"; exit 1; }
[ -f "$info" ] || { echo "FAILED: the Windows bundle has no moduleinfo.json ($info)"; exit 1; }
[ -f "$linux_info" ] || { echo "FAILED: the Linux bundle has no moduleinfo.json ($linux_info)"; exit 1; }

failed=0

status=0
output=$("$wine_run" "$prefix" "$tool" -validate -path "$bundle" 2>&1) || status=$?
signal_death "$status" moduleinfotool -validate -path "$bundle"
if [ "$status" != 0 ]; then
    echo "FAILED: moduleinfo.json does not say what the module's factory says (moduleinfotool exit $status):"
    echo "$output"
    failed=1
fi

# The Windows file with LF line ends.
if ! difference=$(diff <(tr -d '\r' < "$linux_info") <(tr -d '\r' < "$info")); then
    echo "FAILED: the Windows moduleinfo.json says otherwise than the Linux one (< Linux, > Windows):"
    echo "$difference"
    failed=1
fi

[ "$failed" = 0 ] || exit 1
echo "moduleinfo.json matches the module and the Linux VST3's"
