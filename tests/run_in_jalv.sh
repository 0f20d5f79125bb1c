#!/usr/bin/env bash
# The LV2 bundle in a real-time host we did not write: jalv under a JACK server with the
# dummy driver (no sound card) at 48 kHz and 64-frame periods. A metronome's 30 ms clicks go
# into the plug-in; the clicks and the plug-in's output are recorded side by side. After every
# click, once the click itself has ended, the output must carry a tap, equal on both channels,
# and the tap must have died away before the next click. Then jalv's GTK front end opens the
# plug-in's own X11 editor (on the display of the test run: xvfb-run), which must be 480 x 260.
#   run_in_jalv.sh BUNDLE_DIR URI
set -euo pipefail

bundle=$1 uri=$2
[ -n "${DISPLAY:-}" ] || { echo "FAILED: no display for the editor (run under xvfb-run)"; exit 1; }
for tool in jackd jalv jalv.gtk3 jack_metro jack_rec jack_connect jack_lsp xwininfo python3; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
server=flintwick-test-$$
export JACK_DEFAULT_SERVER=$server
# The dummy driver needs no audio group or real-time rights, and the server's files go to
# the temporary folder.
export JACK_NO_AUDIO_RESERVATION=1 JACK_PROMISCUOUS_SERVER=
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 64 >"$work/jackd.log" 2>&1 &
pids+=($!)

# Waits until a JACK port matching PATTERN exists.
wait_for_port() {
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q "$1" && return 0
        sleep 0.1
    done
    echo "FAILED: no JACK port $1"; cat "$work"/*.log; exit 1
}
wait_for_port system:playback_1

# jalv reads commands from its standard input and quits at its end: a pipe held open keeps it
# running. It finds the bundle through LV2_PATH, as every LV2 host does.
mkfifo "$work/commands"
sleep 600 >"$work/commands" &
pids+=($!)
export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
jalv -x -n flintwick "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
pids+=($!)
wait_for_port flintwick:audio_out_2

jack_metro -n metro -b 120 -f 200 -A 0.9 -D 30 >"$work/metro.log" 2>&1 &
pids+=($!)
wait_for_port metro:120_bpm
jack_connect metro:120_bpm flintwick:audio_in_1
jack_connect metro:120_bpm flintwick:audio_in_2

cat > "$work/check.py" <<'EOF'
import struct, sys, wave

# jack_rec writes 32-bit integer WAV (or float, format 3); read it without numpy.
with open(sys.argv[1], "rb") as f:
    data = f.read()
pos, frames = 12, None
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if cid == b"fmt ":
        fmt, channels, rate = struct.unpack("<HHI", data[pos + 8:pos + 16])
        bits = struct.unpack("<H", data[pos + 22:pos + 24])[0]
    if cid == b"data":
        body = data[pos + 8:pos + 8 + size]
        break
    pos += 8 + size + (size & 1)
assert channels == 3 and rate == 48000 and bits == 32, (channels, rate, bits)
count = len(body) // 4
if fmt == 3:
    values = struct.unpack("<%df" % count, body[:count * 4])
else:
    values = [v / 2147483648.0 for v in struct.unpack("<%di" % count, body[:count * 4])]
clicks, left, right = values[0::3], values[1::3], values[2::3]
n = len(clicks)

onsets = [i for i in range(1, n) if clicks[i] != 0 and all(c == 0 for c in clicks[max(0, i - 4800):i])]
checked = taps = quiet = 0
for start, following in zip(onsets, onsets[1:] + [n]):
    # A click must be followed by 450 ms without one: on a loaded machine the dummy driver's
    # clock can skip, and the metronome's clicks then come closer together in the take.
    if start + 22000 > n or following < start + 21600:
        continue
    # 40 to 100 ms after the click started, the click is over: what sounds is the tap alone.
    window = range(start + 1920, start + 4800)
    tap = max(abs(left[i]) for i in window)
    clickLeft = max(abs(clicks[i]) for i in window)
    same = all(left[i] == right[i] for i in window)
    # 400 to 450 ms after it, with the default decay of 250 ms, the tap is below -90 dB.
    late = max(abs(left[i]) for i in range(start + 19200, start + 21600))
    print("click at %.3f s: tap peak %.4f (click %.4f), 400 ms later %.7f, channels %s" % (start / 48000, tap, clickLeft, late, "equal" if same else "differ"))
    checked += 1
    taps += tap > 0.01 and clickLeft == 0 and same
    quiet += late < 1.0e-4
if checked < 8 or taps != checked or quiet != checked:
    print("FAILED: %d clicks checked, %d with a tap, %d quiet afterwards" % (checked, taps, quiet))
    sys.exit(1)
print("%d clicks through jalv under JACK (dummy driver, 64-frame periods): every one tapped" % checked)
EOF

# Six seconds: the clicks on channel 1, the plug-in's left and right outputs on 2 and 3. The
# dummy driver runs without real-time rights, so on a busy machine a take can lose frames and
# no longer line up; a take that fails is taken again, up to three times in all (the plug-in's
# output does not depend on timing, so a fault in it fails every take).
for take in 1 2 3; do
    jack_rec -f "$work/take.wav" -d 6 -b 32 metro:120_bpm flintwick:audio_out_1 flintwick:audio_out_2 >"$work/rec.log" 2>&1 \
        || { echo "FAILED: jack_rec"; cat "$work"/*.log; exit 1; }
    python3 "$work/check.py" "$work/take.wav" && break
    [ "$take" -lt 3 ] || exit 1
    echo "take $take failed; taking it again"
done

# The editor: jalv.gtk3 embeds the plug-in's X11 UI in its window, titled FLINTWICK, under a
# menu bar. The plug-in's own window is the one that another X client (the plug-in's connection
# to the display: the client is the top bits of a window's id) made inside it.
jalv.gtk3 -x -n flintwick-ui "$uri" >"$work/jalv-ui.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    tree=$(xwininfo -root -tree 2>/dev/null || true)
    host=$(echo "$tree" | awk '/"FLINTWICK": \("jalv.gtk3"/ { print $1; exit }')
    if [ -n "$host" ]; then
        while read -r id _; do
            if [ -n "$id" ] && [ $((id >> 21)) != $((host >> 21)) ]; then
                echo "the editor opened in jalv.gtk3: the plug-in's window $id, 480 x 260"
                exit 0
            fi
        done <<<"$(echo "$tree" | grep -E '^ *0x[0-9a-f]+ .* 480x260\+' || true)"
    fi
    sleep 0.2
done
echo "FAILED: no 480 x 260 editor in jalv.gtk3's window"
echo "$tree" | grep -i -A4 flintwick
cat "$work/jalv-ui.log"
exit 1
