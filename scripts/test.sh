#!/usr/bin/env bash
# Builds and runs every test, one build tree per CMake preset: release (unit, editor, host,
# renderer and validator tests), asan (the state and engine fuzzers and the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, built with clang), asan-gcc (the engine's
# tests under the same sanitizers, built with GCC as the release build is), tsan (the threading test under
# ThreadSanitizer) and arm64 (the whole build for 64-bit ARM, its tests under qemu, its renders
# compared with the release tree's). FLINTWICK_SKIP_SANITIZERS=1 and FLINTWICK_SKIP_ARM64=1
# leave trees out.
presets=(release)
[ "${FLINTWICK_SKIP_SANITIZERS:-0}" = 1 ] || presets+=(asan asan-gcc tsan)
# The arm64 tree compares its renders with the release tree's, so it comes after it; its
# tool chain is installed only for it, beside the release tree's build, which does not need it.
arm64=0
if [ "${FLINTWICK_SKIP_ARM64:-0}" != 1 ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    presets+=(arm64)
    arm64=1
fi

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "$arm64" = 1 ]; then
    arm64_deps_log=$(mktemp)
    timed "deps.sh arm64 (beside the builds)" bash scripts/deps.sh arm64 > "$arm64_deps_log" 2>&1 &
    arm64_deps=$!
fi

build() {
    timed "$1: configure" configure "$1"
    timed "$1: build$2" cmake --build --preset "$1"
}

# The asan-gcc tree compiles a few files only, and leaves a core idle for most of its build: it
# is built beside the next tree's. Its output is printed when that build has ended.
gcc_build=""
wait_gcc_build() {
    [ -n "$gcc_build" ] || return 0
    local status=0
    wait "$gcc_build" || status=$?
    cat "$gcc_build_log"
    rm -f "$gcc_build_log"
    gcc_build=""
    [ "$status" = 0 ] || exit "$status"
}
for preset in "${presets[@]}"; do
    if [ "$preset" = arm64 ]; then
        wait "$arm64_deps" || { cat "$arm64_deps_log"; exit 1; }
        rm -f "$arm64_deps_log"
    fi
    if [ "$preset" = asan-gcc ]; then
        gcc_build_log=$(mktemp)
        build asan-gcc " (beside)" > "$gcc_build_log" 2>&1 &
        gcc_build=$!
        continue
    fi
    build "$preset" ""
    wait_gcc_build
done
wait_gcc_build

# FLINTWICK_BESIDE_CHECKS: a command run beside the checks, which leave a core idle at times (CI
# makes and proves its packages so). It starts once the release tree's checks have ended: those
# include the real-time checks in JACK and Ardour, which a loaded machine disturbs (JACK lost
# cycles twice in one jalv check with the packages made beside it). Its output is printed when
# the checks have ended, and its failure fails the script.
beside=""
start_beside() {
    [ -n "${FLINTWICK_BESIDE_CHECKS:-}" ] && [ -z "$beside" ] || return 0
    beside_log=$(mktemp)
    bash -c "$FLINTWICK_BESIDE_CHECKS" > "$beside_log" 2>&1 &
    beside=$!
}

status=0
for preset in "${presets[@]}"; do
    # -noreset: by default the X server resets whenever its last client leaves, and drops a
    # client that connects meanwhile, which then dies by SIGPIPE on its next write. With
    # checks two at a time starting short-lived X clients (the renderer's runs, the editor
    # tests), an arm64 editor test died so under qemu.
    timed "$preset: checks" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --preset "$preset" || status=1
    start_beside
done

if [ -n "$beside" ]; then
    wait "$beside" || status=1
    cat "$beside_log"
    rm -f "$beside_log"
fi
exit $status
