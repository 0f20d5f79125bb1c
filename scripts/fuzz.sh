#!/usr/bin/env bash
# Builds a fuzzer (clang, optimised, with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs it for a long time as two jobs, one per core. Its tree (the fuzz preset) is separate
# from the test command's debug one, as an optimised build runs many times more inputs per
# second.
# Usage: scripts/fuzz.sh SECONDS [state|clap_state|engine|audio_input|preset]   (the state loader by default)
# The corpus it grows, each job's log (fuzz-N.log) and anything it finds stay in
# build-fuzz/fuzz-NAME; a crash is left there as findings/crash-* to become a regression
# test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${1:?usage: scripts/fuzz.sh SECONDS [state|clap_state|engine|audio_input|preset]}
name=${2:-state}

case "$name" in
    state)  options=(-dict="$root/tests/fuzz/state.dict"); corpus=$root/tests/fuzz/corpus ;;
    engine) options=(); corpus=$root/tests/fuzz/engine-corpus ;;
    audio_input) options=(); corpus=$root/tests/fuzz/audio-corpus
                 export LSAN_OPTIONS=suppressions=$root/tests/fuzz/audio-input.supp ;;
    preset) options=(); corpus=$root/tests/fuzz/preset-corpus ;;
    clap_state) options=(); corpus=$root/tests/fuzz/clap-state-corpus ;;
    *)      echo "unknown fuzzer '$name': state, clap_state, engine, audio_input or preset" >&2; exit 2 ;;
esac

configure fuzz
cmake --build --preset fuzz --target "flintwick_${name}_fuzzer"

export FUZZ_WORK_DIR=$root/build-fuzz/fuzz-$name
bash tests/fuzz/run_fuzzer.sh "build-fuzz/tests/fuzz/flintwick_${name}_fuzzer" "$corpus" "$seconds" \
    "${options[@]}" -jobs=2 -workers=2
for log in "$FUZZ_WORK_DIR"/fuzz-*.log; do
    echo "== $log"; grep -E '^stat::|^#[0-9]+.*DONE|ERROR' "$log" || tail -n 3 "$log"
done
