#!/usr/bin/env bash
# The LV2 bundle as LV2's own tools see it: sord_validate finds no error in its TTL against the
# LV2 specifications; lilv lists it with its name, maker, release version and editor; its three
# parameters are control inputs with their symbols, ranges, defaults and units, the host's bypass
# is the lv2:enabled port, and the nine factory presets are listed; the DSP binary needs the C
# and C++ run-times only and both binaries export only their entry points.
#   check_lv2_bundle.sh BUNDLE URI LV2_MINOR_VERSION PRESETS_HEADER [READELF] [NM]
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

bundle=$1 uri=$2 minor=$3 header=$4 readelf=${5:-readelf} nm=${6:-nm}
for tool in sord_validate sordi lv2ls lv2info "$readelf" "$nm"; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
status=0
fail() { echo "FAILED: $*"; status=1; }

# The specifications' own TTL, as Debian's lv2-dev installs it.
schema_files=$(find /usr/lib/lv2 -name '*.ttl' \
        | grep -E '/(atom|buf-size|core|data-access|dynmanifest|event|instance-access|log|midi|morph|options|parameters|patch|port-groups|port-props|presets|resize-port|schemas|state|time|ui|units|uri-map|urid|worker)\.lv2/')
[ -n "$schema_files" ] || { echo "FAILED: the LV2 specifications are missing (Debian package lv2-dev)"; exit 1; }

# shellcheck disable=SC2086 # one word per file
# It exits 1 when it finds errors, which the count below reports; a death is never a count.
sord_status=0
validation=$(sord_validate $schema_files "$bundle"/*.ttl 2>&1) || sord_status=$?
signal_death "$sord_status" sord_validate
echo "$validation" | tail -n 1
grep -q '^Found 0 errors' <<<"$validation" || { echo "$validation"; fail "sord_validate reports errors"; }

export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
listed=$(run lv2ls)
grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list $uri"
info=$(run lv2info "$uri" 2>&1)
for line in "Name: *FLINTWICK" "Author: *Quend" "Class: *Plugin" "Binary: *file://.*/FLINTWICK_dsp.so" "Binary: *file://.*/FLINTWICK_ui.so" "ui#X11UI"; do
    grep -q "$line" <<<"$info" || fail "lv2info does not show '$line'"
done

# The control inputs, as lv2info prints each port: symbol, name, minimum, maximum, default.
ports=$(awk '/^\tPort [0-9]+:/ { if (p) print p; p = "" } /Symbol:|Name:|Minimum:|Maximum:|Default:/ { p = p " " $2 } END { print p }' <<<"$info")
for row in "material Material 0.000000 1.000000 0.500000" "decay Decay 10.000000 1500.000000 250.000000" \
           "sensitivity Sensitivity 0.000000 1.000000 0.500000" "lv2_enabled Enabled 0.000000 1.000000 1.000000"; do
    grep -qxF " $row" <<<"$ports" || fail "lv2info shows no control input '$row'"
done
[ "$(grep -c ControlPort <<<"$info")" = 4 ] || fail "lv2info shows other than four control ports"

triples=$(run sordi "$bundle/FLINTWICK_dsp.ttl")
expect() { grep -qF "$1" <<<"$triples" || fail "the plug-in's TTL lacks: $1"; }
lv2=http://lv2plug.in/ns/lv2core
units=http://lv2plug.in/ns/extensions/units
decay_port=$(awk '$2 == "<'"$lv2"'#symbol>" && $3 == "\"decay\"" { print $1 }' <<<"$triples")
[ -n "$decay_port" ] || fail "no port has the symbol decay"
expect "$decay_port <$units#unit> <$units#ms>"
expect "$decay_port <$lv2#portProperty> <http://lv2plug.in/ns/ext/port-props#logarithmic>"
expect "<$lv2#designation> <$lv2#enabled>"
expect "<$uri> <$lv2#minorVersion> \"$minor\"^^"
[ $((minor % 2)) = 0 ] && [ "$minor" != 0 ] || fail "minor version $minor is what LV2 calls a development release"

# The factory presets: lv2info lists every name of the table, and each preset holds a value for
# each of the three control inputs.
names=$(grep -oE '^    \{ "[^"]+"' "$header" | sed -E 's/^    \{ "//; s/"$//')
[ "$(wc -l <<<"$names")" = 9 ] || fail "the preset table does not hold nine presets"
while read -r name; do
    grep -qE "^[[:space:]]+$name\$" <<<"$info" || fail "lv2info does not list the preset '$name'"
done <<<"$names"
presets=$(run sordi "$bundle/presets.ttl")
for symbol in material decay sensitivity; do
    [ "$(grep -c "<$lv2#symbol> \"$symbol\"" <<<"$presets")" = 9 ] || fail "not every preset sets $symbol"
done

# What the binaries need and show to a host.
dynamic=$(run "$readelf" -d "$bundle/FLINTWICK_dsp.so")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ] || fail "the DSP binary needs more than the C and C++ run-times: $needed"
symbols=$(run "$nm" -D --defined-only "$bundle/FLINTWICK_dsp.so")
symbols=$(awk '{ print $3 }' <<<"$symbols" | sort | tr '\n' ' ')
[ "$symbols" = "lv2_descriptor lv2_generate_ttl " ] || fail "the DSP binary exports more than its entry points: $symbols"
symbols=$(run "$nm" -D --defined-only "$bundle/FLINTWICK_ui.so")
symbols=$(awk '{ print $3 }' <<<"$symbols" | sort | tr '\n' ' ')
[ "$symbols" = "lv2ui_descriptor " ] || fail "the editor's binary exports more than its entry point: $symbols"

[ $status = 0 ] && echo "LV2 bundle $bundle: valid, listed, its control ports, $(wc -l <<<"$names") presets, run-times and entry points as designed"
exit $status
