#!/usr/bin/env bash
# Configures, builds and checks every tree, one after another, one tree per CMake preset:
# release (unit, editor, host, renderer and validator tests), asan (the state and engine fuzzers
# and the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang),
# asan-gcc (the engine's tests under the same sanitizers, built with GCC as the release build
# is), tsan (the threading checks under ThreadSanitizer: the engine and each format's glue,
# instances on many threads), arm64 (the whole build for 64-bit ARM, its tests under qemu, its
# renders compared with the release tree's) and windows (the engine and the CLAP and LV2
# plug-in for 64-bit Windows, built with MinGW-w64, its tests under Wine, its CLAP file's
# renders and states compared with the release tree's). FLINTWICK_SKIP_SANITIZERS=1,
# FLINTWICK_SKIP_ARM64=1 and FLINTWICK_SKIP_WINDOWS=1 leave trees out. A tree's failing checks
# fail the script once the other trees have been checked too.
presets=(release)
[ "${FLINTWICK_SKIP_SANITIZERS:-0}" = 1 ] || presets+=(asan asan-gcc tsan)
# The arm64 and Windows trees compare their renders with the release tree's, so they come
# after it; their tool chains (and Wine) are installed with the rest before the first tree.
deps_extra=
if [ "$(dpkg --print-architecture)" = amd64 ]; then
    if [ "${FLINTWICK_SKIP_ARM64:-0}" != 1 ]; then
        presets+=(arm64)
        deps_extra+=" arm64"
    fi
    if [ "${FLINTWICK_SKIP_WINDOWS:-0}" != 1 ]; then
        presets+=(windows)
        deps_extra+=" windows"
    fi
fi
deps_extra=${deps_extra# }

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

status=0
for preset in "${presets[@]}"; do
    timed "$preset: configure" configure "$preset"
    timed "$preset: build" cmake --build --preset "$preset"
    # -noreset: otherwise the X server resets whenever its last client leaves and drops a
    # client that connects meanwhile, which then dies by SIGPIPE on its next write; the checks
    # start short-lived X clients (the renderer's runs, the editor tests) two at a time.
    timed "$preset: checks" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --preset "$preset" || status=1
done
exit $status
