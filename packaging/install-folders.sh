# Where FLINTWICK goes on Linux, and where hosts and flintwick-render look for it: each folder
# written here once. scripts/package.sh and the tarball's install.sh source it; CMake reads it
# (cmake/InstallFolders.cmake) for its install folders, the renderer's search paths and help
# text, and the manual page. "~" is the user's home folder, $NAME an earlier line's value.
# Lines are NAME=VALUE: in each format the user's folder first, then the system's in the
# order they are searched.
presets_subfolder=Quend/FLINTWICK
vst3_user=~/.vst3
vst3_local=/usr/local/lib/vst3
vst3_system=/usr/lib/vst3
lv2_user=~/.lv2
lv2_local=/usr/local/lib/lv2
lv2_system=/usr/lib/lv2
clap_user=~/.clap
clap_system=/usr/lib/clap
vst3_presets_user=~/.vst3/presets/$presets_subfolder
vst3_presets_local=/usr/local/share/vst3/presets/$presets_subfolder
vst3_presets_system=/usr/share/vst3/presets/$presets_subfolder
bin_user=~/.local/bin
man_user=~/.local/share/man/man1
state_user=~/.local/share/flintwick
bin_system=/usr/bin
man_system=/usr/share/man/man1
doc_system=/usr/share/doc/flintwick
