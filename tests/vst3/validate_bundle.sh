#!/usr/bin/env bash
# Runs Steinberg's VST3 validator in its extensive mode on a built bundle:
#   validate_bundle.sh [--known-error LINE] VALIDATOR BUNDLE [RUNNER...]
# RUNNER, when given, runs the validator (cmake/wine-run.sh PREFIX for the Windows one). Every
# test must pass, but for one failure reported by exactly the error LINE of --known-error. A
# validator that did not finish, or ended by a signal or an unhandled exception, fails the check.
# A failure shows the validator's failed tests and what the plug-in reported on its way.
set -uo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

known_error=
if [ "${1:-}" = --known-error ]; then
    known_error=$2
    shift 2
fi
validator=$1
bundle=$(cd "$2" 2>/dev/null && pwd) || bundle=$2
shift 2
runner=("$@")

[ -f "$validator" ] || { echo "validator not found at $validator (run scripts/deps.sh)"; exit 1; }
[ -d "$bundle" ] || { echo "bundle not found at $bundle"; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"${runner[@]}" "$validator" -e "$bundle" > "$log" 2>&1 || status=$?
# Windows programs end their lines with CR LF.
sed -i 's/\r$//' "$log"

# The failed tests, each from its name to its verdict; the plug-in's own reports, once each.
show_failures() {
    awk '/^\[/ && !/^\[(Succeeded|XXXXXXX Failed)\]$/ { section = "" } { section = section $0 "\n" }
         /^\[XXXXXXX Failed\]$/ { printf "%s", section; section = "" }' "$log"
    local reports
    reports=$(grep -vE '^(\[|Info:|ERROR:|Result:|-+$|\*|TestSuite|  |'$'\t''|$)' "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort | uniq -c | sort -rn)
    [ -z "$reports" ] || { echo "the rest of its output (how often, line):"; head -n 20 <<< "$reports"; }
}

# Its own verdict counts only from a validator that ended by itself.
if [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
    tail -n 40 "$log"
fi
signal_death "$status" validator -e "$bundle"
# cmake/wine-run.sh reports an unhandled exception on its error output and fails.
if grep -m 1 -E '^(wine: Unhandled|FAILED: )' "$log"; then
    tail -n 40 "$log"
    echo "FAILED: the validator ended by an unhandled exception (exit $status)"
    exit 1
fi

result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -n 1)
if [ -z "$result" ]; then
    tail -n 40 "$log"
    echo "FAILED: the validator did not finish (exit $status)"
    exit 1
fi
echo "$result"

failed=$(sed -E 's/.* ([0-9]+) tests failed/\1/' <<< "$result")
errors=$(grep -E '^ERROR' "$log")
failed_sections=$(grep -c '^\[XXXXXXX Failed\]$' "$log")

if [ "$failed" = 0 ] && [ "$failed_sections" = 0 ] && [ -z "$errors" ] && [ "$status" = 0 ]; then
    echo "all validator checks passed"
    exit 0
fi

if [ -n "$known_error" ] && [ "$failed" = 1 ] && [ "$failed_sections" = 1 ] && [ "$errors" = "$known_error" ]; then
    echo "only the known failure was reported: $known_error"
    exit 0
fi

show_failures
echo "FAILED: the validator reported $failed failed tests (exit $status)"
exit 1
