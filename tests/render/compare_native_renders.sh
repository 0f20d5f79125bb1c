#!/usr/bin/env bash
# Renders the demo's drum loop and two hostile files (NaN, infinities, subnormals, values far
# beyond full scale) at several settings with the cross-built renderer and VST3 bundle, on each
# emulated CPU, and with its LV2 bundle and CLAP file on the first, and with the native tree's
# renderer and VST3 bundle: every output must be the same, bit for bit.
#   compare_native_renders.sh NATIVE_BUILD_DIR RENDERER BUNDLE DEMO LV2_BUNDLE CLAP_FILE
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

native=$1 renderer=$2 bundle=$3 demo=$4 lv2_bundle=$5 clap_file=$6
native_renderer=$native/bin/flintwick-render
native_bundle=$native/Flintwick_artefacts/Release/VST3/FLINTWICK.vst3
[ -x "$native_renderer" ] && [ -d "$native_bundle" ] && [ -x "$native/tests/render/flintwick-hostile-input" ] \
    || { echo "the native release tree at '$native' is not built (cmake --build --preset release)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs, made by the native tools; the demo's dry loop by this tree's demo too, which
# must write the same file.
quiet "$native/bin/flintwick-demo" "$work/native-demo" "$native_bundle"
quiet "$demo" "$work/demo" "$bundle"
cmp "$work/native-demo/demo-dry.wav" "$work/demo/demo-dry.wav" || { echo "the demo's drum loop differs"; exit 1; }
cp "$work/demo/demo-dry.wav" "$work/drums.wav"
run "$native/tests/render/flintwick-hostile-input" "$work/hostile-44k-stereo.wav" 44100 2
run "$native/tests/render/flintwick-hostile-input" "$work/hostile-8k-mono.wav" 8000 1

settings=("" "--material 0 --decay 10 --sensitivity 0.9" "--material 0.45 --decay 1500 --sensitivity 1"
          "--material 1 --decay 1500 --sensitivity 0.7 --block 333" "--material 0.7 --decay 1500 --sensitivity 0.7 --block 32")
cpus=(max cortex-a72 a64fx)
compared=0

for input in drums hostile-44k-stereo hostile-8k-mono; do
    for i in "${!settings[@]}"; do
        # shellcheck disable=SC2086 # the settings are words
        run "$native_renderer" "$work/$input.wav" "$work/native.wav" --plugin "$native_bundle" ${settings[$i]}
        # Each emulated CPU with the VST3 bundle, the first with the LV2 bundle and the CLAP
        # file too.
        for run in "${cpus[@]}" "${cpus[0]}:lv2" "${cpus[0]}:clap"; do
            cpu=${run%:*} plugin=$bundle
            case $run in
                *:lv2) plugin=$lv2_bundle ;;
                *:clap) plugin=$clap_file ;;
            esac
            # shellcheck disable=SC2086
            run qemu-aarch64-static -cpu "$cpu" "$renderer" "$work/$input.wav" "$work/cross.wav" --plugin "$plugin" ${settings[$i]}
            if ! cmp -s "$work/native.wav" "$work/cross.wav"; then
                difference=$(run "$native/tests/render/flintwick-compare-renders" "$work/native.wav" "$work/cross.wav")
                echo "FAILED: $input, settings '${settings[$i]}', CPU $cpu, $(basename "$plugin"): the render differs from the native one by $difference"
                cmp "$work/native.wav" "$work/cross.wav" | head -n 1
                exit 1
            fi
            compared=$((compared + 1))
        done
    done
done

echo "$compared renders on ${#cpus[@]} emulated CPUs (VST3 on each, LV2 and CLAP on ${cpus[0]}) equal the native renders bit for bit"
