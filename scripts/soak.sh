#!/usr/bin/env bash
# Runs one tree's checks again and again, each run on its first try, with one core kept busy by
# another program, as a check that fails once in a while is found: every run's log is kept,
# core dumps are on (a program that dies under qemu leaves the emulated program's core,
# qemu_PROGRAM_*.core, in its working folder) and the loop stops at the first failing run.
#
#   scripts/soak.sh PRESET RUNS [LOG_FOLDER]
#
# The tree must be built (scripts/test.sh, or cmake --build --preset PRESET). With
# FLINTWICK_SOAK_BUSY=0 it starts no busy program of its own, for a soak beside another.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:?usage: scripts/soak.sh PRESET RUNS [LOG_FOLDER]} runs=${2:?usage: scripts/soak.sh PRESET RUNS [LOG_FOLDER]}
logs=${3:-$(mktemp -d "${TMPDIR:-/tmp}/flintwick-soak-$preset.XXXXXX")}
mkdir -p "$logs"

# The other program: a busy loop on one core for as long as the runs last.
if [ "${FLINTWICK_SOAK_BUSY:-1}" != 0 ]; then
    sh -c 'while :; do :; done' &
    busy=$!
    trap 'kill "$busy" 2>/dev/null || true' EXIT
fi

ulimit -c unlimited
for run in $(seq "$runs"); do
    start=$SECONDS
    status=0
    touch "$logs/started-$run"
    xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --preset "$preset" > "$logs/run-$run.log" 2>&1 || status=$?
    echo "run $run of $runs: $(grep -E 'tests passed|tests failed' "$logs/run-$run.log" | tail -n 1) in $((SECONDS - start)) s"
    if [ "$status" != 0 ]; then
        grep -E '^\s+[0-9]+ - ' "$logs/run-$run.log" || true
        find . "${TMPDIR:-/tmp}" -path ./.git -prune -o \( -name 'qemu_*.core' -o -name core -o -name 'core.[0-9]*' \) \
            -newer "$logs/started-$run" -print 2>/dev/null || true
        echo "stopped at the first failing run; its log: $logs/run-$run.log"
        exit 1
    fi
done
echo "$runs runs of the $preset tree's checks, every check passing on its first try; logs in $logs"
