#!/usr/bin/env bash
# Regenerates the pictures in docs/ from the release tree (run scripts/build.sh first).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake --build --preset release --target flintwick-editor-snapshot flintwick-demo flintwick-render
xvfb-run -a build/bin/flintwick-editor-snapshot docs/editor.png
build/bin/flintwick-demo build/demo build/Flintwick_artefacts/Release/VST3/FLINTWICK.vst3 >/dev/null
cp build/demo/demo-waveforms.png docs/waveforms.png
build/bin/flintwick-render build/demo/demo-dry.wav --analyse --plot docs/detector.png >/dev/null
