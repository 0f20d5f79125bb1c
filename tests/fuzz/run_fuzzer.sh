#!/usr/bin/env bash
# Runs a fuzzer for a bounded time from a seed corpus.
# Usage: run_fuzzer.sh FUZZER CORPUS SECONDS [libFuzzer options...]
# New inputs and any crash go into $FUZZ_WORK_DIR (a temporary folder when it is not set).
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"
fuzzer=$1 corpus=$2 seconds=$3
shift 3

if [ -n "${FUZZ_WORK_DIR:-}" ]; then
    work=$FUZZ_WORK_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

mkdir -p "$work/found" "$work/findings"
cd "$work"
# JUCE and DPF print a line for each of their debug assertions about malformed input; only the
# fuzzer's own verdict matters here.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 "$@" \
    found "$corpus" 2>&1 | grep -vi 'assertion failure' || status=${PIPESTATUS[0]}
signal_death "$status" "$fuzzer"
exit "$status"
