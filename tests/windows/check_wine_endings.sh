#!/usr/bin/env bash
# How the windows tree's emulator (cmake/wine-run.sh) reads the ending of a Windows program:
# an exit status passes through; a death by an unhandled exception fails and names it, even
# when Wine reports it as 0; Wine killed by a signal fails and names the signal.
#   check_wine_endings.sh WINE_RUN PREFIX ENDING_PROGRAM
set -uo pipefail
wine_run=$1 prefix=$2 program=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A stand-in for Wine that a signal kills: the wrapper must say so. It makes its prefix as
# Wine would (wineboot, reg), and dies by the signal when asked to run anything else.
printf '#!/bin/sh\ncase "$1" in wineboot | reg) exit 0 ;; esac\nkill -%s $$\n' KILL > "$work/killed-wine"
chmod +x "$work/killed-wine"

# wine (default or stand-in) @ arguments @ status expected ("nonzero": any but 0) @ a line of
# the wrapper's error output ("" for none). A fault is run three times: Wine reports some of
# them with the status 0.
cases=(
    "default @ exit 0 @ 0 @ "
    "default @ exit 3 @ 3 @ "
    "default @ abort @ 3 @ "
    "default @ fault @ nonzero @ FAILED: ended by an unhandled exception (Unhandled page fault on write access"
    "default @ fault @ nonzero @ FAILED: ended by an unhandled exception (Unhandled page fault on write access"
    "default @ fault @ nonzero @ FAILED: ended by an unhandled exception (Unhandled page fault on write access"
    "default @ fault-in-thread @ nonzero @ FAILED: ended by an unhandled exception (Unhandled page fault on write access"
    "default @ illegal @ nonzero @ FAILED: ended by an unhandled exception (Unhandled illegal instruction"
    "$work/killed-wine @ exit 0 @ 137 @ FAILED: Wine killed by signal SIGKILL"
)

failed=0
for c in "${cases[@]}"; do
    IFS=@ read -r wine arguments expected line <<< "$c"
    wine=${wine// /} expected=${expected// /} line=${line# }
    # shellcheck disable=SC2086 # the arguments are words
    if [ "$wine" = default ]; then
        "$wine_run" "$prefix" "$program" $arguments > /dev/null 2> "$work/errors"
    else
        FLINTWICK_WINE=$wine "$wine_run" "$work/prefix" "$program" $arguments > /dev/null 2> "$work/errors"
    fi
    status=$?
    if { [ "$expected" = nonzero ] && [ "$status" = 0 ]; } || { [ "$expected" != nonzero ] && [ "$status" != "$expected" ]; } \
        || { [ -n "$line" ] && ! grep -qF -- "$line" "$work/errors"; } \
        || { [ -z "$line" ] && grep -q '^FAILED' "$work/errors"; }; then
        echo "FAILED: '$arguments' under $(basename "$wine") Wine ended with status $status (expected $expected), the wrapper said:"
        grep -v '^ ' "$work/errors" | grep -v '^0x' | head -n 5
        failed=$((failed + 1))
    fi
done
echo "${#cases[@]} cases, $failed failed"
[ "$failed" = 0 ]
