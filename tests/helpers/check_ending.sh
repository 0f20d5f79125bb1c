#!/usr/bin/env bash
# The checks' scripts read how the programs they run ended (ending.sh): each case is a script
# that sources it, with the status it must end with and a line its error output must hold.
set -uo pipefail

ending=$(cd "$(dirname "$0")" && pwd)/ending.sh
die='sh -c "ulimit -c 0; echo printed; kill -SEGV \$\$"'
cases=(
    # script @ status @ a line of its error output ("" for none)
    "run false || echo \"went on after \$?\"; run true @ 0 @ "
    "run $die; echo not here @ 1 @ FAILED: killed by signal SIGSEGV: sh -c"
    "x=\$(run $die 2>&1); echo not here @ 1 @ FAILED: killed by signal SIGSEGV: sh -c"
    "run $die || true; echo not here @ 1 @ FAILED: killed by signal SIGSEGV: sh -c"
    "quiet sh -c 'echo hidden'; quiet sh -c 'echo shown; exit 3' @ 3 @ shown"
    "quiet $die @ 1 @ printed"
    "sleep 5 & pid=\$!; kill -TERM \$pid; sleep 0.2; still_running sleeper \$pid @ 1 @ FAILED: killed by signal SIGTERM: sleeper"
    "sh -c 'exit 4' & pid=\$!; sleep 0.2; still_running quitter \$pid @ 1 @ FAILED: quitter ended before the check was done (exit status 4)"
    "sleep 5 & pid=\$!; still_running sleeper \$pid; kill \$pid @ 0 @ "
)

errors_file=$(mktemp)
trap 'rm -f "$errors_file"' EXIT
failed=0
for c in "${cases[@]}"; do
    script=${c%% @ *} rest=${c#* @ }
    expected=${rest%% @*} line=${rest#* @ }
    [ "$line" != "$rest" ] || line=
    output=$(bash -c "set -euo pipefail; source '$ending'; $script" 2>"$errors_file")
    status=$? errors=$(cat "$errors_file")
    if [ "$status" != "$expected" ] || { [ -n "$line" ] && ! grep -qF -- "$line" <<<"$errors"; } \
        || { [ -z "$line" ] && [ -n "$errors" ]; } || grep -q "not here" <<<"$output"; then
        echo "FAILED: '$script' ended with status $status (expected $expected), error output:"
        echo "$errors"
        failed=$((failed + 1))
    fi
done
echo "${#cases[@]} cases, $failed failed"
[ "$failed" = 0 ]
