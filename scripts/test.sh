#!/usr/bin/env bash
# Builds and runs every test, one build tree per CMake preset: release (unit, editor, host,
# renderer and validator tests), asan (the state and engine fuzzers and the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer) and tsan (the threading test under
# ThreadSanitizer). FLINTWICK_SKIP_SANITIZERS=1 runs the release tree alone.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

presets=(release)
[ "${FLINTWICK_SKIP_SANITIZERS:-0}" = 1 ] || presets+=(asan tsan)

for preset in "${presets[@]}"; do
    configure "$preset"
    cmake --build --preset "$preset"
done

status=0
for preset in "${presets[@]}"; do
    xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset "$preset" || status=1
done
exit $status
