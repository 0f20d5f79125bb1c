#!/usr/bin/env bash
# What the Windows build costs under Wine beside the Linux build: flintwick-clap-render renders
# its fixed input, SECONDS long (default 60), at every one of its cases at 48 kHz (several
# settings, blocks of one frame to 480, changes and the bypass inside blocks) through the Linux
# CLAP file natively and through the Windows CLAP file under Wine, REPEATS times each (default
# 5), the two interleaved so that both see the same machine. Prints each run's wall time, the
# medians and their ratio (Wine over native); the process's start (Wine's included) is part of
# each run. Runs of the same cases two seconds long, interleaved with the others, give what the
# start and the set-up cost, and the ratio without them. A benchmark, not a check: it passes or
# fails nothing on the figures.
#   benchmarks/windows/wine-cost.sh [SECONDS] [REPEATS]
# from the source tree, with the release and windows trees built.
set -euo pipefail

seconds=${1:-60} repeats=${2:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
native_renderer=$root/build/host/clap/flintwick-clap-render
native_clap=$root/build/bin/FLINTWICK.clap
windows_renderer=$root/build-windows/host/clap/flintwick-clap-render.exe
windows_clap=$root/build-windows/bin/FLINTWICK.clap
wine_run=$root/cmake/wine-run.sh
# A prefix of its own, whose server runs from the first run to the last (as Windows' own services
# run before and after a program): each run then costs Wine's start of a process, never the
# server's, which Wine otherwise starts again whenever it has stopped between two runs.
prefix=$root/build-windows/wine-benchmark
wineserver=${FLINTWICK_WINESERVER:-/usr/lib/wine/wineserver64}

for file in "$native_renderer" "$native_clap" "$windows_renderer" "$windows_clap"; do
    [ -f "$file" ] || { echo "missing $file: build the release and windows trees first"; exit 1; }
done

work=$(mktemp -d)
trap 'WINEPREFIX=$prefix "$wineserver" -k 2> /dev/null; rm -rf "$work"' EXIT

# Wall time of one render, in seconds; its outputs go to a fresh folder each run.
wall() {
    local length=$seconds
    [ "$1" != short ] || { length=2; shift; }
    rm -rf "$work/out" && mkdir "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" "$work/out" --seconds "$length" --rate 48000 > "$work/log" 2>&1 \
        || { echo "FAILED: $*"; cat "$work/log"; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

native() { "$native_renderer" "$native_clap" "$@"; }
windows() { "$wine_run" "$prefix" "$windows_renderer" "$windows_clap" "$@"; }

# One run of each first, not counted: the Wine prefix made, the files in the page cache; then the
# server kept running.
wall native > /dev/null
wall windows > /dev/null
WINEPREFIX=$prefix "$wineserver" -w
WINEPREFIX=$prefix "$wineserver" -p
frames=$(grep -c frames "$work/log")
echo "$frames cases of $seconds s at 48 kHz each, $repeats runs of each build, interleaved"

native_times=() windows_times=() native_short=() windows_short=()
for ((i = 1; i <= repeats; ++i)); do
    n=$(wall native)
    w=$(wall windows)
    ns=$(wall short native)
    ws=$(wall short windows)
    native_times+=("$n") windows_times+=("$w") native_short+=("$ns") windows_short+=("$ws")
    printf "run %d: native %.3f s, Wine %.3f s; 2 s long: native %.3f s, Wine %.3f s\n" "$i" "$n" "$w" "$ns" "$ws"
done

median() { printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
native_median=$(median "${native_times[@]}")
windows_median=$(median "${windows_times[@]}")
native_start=$(median "${native_short[@]}")
windows_start=$(median "${windows_short[@]}")
printf "median: native %.3f s, Wine %.3f s, Wine / native %.3f\n" "$native_median" "$windows_median" \
    "$(echo "$windows_median / $native_median" | bc -l)"
printf "median 2 s long: native %.3f s, Wine %.3f s; without them, Wine / native %.3f\n" "$native_start" "$windows_start" \
    "$(echo "($windows_median - $windows_start) / ($native_median - $native_start)" | bc -l)"
