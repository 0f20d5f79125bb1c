#!/usr/bin/env bash
# The LV2 plug-in's run, and the CLAP plug-in's process, are real-time safe, as tools we did not
# write see it. A plain host (flintwick-lv2-host: lilv for the bundle, our CLAP host for the
# .clap file) reads its input and instantiates the plug-in first, writes "running" to stderr,
# runs the demo's drum loop through it in 64-frame blocks with its values changed on the way,
# writes "stopped", and only then writes its output.
#  - strace, following every thread: between "running" and "stopped" there is no system call
#    at all (no lock that waits, no allocation that maps memory, no file or clock);
#  - heaptrack: the calls to allocation functions are as many for ten passes over the loop as
#    for one, so nothing is allocated per block;
#  - the DSP binary imports no function that takes a lock (its allocations and its framework's
#    error messages are in instantiation and error paths, which strace sees not running).
#   check_lv2_real_time.sh LV2_HOST BUNDLE DEMO VST3_BUNDLE CLAP_FILE
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

host=$1 bundle=$2 demo=$3 vst3=$4 clap=$5
for tool in strace heaptrack heaptrack_print nm python3; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quiet "$demo" "$work/demo" "$vst3"
run python3 - "$work/demo/demo-dry.wav" "$work/long.wav" "$(cd "$(dirname "$0")/../helpers" && pwd)" <<'PY'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[3])
from wavfile import Wav  # noqa: E402
# The loop ten times over: the same header with ten times the data.
loop = Wav(sys.argv[1])
loop.save(sys.argv[2], body=loop.body * 10)
PY

# real_time_safe PLUGIN BYPASS: the strace and heaptrack checks for one plug-in, switching its
# bypass (a control port's or a parameter's symbol) on the way.
real_time_safe() {
    local plugin=$1 bypass=$2 tag=$3
    settings=(--block 64 --set material=0.7 --set decay=900 --set sensitivity=0.8 --at 48000 decay=30 --at 96000 "$bypass=0" --at 144000 "$bypass=1")

    # No system call while running, in any thread.
    run strace -f -qq -o "$work/trace" "$host" "$plugin" "$work/long.wav" "$work/out.wav" "${settings[@]}"
    run python3 - "$work/trace" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
start = next(i for i, l in enumerate(lines) if re.search(r'write\(2, "running\\n"', l))
stop = next(i for i, l in enumerate(lines) if re.search(r'write\(2, "stopped\\n"', l))
between = lines[start + 1:stop]
if between:
    print("\n".join(between[:20]))
    sys.exit("FAILED: %d system calls while the plug-in ran" % len(between))
print("strace: no system call between activating the plug-in and stopping it (%d calls in all)" % len(lines))
PY

    # As many allocations for ten passes as for one.
    # The host under heaptrack must end by itself, with status 0, for its count to mean anything.
    count() {
        (cd "$work" && run heaptrack -o "$work/heap-$1" "$host" "$plugin" "$2" "$work/out-$1.wav" "${settings[@]}" >"$work/heaptrack-$1.log" 2>&1) \
            || { cat "$work/heaptrack-$1.log"; echo "FAILED: the host under heaptrack did not end well" >&2; exit 1; }
        heaptrack_print -f "$work/heap-$1".* 2>/dev/null | sed -n 's/^calls to allocation functions: \([0-9]*\).*/\1/p'
    }
    short=$(count "$tag-short" "$work/demo/demo-dry.wav")
    long=$(count "$tag-long" "$work/long.wav")
    [ -n "$short" ] && [ -n "$long" ] || { echo "FAILED: heaptrack counted nothing"; exit 1; }
    echo "heaptrack ($tag): $short calls to allocation functions for one pass of the loop, $long for ten"
    [ "$short" = "$long" ] || { echo "FAILED: the plug-in allocates while it runs"; exit 1; }
}

real_time_safe "$bundle" lv2_enabled lv2
real_time_safe "$clap" dpf_bypass clap

# Nothing in the DSP binary could take a lock: it imports no such function.
imports=$(nm -D --undefined-only "$bundle/FLINTWICK_dsp.so" | awk '{ print $2 }')
bad=$(grep -E '^(pthread_mutex|pthread_cond|pthread_rwlock|pthread_spin|sem_|mtx_|cnd_)' <<<"$imports" || true)
[ -z "$bad" ] || { echo "FAILED: the DSP binary imports $bad"; exit 1; }
echo "the DSP binary imports no lock function"
