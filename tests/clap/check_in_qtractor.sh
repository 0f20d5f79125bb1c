#!/usr/bin/env bash
# FLINTWICK.clap in a host we did not write: Qtractor's plug-in scanner (which reads TYPE:PATH
# lines on its standard input and prints one line per plug-in it loads) lists it as a CLAP
# plug-in named FLINTWICK, stereo in and out, no MIDI, four parameters (Material, Decay,
# Sensitivity and the bypass), real-time capable, with an editor.
#   check_in_qtractor.sh CLAP_FILE
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

clap=$1
scanner=$(ls /usr/lib/*/qtractor/qtractor_plugin_scan 2>/dev/null | head -n 1 || true)
[ -x "$scanner" ] || { echo "FAILED: Qtractor's plug-in scanner is missing (scripts/deps.sh installs qtractor)"; exit 1; }

listing=$(printf 'CLAP:%s\n' "$clap" | run timeout 60 "$scanner")
echo "$listing"
# TYPE|name|audio ins:outs|MIDI ins:outs|parameters ins:outs|flags|file|index|id
IFS='|' read -r type name audio midi parameters flags file _ <<<"$(grep '^CLAP|' <<<"$listing" | head -n 1)"
[ "$type" = CLAP ] && [ "$name" = FLINTWICK ] && [ "$file" = "$clap" ] || { echo "FAILED: the scanner does not list FLINTWICK.clap"; exit 1; }
[ "$audio" = 2:2 ] || { echo "FAILED: audio ports $audio, not stereo in and out"; exit 1; }
[ "$midi" = 0:0 ] || { echo "FAILED: MIDI ports $midi"; exit 1; }
[ "$parameters" = 4:0 ] || { echo "FAILED: parameters $parameters, not the three and the bypass"; exit 1; }
for flag in GUI RT; do
    [[ ",$flags," == *",$flag,"* ]] || { echo "FAILED: the scanner's flags $flags lack $flag"; exit 1; }
done
echo "Qtractor's scanner lists FLINTWICK.clap: a stereo CLAP effect with four parameters ($flags)"
