#!/usr/bin/env bash
# Runs Steinberg's VST3 validator in its extensive mode on the built bundle.
# Exactly one failure is expected: the plug-in has one program whose name is empty, which
# the VST3 client publishes as a program list. Any other failed check fails this test.
set -uo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

validator=$1
bundle=$(cd "$2" 2>/dev/null && pwd) || bundle=$2

[ -x "$validator" ] || { echo "validator not found at $validator (run scripts/deps.sh)"; exit 1; }
[ -d "$bundle" ] || { echo "bundle not found at $bundle"; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$validator" -e "$bundle" > "$log" 2>&1
status=$?
# Its own verdict counts only from a validator that ended by itself.
[ "$status" -le 128 ] || cat "$log"
signal_death "$status" validator -e "$bundle"

expected='ERROR: Programlist 000->Program 000: has no name!!!'
errors=$(grep -E '^ERROR' "$log")
failed_sections=$(grep -c 'Failed\]' "$log")
result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -n 1)

echo "$result"

if [ -z "$result" ]; then
    cat "$log"; echo "the validator did not finish (exit $status)"; exit 1
fi

failed=$(sed -E 's/.* ([0-9]+) tests failed/\1/' <<< "$result")

if [ "$failed" = 0 ] && [ -z "$errors" ]; then
    echo "all validator checks passed"; exit 0
fi

if [ "$failed" = 1 ] && [ "$failed_sections" = 1 ] && [ "$errors" = "$expected" ]; then
    echo "only the known empty program name was reported"; exit 0
fi

cat "$log"
echo "unexpected validator failures:"
echo "$errors"
exit 1
