#!/usr/bin/env bash
# Builds the FLINTWICK.vst3 and FLINTWICK.lv2 bundles, FLINTWICK.clap and the renderer,
# installs the plug-ins into ~/.vst3, ~/.lv2 and ~/.clap and the renderer into ~/.local/bin,
# then renders the bundled demo into out/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure release -DCMAKE_INSTALL_PREFIX="${FLINTWICK_PREFIX:-$HOME/.local}"
cmake --build --preset plugin
cmake --install build

vst3_dir=$(sed -n 's/^FLINTWICK_VST3_INSTALL_DIR:PATH=//p' build/CMakeCache.txt)
lv2_dir=$(sed -n 's/^FLINTWICK_LV2_INSTALL_DIR:PATH=//p' build/CMakeCache.txt)
clap_dir=$(sed -n 's/^FLINTWICK_CLAP_INSTALL_DIR:PATH=//p' build/CMakeCache.txt)
echo "Installed $vst3_dir/FLINTWICK.vst3, $lv2_dir/FLINTWICK.lv2, $clap_dir/FLINTWICK.clap and ${FLINTWICK_PREFIX:-$HOME/.local}/bin/flintwick-render"

# The demo: a generated drum loop, dry and through the installed plug-in at three settings.
build/bin/flintwick-demo "$root/out" "$vst3_dir/FLINTWICK.vst3"
