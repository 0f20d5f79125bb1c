# Sourced by the VST3 host checks: the inputs and the state cases they run through
# flintwick-vst3-host. The render cases are render-cases.txt beside this file.

vst3host_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
render_cases=$vst3host_dir/render-cases.txt
state_corpus=$vst3host_dir/../fuzz/corpus

# make_inputs WORK DEMO VST3_BUNDLE HOSTILE_INPUT: WORK/inputs/ with the demo's dry drum loop
# and the hostile files (stereo at 48 kHz, mono at 44.1 kHz) the other render checks use.
make_inputs() {
    local work=$1 demo=$2 bundle=$3 hostile=$4
    mkdir -p "$work/inputs" "$work/demo"
    quiet "$demo" "$work/demo" "$bundle"
    cp "$work/demo/demo-dry.wav" "$work/inputs/drums.wav"
    quiet "$hostile" "$work/inputs/hostile-2.wav" 48000 2
    quiet "$hostile" "$work/inputs/hostile-1.wav" 44100 1
}

# make_state_cases WORK PRESETS_DIR GOOD_STATE: WORK/state-cases.txt, each case loading one
# block and then rendering the hostile stereo file: every factory .vstpreset (copied to
# WORK/presets under names without spaces); every hostile block the state hardening seeds stand
# for (made by $state_seeds, the release tree's flintwick-state-seeds, compact seeds also ten
# and a hundred times deeper), and GOOD_STATE cut short at several lengths and with its bytes
# flipped, each loaded over GOOD_STATE, so that a block the plug-in ignores leaves its values;
# each hostile block also with Decay moved after the load, so that the state saved then holds
# a moved value in what the block left.
make_state_cases() {
    local work=$1 presets=$2 good=$3 file name size
    local cases=$work/state-cases.txt
    mkdir -p "$work/presets" "$work/damaged"
    : > "$cases"

    for file in "$presets"/*.vstpreset; do
        [ -f "$file" ] || continue
        name=$(basename "$file" .vstpreset | tr ' &|' '---')
        cp "$file" "$work/presets/$name.vstpreset"
        echo "preset-$name preset=presets/$name.vstpreset input=inputs/hostile-2.wav rate=48000 block=256" >> "$cases"
    done

    mkdir -p "$work/blocks"
    quiet "$state_seeds" "$work/blocks" "$state_corpus"/*
    for file in "$work/blocks"/*; do
        name=$(basename "$file")
        echo "hostile-$name load=$good load=blocks/$name input=inputs/hostile-2.wav rate=48000 block=256" >> "$cases"
        echo "hostile-$name-moved load=$good load=blocks/$name input=inputs/hostile-2.wav rate=48000 block=256 decay=0.4" >> "$cases"
    done

    size=$(stat -c %s "$good")
    for cut in 0 1 4 8 12 $((size / 2)) $((size - 16)) $((size - 1)); do
        head -c "$cut" "$good" > "$work/damaged/cut-$cut"
        echo "cut-$cut load=$good load=damaged/cut-$cut input=inputs/hostile-2.wav rate=48000 block=256" >> "$cases"
    done
    python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); open(sys.argv[2], "wb").write(bytes(b ^ 0x5a for b in d))' \
        "$good" "$work/damaged/flipped"
    echo "flipped load=$good load=damaged/flipped input=inputs/hostile-2.wav rate=48000 block=256" >> "$cases"
}
