#!/usr/bin/env bash
# Runs the state fuzzer for a bounded time from the seed corpus, with the XML dictionary.
# Usage: run_fuzzer.sh FUZZER CORPUS SECONDS [WORK_DIR [libFuzzer options...]]
# New inputs and any crash go into WORK_DIR (a temporary folder when none is given).
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -ge 4 ]; then
    work=$4; shift 4
    mkdir -p "$work"
else
    work=$(mktemp -d); shift 3
    trap 'rm -rf "$work"' EXIT
fi

mkdir -p "$work/found" "$work/findings"
cd "$work"
# JUCE prints a line for each of its debug assertions about malformed text; only the
# fuzzer's own verdict matters here.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
    -dict="$here/state.dict" -artifact_prefix="$work/findings/" -print_final_stats=1 "$@" \
    found "$corpus" 2>&1 | grep -v '^JUCE Assertion failure'
