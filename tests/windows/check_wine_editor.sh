#!/usr/bin/env bash
# The Windows CLAP or VST3 editor under Wine, in a Win32 host window of ours (flintwick-wine-editor-host
# for the CLAP file, flintwick-wine-vst3-editor-host for the VST3's binary), in a Wine virtual
# desktop on the checks' X display (run under xvfb-run):
# - at the scales 1, 1.5 and 2 given by the host (at 96 DPI), and at the system's with none
#   given (a second prefix at 144 DPI, 150 %), the size it asks for and its window are
#   480 x 260 times the scale, whole inside the host's window, and a knob dragged with mouse
#   messages moves Material through one gesture or edit (the host program judges these);
# - at each scale the editor's own X window (Wine draws an OpenGL child window into an X window
#   of its own) is taken with xwd at that size, and looks as the VST3 editor's snapshot at that
#   scale does, within the tolerance the Linux editor meets (compare_editor_pictures.py): drawn
#   at the window's resolution, not enlarged.
#   check_wine_editor.sh WINE_RUN PREFIX HOST_PROGRAM PLUGIN_FILE SNAPSHOT_PROGRAM COMPARE_SCRIPT
set -uo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

wine_run=$1 prefix=$2 host=$3 plugin=$4 snapshot=$5 compare=$6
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

# prepare PREFIX DPI: a prefix whose programs all run in a virtual desktop, at that DPI.
prepare() {
    { run "$wine_run" "$1" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
        && run "$wine_run" "$1" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1100x700 /f \
        && run "$wine_run" "$1" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$2" /f; } > /dev/null
}

# take_picture NAME SCALE WIDTH HEIGHT: the editor's X window of that size against the snapshot.
take_picture() {
    local name=$1 scale=$2 width=$3 height=$4 windows geometry left top
    windows=$(xwininfo -root -tree | grep -F " ${width}x${height}+" | awk '{print $1}')
    if [ "$(wc -w <<< "$windows")" != 1 ]; then
        fail "$name: $(wc -w <<< "$windows") X windows of ${width} x ${height} (expected the editor's alone)"
        return
    fi
    if ! xwd -silent -id "$windows" > "$work/$name.xwd"; then
        fail "$name: xwd cannot take the editor's window $windows"
        return
    fi
    # Wine keeps the window at -1, -1 of the screen, which xwd leaves out.
    geometry=$(xwininfo -id "$windows")
    left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$geometry") top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$geometry")
    left=$((left < 0 ? -left : 0)) top=$((top < 0 ? -top : 0))
    if ! run "$snapshot" "$work/snapshot-$scale.png" "$scale"; then
        fail "$name: the VST3 editor's snapshot was not drawn at scale $scale"
    elif ! python3 "$compare" "$work/$name.xwd" "$work/snapshot-$scale.png" "$left" "$top"; then
        fail "$name: the editor does not look as the VST3 editor does at scale $scale"
    fi
}

# run_host PREFIX CASES COUNT: the host program with those cases; a picture per case taken when
# it prints "picture NAME SCALE WIDTH HEIGHT" (Wine writes its output with CR LF), any line on
# its input to go on.
run_host() {
    local prefix=$1 which=$2 count=$3 taken=0 line name scale width height status
    rm -f "$work/input"
    mkfifo "$work/input"
    "$wine_run" "$prefix" "$host" "$plugin" "$which" < "$work/input" > "$work/output" 2> "$work/errors" &
    host_pid=$!
    exec 7> "$work/input"

    while [ "$taken" -lt "$count" ]; do
        line=
        for _ in $(seq 120); do
            line=$(tr -d '\r' < "$work/output" | grep '^picture ' | sed -n "$((taken + 1))p")
            [ -n "$line" ] && break
            kill -0 "$host_pid" 2> /dev/null || break
            sleep 0.5
        done
        [ -n "$line" ] || { fail "$which: the host program asked for no picture after $taken"; break; }
        read -r _ name scale width height <<< "$line"
        taken=$((taken + 1))
        sleep 1 # a few frames drawn
        take_picture "$name" "$scale" "$width" "$height"
        echo >&7
    done
    exec 7>&-

    wait "$host_pid"
    status=$?
    host_pid=
    signal_death "$status" "$host"
    tr -d '\r' < "$work/output"
    cat "$work/errors" >&2
    [ "$status" = 0 ] || fail "$which: the host program ended with status $status"
    [ "$taken" = "$count" ] || fail "$which: $taken of $count pictures taken"
}

prepare "$prefix" 96 || { echo "FAILED: the virtual desktop cannot be set in $prefix"; exit 1; }
prepare "$prefix-144dpi" 144 || { echo "FAILED: the virtual desktop cannot be set in $prefix-144dpi"; exit 1; }

run_host "$prefix" host 3
run_host "$prefix-144dpi" system 1
grep -qx 'system scale 1.5' <(tr -d '\r' < "$work/output") || fail "the system's scale is not the prefix's 150 %"

echo "4 scales: $failed failed"
[ "$failed" = 0 ]
