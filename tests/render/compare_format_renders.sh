#!/usr/bin/env bash
# The demo's drum loop and two hostile files (NaN, infinities, subnormals, values far beyond
# full scale; stereo at 44.1 kHz and mono at 8 kHz) rendered through the VST3 bundle, through
# the LV2 bundle in JUCE's LV2 hosting and the CLAP file in the plain CLAP host (both by the
# renderer), and through the LV2 bundle in a plain lilv host that sets its control ports and the
# CLAP file in the plain CLAP host (the same program) that sets its parameters, at several
# settings and block sizes: every render the same, bit for bit.
#   compare_format_renders.sh RENDERER VST3_BUNDLE LV2_BUNDLE DEMO HOSTILE_INPUT_MAKER LV2_HOST CLAP_FILE
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

renderer=$1 vst3=$2 lv2=$3 demo=$4 hostile=$5 lv2host=$6 clap=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quiet "$demo" "$work/demo" "$vst3"
cp "$work/demo/demo-dry.wav" "$work/drums.wav"
run "$hostile" "$work/hostile-44k-stereo.wav" 44100 2
run "$hostile" "$work/hostile-8k-mono.wav" 8000 1

settings=("" "--material 0 --decay 10 --sensitivity 0.9 --block 64" "--material 0.45 --decay 1500 --sensitivity 1"
          "--material 1 --decay 1500 --sensitivity 0.7 --block 333" "--material 0.3333 --decay 123.45 --sensitivity 0.61 --block 1")
compared=0

for input in drums hostile-44k-stereo hostile-8k-mono; do
    for s in "${settings[@]}"; do
        # shellcheck disable=SC2086 # the settings are words
        run "$renderer" "$work/$input.wav" "$work/vst3.wav" --plugin "$vst3" $s
        # shellcheck disable=SC2086
        run "$renderer" "$work/$input.wav" "$work/lv2.wav" --plugin "$lv2" $s
        cmp "$work/vst3.wav" "$work/lv2.wav" || { echo "FAILED: $input, settings '$s': the LV2 render differs from the VST3 one"; exit 1; }
        # shellcheck disable=SC2086
        run "$renderer" "$work/$input.wav" "$work/clap-renderer.wav" --plugin "$clap" $s
        cmp "$work/vst3.wav" "$work/clap-renderer.wav" \
            || { echo "FAILED: $input, settings '$s': the renderer's CLAP render differs from the VST3 one"; exit 1; }
        # The same settings as control-port values; the block size as the host's.
        ports=()
        read -ra words <<<"$s"
        for ((i = 0; i < ${#words[@]}; i += 2)); do
            case ${words[i]} in
                --block) ports+=(--block "${words[i + 1]}") ;;
                *) ports+=(--set "${words[i]#--}=${words[i + 1]}") ;;
            esac
        done
        run "$lv2host" "$lv2" "$work/$input.wav" "$work/lilv.wav" "${ports[@]}"
        run python3 "$(dirname "$0")/same_samples.py" "$work/vst3.wav" "$work/lilv.wav" \
            || { echo "FAILED: $input, settings '$s': the lilv host's LV2 render differs from the VST3 one"; exit 1; }
        run "$lv2host" "$clap" "$work/$input.wav" "$work/clap.wav" "${ports[@]}"
        run python3 "$(dirname "$0")/same_samples.py" "$work/vst3.wav" "$work/clap.wav" \
            || { echo "FAILED: $input, settings '$s': the CLAP render differs from the VST3 one"; exit 1; }
        compared=$((compared + 1))
    done
done
echo "$compared renders through the LV2 bundle, in JUCE's LV2 hosting and in a plain lilv host, and through the CLAP file, by the renderer and by the plain host, equal the VST3 bundle's, bit for bit"
