#!/usr/bin/env bash
# The validator checks' verdicts (validate_bundle.sh), on stand-in validators that print what
# Steinberg's validator prints and end as it may end, run directly and through
# cmake/wine-run.sh over a stand-in Wine: a check passes only when every test passed (or the one
# known failure alone was reported), and fails, saying why, on a failed test, an unfinished run,
# a signal or an unhandled exception, showing the failed test's lines.
#   check_validator_verdicts.sh VALIDATE_BUNDLE_SH WINE_RUN_SH
set -uo pipefail

validate=$1 wine_run=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/FLINTWICK.vst3"

# A Wine that makes its prefix at once and runs the "Windows program" (a shell script) itself.
cat > "$work/wine" << 'EOF'
#!/usr/bin/env bash
case "$1" in wineboot | reg) exit 0 ;; esac
exec bash "$@"
EOF
chmod +x "$work/wine"

passed='echo "[Scan Programs]"; echo "[Succeeded]"; echo "Result: 2 tests passed, 0 tests failed"'
bypass='echo "[Parameter Bypass persistence]"; echo "ERROR: The bypass parameter is not in sync in the controller!"; echo "[XXXXXXX Failed]"'
known='echo "[Scan Programs]"; echo "ERROR: Programlist 000->Program 000: has no name!!!"; echo "[XXXXXXX Failed]"'
known_error='ERROR: Programlist 000->Program 000: has no name!!!'

# name, runner (direct or wine), the stand-in's body, --known-error, verdict, text the output must hold;
# the fields apart by the unit separator (the bodies hold '|').
s=$'\x1f'
cases=(
    "every test passed${s}direct${s}$passed; exit 0${s}${s}pass${s}all validator checks passed"
    "a failed test${s}direct${s}$bypass; echo 'Result: 1 tests passed, 1 tests failed'; exit 255${s}${s}fail${s}ERROR: The bypass parameter is not in sync"
    "the known failure alone${s}direct${s}$known; echo 'Result: 1 tests passed, 1 tests failed'; exit 255${s}$known_error${s}pass${s}only the known failure"
    "the known failure and another${s}direct${s}$known; $bypass; echo 'Result: 0 tests passed, 2 tests failed'; exit 255${s}$known_error${s}fail${s}ERROR: The bypass parameter is not in sync"
    "another failure than the known one${s}direct${s}$bypass; echo 'Result: 1 tests passed, 1 tests failed'; exit 255${s}$known_error${s}fail${s}[Parameter Bypass persistence]"
    "no failure counted but a failing status${s}direct${s}$passed; exit 255${s}${s}fail${s}reported 0 failed tests (exit 255)"
    "stopped before its result${s}direct${s}echo '[Scan Programs]'; exit 0${s}${s}fail${s}did not finish"
    "killed by a signal after passing${s}direct${s}$passed; kill -SEGV \$\$${s}${s}fail${s}killed by signal SIGSEGV"
    "every test passed under Wine, CR LF lines${s}wine${s}{ $passed; } | sed 's/\$/\\r/'; exit 0${s}${s}pass${s}all validator checks passed"
    "an unhandled exception under Wine${s}wine${s}$passed; echo 'wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001000 (thread 0024), starting debugger...' >&2; exit 0${s}${s}fail${s}unhandled exception"
    "Wine killed by a signal${s}wine${s}$passed; kill -ABRT \$\$${s}${s}fail${s}killed by signal SIGABRT"
    "a failed test under Wine${s}wine${s}{ $bypass; echo 'Result: 1 tests passed, 1 tests failed'; } | sed 's/\$/\\r/'; exit 255${s}${s}fail${s}ERROR: The bypass parameter is not in sync"
)

failures=0
for entry in "${cases[@]}"; do
    IFS=$s read -r name runner body known_line verdict expected <<< "$entry"
    printf '%s\n' "$body" > "$work/validator"
    options=()
    [ -z "$known_line" ] || options=(--known-error "$known_line")
    if [ "$runner" = wine ]; then
        command=(bash "$validate" "${options[@]}" "$work/validator" "$work/FLINTWICK.vst3" bash "$wine_run" "$work/prefix")
    else
        command=(bash "$validate" "${options[@]}" "$work/validator" "$work/FLINTWICK.vst3" bash)
    fi
    status=0
    output=$(FLINTWICK_WINE="$work/wine" "${command[@]}" 2>&1) || status=$?
    got=pass
    [ "$status" = 0 ] || got=fail
    if [ "$got" != "$verdict" ]; then
        echo "FAILED: $name: the check must $verdict, it did $got (exit $status):"
        echo "$output"
        failures=$((failures + 1))
    elif [[ "$output" != *"$expected"* ]]; then
        echo "FAILED: $name: the check must say why (\"$expected\"), it said:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $name ($verdict)"
    fi
done

[ "$failures" = 0 ] || { echo "FAILED: $failures of ${#cases[@]} verdicts wrong"; exit 1; }
echo "all ${#cases[@]} verdicts right"
