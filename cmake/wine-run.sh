#!/usr/bin/env bash
# Runs a Windows program under Wine, as the windows tree's emulator: wine-run.sh PREFIX PROGRAM
# [ARGUMENTS...]. PREFIX is the tree's own Wine prefix, made by wineboot on the first run (one
# run at a time makes it: ctest starts checks side by side). The program's exit status is
# passed through. A program that ended by an unhandled exception fails, naming it: Wine then
# reports some such deaths with the status 0. Wine killed by a signal fails, naming the signal.
#
#   FLINTWICK_WINE  the 64-bit Wine loader (default /usr/lib/wine/wine64)
set -uo pipefail

prefix=$1
shift
wine=${FLINTWICK_WINE:-/usr/lib/wine/wine64}

# No debug channels; no offer to install Mono or Gecko while the prefix is made.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$(dirname "$prefix")"
exec {lock}> "$prefix.lock"
flock "$lock"
if [ ! -f "$prefix/.flintwick-ready" ]; then
    # Wine's debugger reports a crash on the error output, never in a dialog that would wait
    # for a click on the checks' display.
    if ! { "$wine" wineboot --init && "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f; } \
        > "$prefix.log" 2>&1; then
        echo "FAILED: Wine could not make the prefix $prefix:" >&2
        cat "$prefix.log" >&2
        exit 1
    fi
    touch "$prefix/.flintwick-ready"
fi
exec {lock}>&-

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
status=0
"$wine" "$@" 2> "$errors" || status=$?
cat "$errors" >&2

if [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
    echo "FAILED: Wine killed by signal SIG$(kill -l "$status" 2>/dev/null || echo "$((status - 128))"): $*" >&2
    exit "$status"
fi

# "wine: Unhandled page fault on write access to ... (thread 0024), starting debugger..."
if death=$(grep -m 1 '^wine: Unhandled' "$errors"); then
    echo "FAILED: ended by an unhandled exception (${death#wine: }): $*" >&2
    [ "$status" != 0 ] || status=1
    exit "$status"
fi

exit "$status"
