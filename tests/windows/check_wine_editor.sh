#!/usr/bin/env bash
# The Windows CLAP editor under Wine, in a Win32 host window of ours (flintwick-wine-editor-host),
# in a Wine virtual desktop on the checks' X display (run under xvfb-run):
# - at the scales 1, 1.5 and 2 the first size it asks for and its window are 480 x 260 times
#   the scale, whole inside the host's window, and a knob dragged with mouse messages moves
#   Material through one gesture (the host program judges these);
# - at each scale the editor's own X window (Wine draws an OpenGL child window into an X window
#   of its own) is taken with xwd at that size; at scale 1 it looks as the VST3 editor's snapshot
#   does, within the tolerance the Linux editor meets (compare_editor_pictures.py).
#   check_wine_editor.sh WINE_RUN PREFIX HOST_PROGRAM CLAP_FILE SNAPSHOT_PROGRAM COMPARE_SCRIPT
set -uo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

wine_run=$1 prefix=$2 host=$3 clap=$4 snapshot=$5 compare=$6
[ -n "${DISPLAY:-}" ] || { echo "FAILED: no display for the editor (run under xvfb-run)"; exit 1; }
for tool in xwininfo xwd python3; do
    command -v "$tool" > /dev/null || { echo "FAILED: $tool is missing"; exit 1; }
done
[ -x "$snapshot" ] || { echo "FAILED: the native tree's $snapshot is not built (cmake --build --preset release)"; exit 1; }

work=$(mktemp -d)
host_pid=
cleanup() {
    { exec 7>&-; } 2> /dev/null || true
    [ -z "$host_pid" ] || kill "$host_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}

# This check's own prefix, whose programs all run in a virtual desktop.
for key in 'HKCU\Software\Wine\Explorer /v Desktop /d Default' 'HKCU\Software\Wine\Explorer\Desktops /v Default /d 1100x700'; do
    # shellcheck disable=SC2086 # the key's words are the command's
    run "$wine_run" "$prefix" reg add $key /f > /dev/null || { echo "FAILED: the virtual desktop cannot be set in $prefix"; exit 1; }
done
run "$snapshot" "$work/snapshot.png" || { echo "FAILED: the VST3 editor's snapshot was not drawn"; exit 1; }

mkfifo "$work/input"
"$wine_run" "$prefix" "$host" "$clap" < "$work/input" > "$work/output" 2> "$work/errors" &
host_pid=$!
exec 7> "$work/input"

# One picture per scale: wait for the host's "picture NAME WIDTH HEIGHT", take the editor's X
# window of that size, let the host go on. Wine writes its output with CR LF.
cases=0
for _ in 1 2 3; do
    line=
    for _ in $(seq 120); do
        line=$(tr -d '\r' < "$work/output" | grep '^picture ' | sed -n "$((cases + 1))p")
        [ -n "$line" ] && break
        kill -0 "$host_pid" 2> /dev/null || break
        sleep 0.5
    done
    [ -n "$line" ] || { fail "the host program asked for no picture after $cases"; break; }
    read -r _ name width height <<< "$line"
    cases=$((cases + 1))
    sleep 1 # a few frames drawn

    windows=$(xwininfo -root -tree | grep -F " ${width}x${height}+" | awk '{print $1}')
    if [ "$(wc -w <<< "$windows")" != 1 ]; then
        fail "$name: $(wc -w <<< "$windows") X windows of ${width} x ${height} (expected the editor's alone)"
        echo >&7
        continue
    elif ! xwd -silent -id "$windows" > "$work/$name.xwd"; then
        fail "$name: xwd cannot take the editor's window $windows"
        echo >&7
        continue
    fi
    # Wine keeps the window at -1, -1 of the screen, which xwd leaves out.
    geometry=$(xwininfo -id "$windows")
    left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$geometry") top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$geometry")
    left=$((left < 0 ? -left : 0)) top=$((top < 0 ? -top : 0))
    if [ "$name" = scale-1.0 ]; then
        python3 "$compare" "$work/$name.xwd" "$work/snapshot.png" "$left" "$top" \
            || fail "$name: the editor does not look as the VST3 editor does"
    else
        python3 - "$work/$name.xwd" "$((width - left))" "$((height - top))" << 'PY' || fail "$name: the editor's window is not drawn at its size"
import struct, sys
data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
if (fields[4], fields[5]) != (int(sys.argv[2]), int(sys.argv[3])):
    sys.exit("picture %d x %d" % (fields[4], fields[5]))
print("%s x %s picture taken" % (sys.argv[2], sys.argv[3]))
PY
    fi
    echo >&7
done
exec 7>&-

wait "$host_pid"
status=$?
host_pid=
signal_death "$status" "$host"
tr -d '\r' < "$work/output"
cat "$work/errors" >&2
[ "$status" = 0 ] || fail "the host program ended with status $status"
[ "$cases" = 3 ] || fail "$cases of 3 pictures taken"
echo "3 scales: $failed failed"
[ "$failed" = 0 ]
