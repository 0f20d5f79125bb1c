#!/usr/bin/env bash
# hold_display.sh start|stop FILE: keeps one client connected to the checks' X display while
# ctest runs them (ctest starts it before the first check and stops it after the last, through
# CTestCustom.cmake). An X server started without -noreset, as xvfb-run starts it by default,
# resets whenever its last client leaves and closes the connections it has accepted but not yet
# set up, and a program connecting in that moment dies by SIGPIPE: the checks start short X
# clients two at a time (the renderer's runs, the editor tests). With one client held the last
# never leaves. FILE keeps the holder's process number. Without a display there is nothing to hold.
set -euo pipefail
action=$1 file=$2

case $action in
start)
    [ -n "${DISPLAY:-}" ] || exit 0
    out=$file.out
    mkdir -p "$(dirname "$file")"
    rm -f "$out"
    # xprop -spy stays connected, waiting for changes of the root window's properties; it
    # prints them once it is connected. Its own session, so that ctest does not wait for it.
    setsid xprop -root -spy > "$out" 2>&1 < /dev/null &
    echo $! > "$file"
    for _ in $(seq 50); do
        [ ! -s "$out" ] || exit 0
        kill -0 "$(cat "$file")" 2>/dev/null || break
        sleep 0.1
    done
    echo "hold_display: no client holds the display $DISPLAY: $(cat "$out")" >&2
    ;;
stop)
    [ -f "$file" ] || exit 0
    kill "$(cat "$file")" 2>/dev/null || true
    rm -f "$file" "$file.out"
    ;;
esac
