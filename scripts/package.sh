#!/usr/bin/env bash
# Builds the release tree (or reuses it) and writes the release into dist/:
#   flintwick_VERSION-1_ARCH.deb             system-wide, into the system folders of packaging/install-folders.sh:
#                                            the plug-ins, the VST3 presets, flintwick-render, man page, docs
#   FLINTWICK-VERSION-linux-MACHINE.tar.gz   per user, without root: install.sh
#   FLINTWICK-VERSION-windows-x64-setup.exe  64-bit Windows installer: Common Files\VST3, \CLAP and \LV2, the
#                                            VST3 presets in ProgramData\VST3 Presets
#   FLINTWICK-VERSION-windows-x64.zip        the same files, to place by hand
# The version is the CMake project's. lintian checks the package; an error fails the script.
#
#   scripts/package.sh [--arch amd64|arm64|windows|all]
#
# By default for this machine's architecture; arm64 on an amd64 machine comes from the
# cross-built tree (preset arm64), "all" makes both, and the Windows ones too when the Windows
# tree (preset windows) is configured; "windows" makes only the Windows ones.
fail() { echo "package: error: $*" >&2; exit 1; }

# The Windows packages: "only" for --arch windows, 1 when --arch all finds the Windows tree.
windows=0
case "${1:-} ${2:-}" in
    "--arch windows") windows=only; set -- ;;
    "--arch all") [ ! -f "$(dirname "${BASH_SOURCE[0]}")/../build-windows/CMakeCache.txt" ] || windows=1 ;;
esac

usage="scripts/package.sh [--arch amd64|arm64|windows|all]"
source "$(dirname "${BASH_SOURCE[0]}")/arches.sh"

deps_extra="packaging ${arch_deps:-}"
[ "$windows" = 0 ] || deps_extra+=" windows"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# The Linux folders the .deb installs into (vst3_system, doc_system, ...).
source packaging/install-folders.sh

revision=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p dist

# The package's history is written by hand; its newest entry must be this version.
export SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)

# Strips as Debian's packaging helpers do: symbols go, the code stays as built. tools is the
# binutils prefix of the architecture being packaged.
strip_program() { "${tools}strip" --remove-section=.comment --remove-section=.note "$1"; }
strip_module()  { "${tools}strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$1"; }

# stage_bundles VST3_DEST LV2_DEST CLAP_DEST: stripped copies of both bundles and the CLAP
# file, files 0644 and folders 0755.
stage_bundles() {
    cp -R "$bundle" "$1"
    cp -R "$lv2_bundle" "$2"
    cp "$clap_file" "$3"
    for dest in "$1" "$2" "$3"; do
        find "$dest" -type d -exec chmod 0755 {} +
        find "$dest" -type f -exec chmod 0644 {} +
    done
    strip_module "$1/Contents/$machine-linux/FLINTWICK.so"
    strip_module "$2/FLINTWICK_dsp.so"
    strip_module "$2/FLINTWICK_ui.so"
    strip_module "$3"
}

# stage_presets DEST: the VST3 preset files, 0644.
stage_presets() {
    install -d "$1"
    install -m 0644 "$presets"/*.vstpreset "$1/"
}

# package ARCH: the .deb and the tarball for one architecture (the body is not indented, so
# that the control file's text below stays as it is written).
package() {
local arch=$1 preset tree machine tools=""
if [ "$arch" = "$native_arch" ]; then
    preset=release tree=build machine=$(uname -m)
    configure release
    cmake --build --preset plugin
elif [ "$arch" = arm64 ]; then
    preset=arm64 tree=build-arm64 machine=aarch64 tools=aarch64-linux-gnu-
    configure arm64
    cmake --build --preset arm64 --target Flintwick_VST3 flintwick_lv2 flintwick_clap flintwick_vst3_presets flintwick-render
else
    fail "cannot build for $arch on $native_arch"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $tree/CMakeCache.txt"
bundle=$tree/Flintwick_artefacts/Release/VST3/FLINTWICK.vst3
lv2_bundle=$tree/bin/FLINTWICK.lv2
clap_file=$tree/bin/FLINTWICK.clap
renderer=$tree/bin/flintwick-render
module=$bundle/Contents/$machine-linux/FLINTWICK.so
lv2_module=$lv2_bundle/FLINTWICK_dsp.so
presets=$tree/presets/$presets_subfolder
[ -f "$module" ] && [ -f "$lv2_module" ] && [ -f "$lv2_bundle/FLINTWICK_ui.so" ] && [ -f "$clap_file" ] && [ -x "$renderer" ] \
    || fail "the $preset tree has no bundles, CLAP file or renderer"
[ -f "$lv2_bundle/presets.ttl" ] && compgen -G "$presets/*.vstpreset" >/dev/null || fail "the $preset tree has no presets"

changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$changelog_version" = "$version-$revision" ] \
    || fail "packaging/changelog's newest entry is $changelog_version, the project is $version-$revision"

# Each bundle exports its format's entry points and nothing else.
exports=$("${tools}nm" -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "GetPluginFactory ModuleEntry ModuleExit " ] || fail "the VST3 bundle exports more than its entry points: $exports"
exports=$("${tools}nm" -D --defined-only "$lv2_module" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "lv2_descriptor lv2_generate_ttl " ] || fail "the LV2 DSP binary exports more than its entry points: $exports"
exports=$("${tools}nm" -D --defined-only "$lv2_bundle/FLINTWICK_ui.so" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "lv2ui_descriptor " ] || fail "the LV2 editor's binary exports more than its entry point: $exports"
exports=$("${tools}nm" -D --defined-only "$clap_file" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "clap_entry " ] || fail "the CLAP file exports more than its entry point: $exports"

rm -rf "$work/$arch"
mkdir "$work/$arch"
local out=$work/$arch
# ---------------------------------------------------------------- manual page
# help2man reads the synopsis from GNU's "Usage:" and "or:" lines, one per form: the
# renderer's help text is given to it in that shape.
cat > "$out/flintwick-render" <<WRAPPER
#!/bin/sh
[ "\$1" = --help ] || exec "$root/$renderer" "\$@"
"$root/$renderer" --help | sed -E -e ':a;N;\$!ba;s/\n {24}\[/ [/g' \
    | sed -E -e '1s/^usage:/Usage:/' -e 's/^       flintwick-render/  or:  flintwick-render/'
WRAPPER
chmod +x "$out/flintwick-render"
man_page=$out/flintwick-render.1
help2man --no-info --no-discard-stderr --include "$tree/flintwick-render.h2m" \
    --name "render audio files through the FLINTWICK effect (VST3, LV2 or CLAP), offline" \
    --output "$man_page" "$out/flintwick-render" || fail "help2man could not write the manual page"
gzip -9n "$man_page"

# ---------------------------------------------------------------- Debian package
deb_root=$out/deb
install -d "$deb_root/DEBIAN" "$deb_root$vst3_system" "$deb_root$lv2_system" "$deb_root$clap_system" "$deb_root$bin_system" \
    "$deb_root$man_system" "$deb_root$doc_system"
stage_bundles "$deb_root$vst3_system/FLINTWICK.vst3" "$deb_root$lv2_system/FLINTWICK.lv2" "$deb_root$clap_system/FLINTWICK.clap"
stage_presets "$deb_root$vst3_presets_system"
install -m 0755 "$renderer" "$deb_root$bin_system/flintwick-render"
strip_program "$deb_root$bin_system/flintwick-render"
install -m 0644 "$man_page.gz" "$deb_root$man_system/"
gzip -9n -c packaging/changelog > "$deb_root$doc_system/changelog.Debian.gz"

# The copyright file: the packaging's paragraphs, then the AGPL's text from LICENSE.
{
    cat packaging/copyright
    printf '\nLicense: AGPL-3+\n'
    printf ' This program is free software: you can redistribute it and/or modify it\n'
    printf ' under the terms of the GNU Affero General Public License as published by the\n'
    printf ' Free Software Foundation, either version 3 of the License, or (at your\n'
    printf ' option) any later version. Its text is under License: AGPL-3 below.\n'
    printf '\nLicense: AGPL-3\n'
    sed -e 's/^$/./' -e 's/^/ /' LICENSE
} > "$deb_root$doc_system/copyright"
chmod 0644 "$deb_root$doc_system/"*

# Depends, from the libraries the binaries need.
mkdir -p "$out/shlibs/debian"
printf 'Source: flintwick\n\nPackage: flintwick\nArchitecture: any\n' > "$out/shlibs/debian/control"
depends=$(cd "$out/shlibs" && dpkg-architecture -a "$arch" -c dpkg-shlibdeps -O \
    -e"$deb_root$bin_system/flintwick-render" -e"$deb_root$vst3_system/FLINTWICK.vst3/Contents/$machine-linux/FLINTWICK.so" \
    -e"$deb_root$lv2_system/FLINTWICK.lv2/FLINTWICK_dsp.so" -e"$deb_root$lv2_system/FLINTWICK.lv2/FLINTWICK_ui.so" \
    -e"$deb_root$clap_system/FLINTWICK.clap" \
    | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"

cat > "$deb_root/DEBIAN/control" <<CONTROL
Package: flintwick
Version: $version-$revision
Architecture: $arch
Maintainer: Quend <packages@quend.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$deb_root" | cut -f1)
Depends: $depends
Provides: lv2-plugin
Section: sound
Priority: optional
Description: onset-triggered tap effect (VST3, LV2 and CLAP plug-in)
 FLINTWICK listens to the audio passing through it, detects onsets, and on
 each onset adds a short synthetic tap on top of the unchanged input: a
 decaying blend of high-passed noise, a resonant band-passed noise body and a
 sine ping. Three controls: MATERIAL (noise to body to ping), DECAY (10 ms to
 1.5 s) and SENSITIVITY (the onset threshold). Mono or stereo, no latency.
 .
 This package installs the plug-in into $vst3_system, $lv2_system and
 $clap_system, where Linux VST3, LV2 and CLAP hosts look for it, its factory
 presets (inside the LV2 bundle, and in ${vst3_presets_system%/"$presets_subfolder"} for VST3
 hosts), and flintwick-render,
 which renders audio files through the plug-in offline, lists where it taps,
 and helps choose SENSITIVITY.
CONTROL
(cd "$deb_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$deb_root/DEBIAN/md5sums"
chmod 0644 "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"
find "$deb_root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb=dist/flintwick_${version}-${revision}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null
echo "wrote $deb"

# Every tag is printed (informational ones too); only an error fails the release.
lintian_status=0
report=$(lintian --fail-on error --display-info "$deb" 2>&1) || lintian_status=$?
printf '%s\n' "$report" | grep -v 'root privileges' || true
[ "$lintian_status" = 0 ] || fail "lintian reported errors in $deb"

# ---------------------------------------------------------------- tarball
name=FLINTWICK-$version-linux-$machine
tar_root=$out/$name
install -d "$tar_root/bin" "$tar_root/man"
stage_bundles "$tar_root/FLINTWICK.vst3" "$tar_root/FLINTWICK.lv2" "$tar_root/FLINTWICK.clap"
stage_presets "$tar_root/presets"
install -m 0755 "$renderer" "$tar_root/bin/flintwick-render"
strip_program "$tar_root/bin/flintwick-render"
install -m 0644 "$man_page.gz" "$tar_root/man/"
install -m 0644 README.md LICENSE THIRD-PARTY-NOTICES.md "$tar_root/"
# The documents the README links to, with their pictures.
install -d "$tar_root/docs"
install -m 0644 docs/*.md docs/*.png "$tar_root/docs/"
install -m 0755 packaging/install.sh "$tar_root/install.sh"
install -m 0644 packaging/install-folders.sh "$tar_root/install-folders.sh"
printf '%s\n' "$depends" > "$tar_root/DEPENDS"
chmod 0644 "$tar_root/DEPENDS"

tarball=dist/$name.tar.gz
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -C "$out" -cf - "$name" | gzip -9n > "$tarball"
echo "wrote $tarball"
}

# package_windows: the Windows installer and zip from the cross-built tree (preset windows):
# the VST3 bundle, the CLAP file and the LV2 bundle, stripped, the VST3 presets (the native
# tree's: the same files), the licence, the third-party notices and the manual as text with
# Windows line ends; the zip adds a README.txt saying where they go.
# packaging/windows/FLINTWICK.nsi is the installer's script; makensis gets the version, the
# staged files and the bundles' file lists from here.
package_windows() {
local tree=build-windows tools=x86_64-w64-mingw32-
configure windows
cmake --build --preset windows --target flintwick_vst3_windows flintwick_clap flintwick_lv2

local version native clap_file=$tree/bin/FLINTWICK.clap lv2_bundle=$tree/bin/FLINTWICK.lv2 vst3_bundle=$tree/bin/FLINTWICK.vst3
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $tree/CMakeCache.txt"
native=$(sed -n 's/^FLINTWICK_NATIVE_BUILD_DIR:PATH=//p' "$tree/CMakeCache.txt")
local presets=$native/presets/$presets_subfolder
[ -f "$clap_file" ] && [ -f "$lv2_bundle/FLINTWICK_dsp.dll" ] && [ -f "$lv2_bundle/manifest.ttl" ] \
    && [ -f "$vst3_bundle/Contents/x86_64-win/FLINTWICK.vst3" ] || fail "the windows tree has no VST3 bundle, CLAP file or LV2 bundle"
compgen -G "$presets/*.vstpreset" >/dev/null || fail "the native tree ($native) has no VST3 presets"
command -v makensis >/dev/null || fail "makensis (Debian's nsis) is not installed"
local changelog_version
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$changelog_version" = "$version-$revision" ] \
    || fail "packaging/changelog's newest entry is $changelog_version, the project is $version-$revision"

local out=$work/windows name=FLINTWICK-$version-windows-x64
local stage=$out/$name installer=$out/installer
rm -rf "$out"
mkdir -p "$stage" "$installer"
cp -R "$vst3_bundle" "$stage/FLINTWICK.vst3"
cp "$clap_file" "$stage/FLINTWICK.clap"
cp -R "$lv2_bundle" "$stage/FLINTWICK.lv2"
mkdir "$stage/VST3 Presets"
cp "$presets"/*.vstpreset "$stage/VST3 Presets/"
# strip writes SOURCE_DATE_EPOCH as the PE header's time stamp, not the current time.
find "$stage" -type f \( -name '*.dll' -o -name '*.clap' -o -name '*.vst3' \) -exec "${tools}strip" --strip-unneeded {} \;

# Text for Notepad: CRLF line ends.
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
crlf LICENSE "$stage/LICENSE.txt"
crlf THIRD-PARTY-NOTICES.md "$stage/THIRD-PARTY-NOTICES.txt"
crlf docs/manual.md "$stage/Manual.txt"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +

# The installer's staging: the same files, and each bundle's contents as install and
# uninstall commands, so that the uninstaller deletes exactly what was installed.
cp -R "$stage/." "$installer/"
# file_lists STAGED DEST NAME: NAME-install.nsh and NAME-uninstall.nsh for the folder STAGED
# (under the stage) installed as DEST.
file_lists() {
    local staged=$1 dest=$2 name=$3 rel dir last=""
    : > "$installer/$name-install.nsh"
    : > "$installer/$name-uninstall.nsh"
    while IFS= read -r rel; do
        [[ "$rel" =~ ^[A-Za-z0-9._/\ -]+$ ]] || fail "a name in $staged that the installer's script cannot quote: $rel"
        dir=$(dirname "$rel")
        if [ "$dir" != "$last" ]; then
            if [ "$dir" = . ]; then
                printf 'SetOutPath "%s"\n' "$dest" >> "$installer/$name-install.nsh"
            else
                printf 'SetOutPath "%s\\%s"\n' "$dest" "${dir//\//\\}" >> "$installer/$name-install.nsh"
            fi
            last=$dir
        fi
        printf 'File "${STAGE}/%s/%s"\n' "$staged" "$rel" >> "$installer/$name-install.nsh"
        printf 'Delete "%s\\%s"\n' "$dest" "${rel//\//\\}" >> "$installer/$name-uninstall.nsh"
    done < <(cd "$stage/$staged" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    while IFS= read -r rel; do
        printf 'RMDir "%s\\%s"\n' "$dest" "${rel//\//\\}" >> "$installer/$name-uninstall.nsh"
    done < <(cd "$stage/$staged" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r)
}
file_lists FLINTWICK.lv2 '$COMMONFILES64\LV2\FLINTWICK.lv2' lv2
file_lists FLINTWICK.vst3 '$COMMONFILES64\VST3\FLINTWICK.vst3' vst3
file_lists "VST3 Presets" '$APPDATA\VST3 Presets\Quend\FLINTWICK' presets

# The README exists in the zip only: the installer places the files itself.
cat <<README | sed 's/$/\r/' > "$stage/README.txt"
FLINTWICK $version for 64-bit Windows: the VST3, CLAP and LV2 plug-in
=====================================================================

FLINTWICK-$version-windows-x64-setup.exe installs these files for every user and
lists FLINTWICK among the installed programs, from where it uninstalls. To place
them by hand instead, copy:

  the FLINTWICK.vst3 folder into C:\Program Files\Common Files\VST3
  FLINTWICK.clap            into C:\Program Files\Common Files\CLAP
  the FLINTWICK.lv2 folder  into C:\Program Files\Common Files\LV2
  the presets in VST3 Presets into C:\ProgramData\VST3 Presets\Quend\FLINTWICK

(%COMMONPROGRAMFILES%\VST3, \CLAP and \LV2, and %PROGRAMDATA%; writing there needs
an administrator), or, for yourself alone, without one:

  the FLINTWICK.vst3 folder into %LOCALAPPDATA%\Programs\Common\VST3
  FLINTWICK.clap            into %LOCALAPPDATA%\Programs\Common\CLAP
  the FLINTWICK.lv2 folder  into %APPDATA%\LV2
  the presets in VST3 Presets into Documents\VST3 Presets\Quend\FLINTWICK

Make the folder if it does not exist, then rescan plug-ins in your host. To
uninstall, delete the FLINTWICK.vst3 folder, FLINTWICK.clap, the FLINTWICK.lv2
folder and the presets' folder.

Manual.txt is the manual; LICENSE.txt the licence (GNU Affero General Public
License, version 3 or later); THIRD-PARTY-NOTICES.txt names the components
compiled into the plug-in.
README
chmod 0644 "$stage/README.txt"

# Every file's time the changelog's, so that the installer and the zip are the same bytes
# from the same build.
find "$out" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

local setup=dist/$name-setup.exe zip=dist/$name.zip
rm -f "$setup" "$zip"
makensis -V2 -NOCD -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$installer" -DOUTFILE="$root/$setup" \
    packaging/windows/FLINTWICK.nsi || fail "makensis could not write $setup"
echo "wrote $setup"

# zip stores local times: UTC, as the changelog's; -X leaves out the owners and extra times.
(cd "$out" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -9 -q "$root/$zip" -@) || fail "zip could not write $zip"
echo "wrote $zip"
}

if [ "$windows" != only ]; then
    for arch in "${arches[@]}"; do
        package "$arch"
    done
fi
[ "$windows" = 0 ] || package_windows
