#!/usr/bin/env bash
# Builds and runs every test, one build tree per CMake preset: release (unit, editor, host,
# renderer and validator tests), asan (the state and engine fuzzers and the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, built with clang), asan-gcc (the engine's
# tests under the same sanitizers, built with GCC as the release build is), tsan (the threading
# checks under ThreadSanitizer: the engine and each format's glue, instances on many threads), arm64 (the whole build for 64-bit ARM, its tests under qemu, its renders
# compared with the release tree's) and windows (the engine and the CLAP and LV2 plug-in for
# 64-bit Windows, built with MinGW-w64, its tests under Wine, its CLAP file's renders and states
# compared with the release tree's). FLINTWICK_SKIP_SANITIZERS=1, FLINTWICK_SKIP_ARM64=1 and
# FLINTWICK_SKIP_WINDOWS=1 leave trees out.
presets=(release)
[ "${FLINTWICK_SKIP_SANITIZERS:-0}" = 1 ] || presets+=(asan asan-gcc tsan)
# The arm64 tree compares its renders with the release tree's, so it comes after it; its
# tool chain is installed only for it, beside the release tree's build, which does not need it.
arm64=0
if [ "${FLINTWICK_SKIP_ARM64:-0}" != 1 ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    presets+=(arm64)
    arm64=1
fi
# The Windows tree compares its CLAP file with the release tree's, so it comes after it too; its
# tool chain and Wine are installed beside the builds before it.
windows=0
if [ "${FLINTWICK_SKIP_WINDOWS:-0}" != 1 ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    presets+=(windows)
    windows=1
fi

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Work run beside the builds or the checks: start_beside NAME COMMAND... starts it with its
# output kept aside; end_beside NAME waits for it (if it was started), prints that output
# (with --if-failed only when it failed) and returns its status.
declare -A beside_pid beside_log
start_beside() {
    local name=$1
    shift
    beside_log[$name]=$(mktemp)
    "$@" > "${beside_log[$name]}" 2>&1 &
    beside_pid[$name]=$!
}
end_beside() {
    local name=$1 status=0
    [ -n "${beside_pid[$name]:-}" ] || return 0
    wait "${beside_pid[$name]}" || status=$?
    [ "$status" = 0 ] && [ "${2:-}" = --if-failed ] || cat "${beside_log[$name]}"
    rm -f "${beside_log[$name]}"
    unset "beside_pid[$name]"
    return "$status"
}

[ "$arm64" = 0 ] || start_beside arm64-deps timed "deps.sh arm64 (beside the builds)" bash scripts/deps.sh arm64
[ "$windows" = 0 ] || start_beside windows-deps timed "deps.sh windows (beside the builds)" bash scripts/deps.sh windows

build() {
    timed "$1: configure" configure "$1"
    timed "$1: build${2:-}" cmake --build --preset "$1"
}

# The asan-gcc tree compiles a few files only, and leaves a core idle for most of its build: it
# is built beside the next tree's, and its output printed when that build has ended.
for preset in "${presets[@]}"; do
    [ "$preset" != arm64 ] || end_beside arm64-deps --if-failed || exit 1
    [ "$preset" != windows ] || end_beside windows-deps --if-failed || exit 1
    if [ "$preset" = asan-gcc ]; then
        start_beside asan-gcc build asan-gcc " (beside)"
        continue
    fi
    build "$preset"
    end_beside asan-gcc
done
end_beside asan-gcc

# FLINTWICK_BESIDE_CHECKS: a command run beside the checks, which leave a core idle at times (CI
# makes and proves its packages so). It starts once the release tree's checks have ended: those
# include the real-time checks in JACK and Ardour, which a loaded machine disturbs (JACK lost
# cycles twice in one jalv check with the packages made beside it). Its output is printed when
# the checks have ended, and its failure fails the script.
status=0
for preset in "${presets[@]}"; do
    # -noreset: by default the X server resets whenever its last client leaves, and drops a
    # client that connects meanwhile, which then dies by SIGPIPE on its next write. With
    # checks two at a time starting short-lived X clients (the renderer's runs, the editor
    # tests), an arm64 editor test died so under qemu.
    timed "$preset: checks" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --preset "$preset" || status=1
    if [ -n "${FLINTWICK_BESIDE_CHECKS:-}" ] && [ "$preset" = "${presets[0]}" ]; then
        start_beside checks bash -c "$FLINTWICK_BESIDE_CHECKS"
    fi
done

end_beside checks || status=1
exit $status
