#!/usr/bin/env bash
# The LV2 bundle as LV2's own tools see it: sord_validate finds no error in its TTL against the
# LV2 specifications; lilv lists it with its name, maker, release version and editor; its
# three parameters carry their labels, ranges, defaults and units; the binary exports only
# the LV2 entry points.
#   check_lv2_bundle.sh BUNDLE URI LV2_MINOR_VERSION [NM]
set -euo pipefail

bundle=$1 uri=$2 minor=$3 nm=${4:-nm}
for tool in sord_validate sordi lv2ls lv2info "$nm"; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
status=0
fail() { echo "FAILED: $*"; status=1; }

# The specifications' own TTL, as Debian's lv2-dev installs it.
schema_files=$(find /usr/lib/lv2 -name '*.ttl' \
        | grep -E '/(atom|buf-size|core|data-access|dynmanifest|event|instance-access|log|midi|morph|options|parameters|patch|port-groups|port-props|presets|resize-port|schemas|state|time|ui|units|uri-map|urid|worker)\.lv2/')
[ -n "$schema_files" ] || { echo "FAILED: the LV2 specifications are missing (Debian package lv2-dev)"; exit 1; }

# shellcheck disable=SC2086 # one word per file
validation=$(sord_validate $schema_files "$bundle"/*.ttl 2>&1) || true
echo "$validation" | tail -n 1
grep -q '^Found 0 errors' <<<"$validation" || { echo "$validation"; fail "sord_validate reports errors"; }

export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"
info=$(lv2info "$uri" 2>&1)
for line in "Name: *FLINTWICK" "Author: *Quend" "Class: *Plugin" "Binary: *file://.*/libFLINTWICK.so" "$uri:UI" "ui#X11UI"; do
    grep -q "$line" <<<"$info" || fail "lv2info does not show '$line'"
done
grep -qi "homepage\|email" <<<"$info" && fail "lv2info shows an empty homepage or e-mail link"

# The parameters and the version, read from the bundle's triples.
triples=$(sordi "$bundle/dsp.ttl")
expect() { grep -qF "$1" <<<"$triples" || fail "dsp.ttl lacks: $1"; }
lv2=http://lv2plug.in/ns/lv2core
for row in "MATERIAL Material 0 1 0.5" "DECAY Decay 10 1500 250" "SENSITIVITY Sensitivity 0 1 0.5"; do
    read -r id label min max default <<<"$row"
    expect "<$uri:$id> <http://www.w3.org/2000/01/rdf-schema#label> \"$label\""
    expect "<$uri:$id> <$lv2#minimum> \"$min\"^^"
    expect "<$uri:$id> <$lv2#maximum> \"$max\"^^"
    expect "<$uri:$id> <$lv2#default> \"$default\"^^"
    expect "<$uri> <http://lv2plug.in/ns/ext/patch#writable> <$uri:$id>"
done
expect "<$uri:DECAY> <http://lv2plug.in/ns/extensions/units#unit> <http://lv2plug.in/ns/extensions/units#ms>"
expect "<$uri> <$lv2#minorVersion> \"$minor\"^^"
[ $((minor % 2)) = 0 ] && [ "$minor" != 0 ] || fail "minor version $minor is what LV2 calls a development release"

# The factory presets: each one the manifest lists applies to the plug-in, holds a state, and is
# one lv2info shows by its name.
manifest=$(sordi "$bundle/manifest.ttl")
presets=$(sordi "$bundle/presets.ttl")
pset=http://lv2plug.in/ns/ext/presets#Preset
preset_uris=$(echo "$manifest" | awk -v t="<$pset>" '$3 == t { print $1 }')
[ -n "$preset_uris" ] || fail "the manifest lists no presets"
for p in $preset_uris; do
    label=$(echo "$manifest" | grep -F "$p <http://www.w3.org/2000/01/rdf-schema#label>" | sed -E 's/^[^ ]+ [^ ]+ "(.*)" \.$/\1/')
    grep -qF "$p <$lv2#appliesTo> <$uri>" <<<"$presets" || fail "preset $p does not apply to $uri"
    grep -qF "$p <http://lv2plug.in/ns/ext/state#state>" <<<"$presets" || fail "preset $p holds no state"
    grep -qE "^[[:space:]]+$label\$" <<<"$info" || fail "lv2info does not list the preset '$label'"
done

symbols=$("$nm" -D --defined-only "$bundle/libFLINTWICK.so" | awk '{ print $3 }' | sort | tr '\n' ' ')
[ "$symbols" = "lv2_descriptor lv2ui_descriptor " ] || fail "the binary exports more than its entry points: $symbols"

[ $status = 0 ] && echo "LV2 bundle $bundle: valid, listed, its parameters, $(echo "$preset_uris" | wc -l) presets and entry points as designed"
exit $status
