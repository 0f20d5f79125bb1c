#!/usr/bin/env bash
# The LV2 bundle in a real-time host we did not write: jalv under a JACK server with the dummy
# driver (no sound card) at 48 kHz and 512-frame periods (without real-time rights, shorter
# periods lose cycles on a loaded machine), driven through its console as a user
# (or a board) drives it, by control-port symbol. A metronome's 2 ms clicks go into the
# plug-in; the clicks and the plug-in's output are recorded side by side.
#  1. Started with -c decay=20: every click gets a tap, equal on both channels, that has fallen
#     60 dB below its peak within 10 to 40 ms.
#  2. After typing "decay = 400" while it runs: every tap now rings for 300 to 500 ms.
#  3. Its console lists the factory presets and loads Metal Ring: its controls then show the
#     preset's values.
#  4. jalv.gtk3 opens the plug-in's editor: a 480 x 260 window whose picture matches the VST3
#     editor's snapshot (two rasterisers: within a small tolerance).
#   run_in_jalv.sh BUNDLE_DIR URI EDITOR_SNAPSHOT_PROGRAM
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

bundle=$(cd "$1" && pwd) uri=$2 snapshot=$3
[ -n "${DISPLAY:-}" ] || { echo "FAILED: no display for the editor (run under xvfb-run)"; exit 1; }
for tool in jackd jalv jalv.gtk3 jack_metro jack_rec jack_connect jack_lsp xwininfo xwd python3; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
server=flintwick-test-$$
# A run killed outright (SIGKILL, as a test runner's timeout does) cannot clean up after itself:
# its JACK server, which leaves the run's process group, goes on running, and its files stay in
# /dev/shm and stop later servers from starting. Each run's server is named after the run's
# process, so the servers and files of runs no longer alive are removed first; and with no JACK
# server running at all, so are the shared segments, registry and metadata database that only a
# running server uses.
for stale in $(pgrep -a -x jackd | grep -o 'flintwick-test-[0-9]*' || true) \
             /dev/shm/jack_sem.flintwick-test-* /dev/shm/jack_flintwick-test-*; do
    [[ $stale == *flintwick-test-[0-9]* ]] || continue
    pid=${stale#*flintwick-test-}
    pid=${pid%%_*}
    kill -0 "$pid" 2>/dev/null && continue
    if pkill -9 -x -f "jackd .*-n flintwick-test-$pid .*" 2>/dev/null; then
        for _ in $(seq 20); do pgrep -x -f "jackd .*-n flintwick-test-$pid .*" >/dev/null || break; sleep 0.1; done
    fi
    [ -e "$stale" ] && rm -f "$stale"
done
if ! pgrep -x jackd >/dev/null; then
    rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-"$(id -u)"-* /dev/shm/jack_db-"$(id -u)"
fi
export JACK_DEFAULT_SERVER=$server
# The dummy driver needs no audio group.
export JACK_NO_AUDIO_RESERVATION=1 JACK_PROMISCUOUS_SERVER=
pids=()
names=()
jackd_pid=
# Clients first, then the server, each given two seconds to go before it is killed; then
# anything else this script started (a helper a client spawned), and the server's own files in
# /dev/shm, named after it, whatever way the check ends: passed, failed or stopped by a signal.
cleanup() {
    trap - EXIT INT TERM HUP
    { exec 3>&-; } 2>/dev/null || true
    for pid in "${pids[@]}" $jackd_pid; do
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    pkill -9 -P $$ 2>/dev/null || true
    rm -rf "$work" /dev/shm/jack_sem."$server"_* /dev/shm/jack_"$server"_* 2>/dev/null || true
    # JACK's registry of shared memory is common to all its servers; with none left running it
    # holds nothing.
    pgrep -x jackd >/dev/null || rm -f /dev/shm/jack-shm-registry
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
# GTK's accessibility bridge would start a session bus helper that outlives the check.
export NO_AT_BRIDGE=1

# Where the machine grants real-time scheduling (root, or a user with rights to it), the server
# and its clients' audio threads take it, as on a musician's machine, and other load on the
# machine does not make them miss their cycles; elsewhere they run without it.
realtime=--no-realtime
chrt -f 10 true 2>/dev/null && realtime="--realtime --realtime-priority 70"
# shellcheck disable=SC2086 # the option is one or three words
jackd $realtime -n "$server" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!

# Every program started in the background is still running: one that ended (a death by a signal
# named) fails the check, with its log.
all_running() {
    still_running jackd "$jackd_pid" "$work/jackd.log"
    local i
    for i in "${!pids[@]}"; do
        still_running "${names[i]}" "${pids[i]}" "$work/${names[i]}.log"
    done
}

# Waits until a JACK port matching PATTERN exists.
wait_for_port() {
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q "$1" && return 0
        sleep 0.1
    done
    echo "FAILED: no JACK port $1"; cat "$work"/*.log; exit 1
}
wait_for_port system:playback_1

# jalv reads commands from its standard input and quits at its end: a pipe this script holds
# open (read and write, so that opening it does not wait for a reader) keeps it running and
# takes the commands typed below. It finds the bundle through LV2_PATH, as every LV2 host does.
mkfifo "$work/commands"
exec 3<>"$work/commands"
export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
# Its answers are line-buffered into the log, which is read below.
stdbuf -oL jalv -x -n flintwick -c decay=20 "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
pids+=($!) names+=(jalv)
wait_for_port flintwick:lv2_audio_out_2
grep -q "Ignoring value" "$work/jalv.log" && { cat "$work/jalv.log"; echo "FAILED: jalv ignored -c decay=20"; exit 1; }

jack_metro -n metro -b 120 -f 200 -A 0.9 -D 2 >"$work/metro.log" 2>&1 &
pids+=($!) names+=(metro)
wait_for_port metro:120_bpm
run jack_connect metro:120_bpm flintwick:lv2_audio_in_1
run jack_connect metro:120_bpm flintwick:lv2_audio_in_2

cat > "$work/check.py" <<'PY'
import sys

# jack_rec writes 32-bit integer WAV (or float); the checks' reader takes either.
path, shortest, longest, tests = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
sys.dont_write_bytecode = True
sys.path.insert(0, tests)
from wavfile import Wav  # noqa: E402
wav = Wav(path)
assert wav.channels == 3 and wav.rate == 48000 and wav.bits == 32, (wav.channels, wav.rate, wav.bits)
values = wav.samples()
clicks, left, right = values[0::3], values[1::3], values[2::3]
n = len(clicks)

onsets = [i for i in range(1, n) if clicks[i] != 0 and all(c == 0 for c in clicks[max(0, i - 4800):i])]
lengths = []
for start, following in zip(onsets, onsets[1:] + [n]):
    # Only a click with 450 ms of quiet after it: under load the dummy driver's clock can skip.
    if start + 22000 > n or following < start + 21600:
        continue
    # From 3 ms after the 2 ms click started it is over: what sounds is the tap alone. Its
    # length is the time from there until it stays 60 dB below its peak.
    window = range(start + 144, start + 21600)
    peak = max(abs(left[i]) for i in window)
    if peak < 0.01 or any(clicks[i] != 0 for i in window) or any(left[i] != right[i] for i in window):
        print("click at %.3f s: no tap alone, equal on both channels (peak %.4f)" % (start / 48000, peak))
        lengths.append(None)
        continue
    last = max(i for i in window if abs(left[i]) > peak * 1e-3)
    lengths.append((last - start - 144) / 48.0)
    print("click at %.3f s: tap peak %.4f, rings for %.1f ms" % (start / 48000, peak, lengths[-1]))
good = [l for l in lengths if l is not None and shortest <= l <= longest]
if len(lengths) < 4 or len(good) != len(lengths):
    print("FAILED: %d clicks checked, %d tapped with a tap of %g to %g ms" % (len(lengths), len(good), shortest, longest))
    sys.exit(1)
print("%d clicks through jalv: every one tapped, the taps ringing %.1f to %.1f ms" % (len(good), min(good), max(good)))
PY

# Four seconds of clicks (channel 1) and the plug-in's left and right outputs (2 and 3). The
# clicks are made frame-exactly inside the JACK graph, so a take can only come out of line where
# a cycle was lost: the server reports it as an xrun (the dummy driver runs without real-time
# rights, and on a loaded machine a client can miss its cycle), or jack_rec reports that its
# writer fell behind (overruns; its buffer holds ten seconds). Only such a take is taken again,
# and it says so; any other failure fails the check.
take() {
    local attempt xruns lines
    for attempt in 1 2 3; do
        xruns=$(grep -c "XRun" "$work/jackd.log" || true)
        lines=$(wc -l < "$work/jackd.log")
        run jack_rec -f "$work/take.wav" -d 4 -b 32 -B 480000 metro:120_bpm flintwick:lv2_audio_out_1 flintwick:lv2_audio_out_2 \
            >"$work/rec.log" 2>&1 || { echo "FAILED: jack_rec"; cat "$work"/*.log; exit 1; }
        all_running
        if grep -q "overruns" "$work/rec.log" || [ "$(grep -c "XRun" "$work/jackd.log" || true)" != "$xruns" ]; then
            echo "JACK lost cycles in take $attempt (the server's xruns or jack_rec's overruns): taking it again. The evidence:"
            { tail -n "+$((lines + 1))" "$work/jackd.log"; cat "$work/rec.log"; } | grep "XRun\|overruns" | head -n 5
            continue
        fi
        run python3 "$work/check.py" "$work/take.wav" "$@" "$(cd "$(dirname "$0")/../helpers" && pwd)" || { tail -n 20 "$work/jackd.log" "$work/rec.log"; exit 1; }
        return 0
    done
    echo "FAILED: JACK lost cycles in three takes in a row"; tail -n 20 "$work/jackd.log"
    exit 1
}
take 10 40

# A value typed into jalv's console while it runs.
echo "decay = 400" >&3
sleep 0.5
take 300 500

# A factory preset loaded while running, as a user of jalv's console does: "presets" lists
# them (jalv 1.6.6 finds a preset's values only once it has listed them), "preset URI" loads
# one. jalv's controls then show its values.
manifest=$(run sordi "$bundle/manifest.ttl")
metal_ring=$(grep -F '"Metal Ring"' <<<"$manifest" | awk '{ print $1 }' | tr -d '<>')
[ -n "$metal_ring" ] || { echo "FAILED: the manifest has no preset labelled Metal Ring"; exit 1; }
echo "presets" >&3
for _ in $(seq 50); do grep -qF "$metal_ring (Metal Ring)" "$work/jalv.log" && break; sleep 0.1; done
grep -qF "$metal_ring (Metal Ring)" "$work/jalv.log" || { cat "$work/jalv.log"; echo "FAILED: jalv does not list the preset Metal Ring"; exit 1; }
echo "preset $metal_ring" >&3
for _ in $(seq 50); do grep -q "^decay = 1200" "$work/jalv.log" && break; sleep 0.1; done
for expected in "material = 1.000000" "decay = 1200.000000" "sensitivity = 0.200000"; do
    grep -qF "$expected" "$work/jalv.log" || { cat "$work/jalv.log"; echo "FAILED: after loading $metal_ring jalv does not show $expected"; exit 1; }
done
all_running
echo "jalv listed the presets, loaded Metal Ring ($metal_ring) and shows its values"

# The editor: jalv.gtk3 embeds the plug-in's X11 UI in its window, titled FLINTWICK. The
# plug-in's own window is the one that another X client (the editor's connection to the
# display: the client is the top bits of a window's id) made inside it.
jalv.gtk3 -x -n flintwick-ui "$uri" >"$work/jalv-ui.log" 2>&1 &
pids+=($!) names+=(jalv-ui)
editor=
for _ in $(seq 100); do
    tree=$(xwininfo -root -tree 2>/dev/null || true)
    host=$(echo "$tree" | awk '/"FLINTWICK": \("jalv.gtk3"/ { print $1; exit }')
    if [ -n "$host" ]; then
        while read -r id _; do
            [ -n "$id" ] && [ $((id >> 21)) != $((host >> 21)) ] && editor=$id && break
        done <<<"$(echo "$tree" | grep -E '^ *0x[0-9a-f]+ .* 480x260\+' || true)"
    fi
    [ -n "$editor" ] && break
    sleep 0.2
done
[ -n "$editor" ] || { echo "$tree" | grep -i -A4 flintwick; cat "$work/jalv-ui.log"; echo "FAILED: no 480 x 260 editor in jalv.gtk3's window"; exit 1; }
sleep 1
run xwd -silent -id "$editor" > "$work/editor.xwd"
run "$snapshot" "$work/vst3-editor.png"
run python3 "$(dirname "$0")/compare_editor_pictures.py" "$work/editor.xwd" "$work/vst3-editor.png"
all_running
echo "the editor opened in jalv.gtk3 (window $editor, 480 x 260) and looks as the VST3 editor does"
