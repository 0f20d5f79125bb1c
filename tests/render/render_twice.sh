#!/usr/bin/env bash
# The renderer is deterministic: the demo's drum loop rendered twice into every output format it
# writes (each container, each sample coding) gives the same bytes both times, headers, Ogg pages
# and encoder output included.
#   render_twice.sh RENDERER BUNDLE DEMO
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

renderer=$1 bundle=$2 demo=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quiet "$demo" "$work/demo" "$bundle"
# The same samples labelled 48 kHz as well, for Ogg Opus, which takes only its own rates.
run python3 - "$work/demo/demo-dry.wav" "$work/demo/demo-48k.wav" "$(cd "$(dirname "$0")/../helpers" && pwd)" <<'EOF'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[3])
from wavfile import Wav  # noqa: E402
Wav(sys.argv[1]).save(sys.argv[2], rate=48000)
EOF

outputs=("out.wav" "out.wav --bits 16" "out.wav --bits 24" "out.aiff" "out.aiff --bits 16" "out.aiff --bits 32"
         "out.aiff --float" "out.flac" "out.flac --bits 16" "out.ogg" "out.mp3" "out.opus")
compared=0
for output in "${outputs[@]}"; do
    read -r name options <<<"$output"
    input=$work/demo/demo-dry.wav
    [ "$name" = out.opus ] && input=$work/demo/demo-48k.wav
    for take in 1 2; do
        mkdir -p "$work/$take"
        # shellcheck disable=SC2086 # the options are words
        quiet "$renderer" "$input" "$work/$take/$name" --plugin "$bundle" --material 0.7 --decay 600 $options
    done
    cmp "$work/1/$name" "$work/2/$name" || { echo "FAILED: two renders to $output differ"; exit 1; }
    compared=$((compared + 1))
done
echo "$compared output formats: each rendered twice, the same bytes both times"
