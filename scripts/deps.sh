#!/usr/bin/env bash
# Installs what the build needs on Debian 12 and prepares the JUCE 8, VST3 SDK and Highway
# source trees in a cache outside the clone. Safe to run again: it only does what is missing.
# Arguments add groups: "packaging" the packaging tools, "arm64" what the cross-built arm64
# tree needs (ignored on a machine that is not amd64), "windows" what the cross-built Windows
# tree needs.
#
#   FLINTWICK_CACHE   where fetched sources live (default: ~/.cache/flintwick)
#   FLINTWICK_NO_APT  set to 1 to skip the Debian package check
#
# The build finds them there by itself (cmake/Dependencies.cmake).
set -euo pipefail

# The versions, written once for this script and the build.
. "$(dirname "${BASH_SOURCE[0]}")/../cmake/dependency-versions.txt"
JUCE_VERSION=$JUCE_UPSTREAM_VERSION+ds-$JUCE_DEBIAN_REVISION
JUCE_ORIG=juce_$JUCE_UPSTREAM_VERSION+ds.orig.tar.xz
JUCE_DEBIAN=juce_$JUCE_VERSION.debian.tar.xz

cache=${FLINTWICK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/flintwick}
mkdir -p "$cache"

say()  { echo "deps: $*" >&2; }
fail() { echo "deps: error: $*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else fail "need root to run: $* (install sudo or run as root)"; fi
}

# ---------------------------------------------------------------- Debian packages
packages=(
    build-essential cmake ninja-build ccache pkg-config patch xz-utils dpkg-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
    libjpeg-dev libpng-dev zlib1g-dev libflac-dev libvorbis-dev
    libexpat1-dev libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
    # clang-format keeps the sources in one format (scripts/check-format.sh).
    xvfb xauth clang clang-format libclang-rt-14-dev debian-archive-keyring
    # LV2's own tools check the LV2 bundle: the specifications and their validator, lilv's
    # listing, and jalv (with its GTK front end for the editor) under a JACK server with the
    # dummy driver; xwininfo finds the editor's window; Ardour (its Lua session tool) as a DAW.
    lv2-dev sordi lilv-utils jalv jackd2 x11-utils ardour
    # The LV2 plug-in's framework (built from its source, as Debian ships it), Cairo for its
    # editor, lilv for our own LV2 host; xwd to take the editor's picture in jalv; strace,
    # valgrind and heaptrack to watch the audio thread from outside; gdb for the backtrace of a
    # crash in Ardour's session tool, which tells Ardour's faults from ours.
    dpf-source libcairo2-dev liblilv-dev x11-apps strace valgrind heaptrack gdb
    # A recorded drum kit: the grooves the factory presets' SENSITIVITY is measured on.
    hydrogen-data
    # Qtractor, for its plug-in scanner: a host we did not write that loads CLAP files; the
    # X11 test extension, with which the CLAP editor's check drags a knob as a user does.
    qtractor libxtst-dev
    # Locales whose decimal separator is a comma: the state checks run under them.
    locales
)

groups=" $* "

# "deps.sh packaging": also what scripts/package.sh and scripts/check-package.sh use.
[[ "$groups" != *" packaging "* ]] || packages+=(help2man lintian debootstrap)

# "deps.sh arm64": the arm64 tree (CMake preset arm64): Debian's cross tool chain, the arm64
# libraries it links, installed beside the machine's own through multiarch, and qemu-user to
# run what it builds.
arm64_packages=(
    g++-aarch64-linux-gnu qemu-user-static
    libasound2-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64 libx11-dev:arm64 libxext-dev:arm64
    libxinerama-dev:arm64 libxrandr-dev:arm64 libxcursor-dev:arm64 libxcomposite-dev:arm64 libgl-dev:arm64
    libjpeg-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64 libflac-dev:arm64 libvorbis-dev:arm64
    libexpat1-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64 libsndfile1-dev:arm64
    libcairo2-dev:arm64 liblilv-dev:arm64
)
with_arm64=0
if [[ "$groups" == *" arm64 "* ]] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    with_arm64=1
    packages+=("${arm64_packages[@]}")
fi

# "deps.sh windows": the Windows tree (CMake preset windows): Debian's MinGW-w64 tool chain (its
# POSIX threads variant) and its tools, GoogleTest's source, which that tree builds for Windows,
# Wine to run what it builds, the face the Windows editor carries, the X tools its check takes
# the editor's picture with, and NSIS and zip for its installer and zip (scripts/package.sh).
[[ "$groups" != *" windows "* ]] \
    || packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64 fonts-dejavu-core x11-apps x11-utils nsis zip)

# missing_packages: those of the list not installed, into the array "missing".
missing_packages() {
    missing=()
    local p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
}

if [ "${FLINTWICK_NO_APT:-0}" != 1 ]; then
    missing_packages
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$with_arm64" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
            say "adding arm64 as a foreign architecture, for the cross-built tree's libraries"
            as_root dpkg --add-architecture arm64
        fi
        say "installing Debian packages: ${missing[*]}"
        as_root apt-get update -qq || fail "apt-get update failed; check the apt sources and network"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 \
            || fail "could not install: ${missing[*]}"
    fi
fi

# ---------------------------------------------------------------- arm64 programs
# The kernel runs arm64 programs through qemu once binfmt_misc knows them: the arm64 tree's
# tests start the arm64 renderer as the x86 tests start theirs, and a chroot into an arm64
# Debian root works. The entry is the one Debian's qemu-user-static ships.
if [ "$with_arm64" = 1 ] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    say "registering qemu-aarch64 with binfmt_misc"
    mountpoint -q /proc/sys/fs/binfmt_misc || as_root mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc \
        || fail "cannot mount binfmt_misc, which runs arm64 programs under qemu (or set FLINTWICK_SKIP_ARM64=1)"
    as_root sh -c 'cat /usr/lib/binfmt.d/qemu-aarch64.conf > /proc/sys/fs/binfmt_misc/register' \
        || fail "cannot register qemu-aarch64 with binfmt_misc (or set FLINTWICK_SKIP_ARM64=1)"
fi

# ---------------------------------------------------------------- deb-src access
# A private apt configuration that reads one release's source index (trixie unless given)
# and nothing else, leaving the system's own apt configuration untouched.
apt_private() {
    local dir=$1 suite=${2:-trixie}
    local mirror
    mirror=$(bash "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh") || fail "cannot read the apt sources"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" > "$dir/sources.list"
    APT_OPTS=(-o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o APT::Sandbox::User=root)
    apt-get "${APT_OPTS[@]}" update -qq >&2 || fail "could not read $suite's source index from $mirror"
}

# Unpacks a Debian source package into DEST: the orig tarball, the debian/ tarball into it,
# then Debian's patches in the order of their series file.
unpack_debian_source() {
    local orig=$1 debian=$2 dest=$3
    mkdir "$dest"
    tar -xf "$orig" -C "$dest" --strip-components=1
    tar -xJf "$debian" -C "$dest"
    while read -r p; do
        case "$p" in ''|'#'*) continue ;; esac
        patch -d "$dest" -p1 -s --no-backup-if-mismatch < "$dest/debian/patches/$p" >&2 \
            || fail "Debian patch $p did not apply"
    done < "$dest/debian/patches/series"
}

# ---------------------------------------------------------------- JUCE 8
juce_dir="$cache/juce-$JUCE_UPSTREAM_VERSION"
if [ ! -f "$juce_dir/.complete" ]; then
    say "fetching JUCE $JUCE_VERSION from Debian's source package"
    work=$(mktemp -d "$cache/.juce.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    apt_private "$work/apt"
    (cd "$work" && apt-get "${APT_OPTS[@]}" source --download-only "juce=$JUCE_VERSION" >&2) || true
    [ -f "$work/$JUCE_ORIG" ] && [ -f "$work/$JUCE_DEBIAN" ] \
        || fail "could not download $JUCE_ORIG and $JUCE_DEBIAN (Debian trixie source package juce=$JUCE_VERSION)"
    unpack_debian_source "$work/$JUCE_ORIG" "$work/$JUCE_DEBIAN" "$work/src"
    [ -f "$work/src/CMakeLists.txt" ] && [ -d "$work/src/modules/juce_audio_plugin_client" ] \
        || fail "unpacked JUCE tree is incomplete"
    touch "$work/src/.complete"
    rm -rf "$juce_dir"
    mv "$work/src" "$juce_dir"
    rm -rf "$work"
    trap - EXIT
fi

# Our own fixes to JUCE (scripts/juce-patches), each applied once; the tree records which.
applied="$juce_dir/.flintwick-patches"
touch "$applied"
for p in "$(dirname "${BASH_SOURCE[0]}")"/juce-patches/*.patch; do
    name=$(basename "$p")
    grep -qxF "$name" "$applied" && continue
    say "applying $name to JUCE"
    patch -d "$juce_dir" -p1 -s --forward --no-backup-if-mismatch < "$p" >&2 || fail "JUCE patch $name did not apply"
    echo "$name" >> "$applied"
done

# ---------------------------------------------------------------- VST3 validator
vst3_dir="$cache/vst3sdk"
validator="$vst3_dir/build/bin/Release/validator"
if [ ! -x "$validator" ] || [ ! -f "$vst3_dir/.complete" ]; then
    say "fetching the VST3 SDK from Debian's source tarballs"
    work=$(mktemp -d "$cache/.vst3.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    apt_private "$work/apt"
    # The .dsc and debian tarball are missing on the mirror; the orig tarballs still download.
    (cd "$work" && apt-get "${APT_OPTS[@]}" source --download-only vst3sdk >&2) || true
    root=$(ls "$work"/vst3sdk_*.orig.tar.gz 2>/dev/null | head -n 1 || true)
    [ -n "$root" ] || fail "could not download the vst3sdk orig tarballs (Debian trixie source package vst3sdk)"
    mkdir "$work/src"
    tar -xzf "$root" -C "$work/src" --strip-components=1
    for comp in base cmake pluginterfaces public-sdk; do
        tarball=$(ls "$work"/vst3sdk_*.orig-"$comp".tar.gz 2>/dev/null | head -n 1 || true)
        [ -n "$tarball" ] || fail "vst3sdk component tarball '$comp' is missing"
        dest=$comp; [ "$comp" = public-sdk ] && dest=public.sdk
        rm -rf "${work:?}/src/$dest"; mkdir -p "$work/src/$dest"
        tar -xzf "$tarball" -C "$work/src/$dest" --strip-components=1
    done
    cmake -S "$work/src" -B "$work/src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
        -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF \
        -DSMTG_CREATE_PLUGIN_LINK=OFF >&2 || fail "configuring the VST3 SDK failed"
    cmake --build "$work/src/build" --target validator >&2 || fail "building the VST3 validator failed"
    [ -x "$work/src/build/bin/Release/validator" ] || fail "the validator was not built"
    touch "$work/src/.complete"
    rm -rf "$vst3_dir"
    mv "$work/src" "$vst3_dir"
    rm -rf "$work"
    trap - EXIT
fi

# ---------------------------------------------------------------- VST3 tools for Windows
# "deps.sh windows": the validator and the moduleinfotool built for Windows from the same SDK
# (scripts/vst3sdk-windows) with the Windows tree's tool chain, into build-windows beside the
# Linux validator; the Windows tree's checks run them under Wine. A new compiler, tool chain
# file or wrapper project makes them again.
if [[ "$groups" == *" windows "* ]]; then
    here=$(dirname "${BASH_SOURCE[0]}")
    toolchain=$here/../cmake/x86_64-w64-mingw32.cmake
    vst3_windows_dir="$vst3_dir/build-windows"
    vst3_windows_key="$(x86_64-w64-mingw32-g++-posix --version | head -n 1) $(cat "$toolchain" "$here/vst3sdk-windows/CMakeLists.txt" | sha256sum | cut -c1-16)"
    if [ ! -f "$vst3_windows_dir/.complete" ] || [ "$(cat "$vst3_windows_dir/.complete")" != "$vst3_windows_key" ]; then
        say "building the VST3 validator and moduleinfotool for Windows"
        work=$(mktemp -d "$cache/.vst3-windows.XXXXXX")
        trap 'rm -rf "$work"' EXIT
        cmake -S "$here/vst3sdk-windows" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$(cd "$(dirname "$toolchain")" && pwd)/$(basename "$toolchain")" \
            -DVST3_SDK_DIR="$vst3_dir" -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
            -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF \
            -DSMTG_CREATE_PLUGIN_LINK=OFF >&2 || fail "configuring the VST3 SDK for Windows failed"
        cmake --build "$work/build" --target validator moduleinfotool >&2 \
            || fail "building the VST3 validator and moduleinfotool for Windows failed"
        mkdir "$work/out"
        for tool in validator moduleinfotool; do
            [ -f "$work/build/bin/$tool.exe" ] || fail "$tool.exe was not built"
            cp "$work/build/bin/$tool.exe" "$work/out/"
        done
        echo "$vst3_windows_key" > "$work/out/.complete"
        rm -rf "$vst3_windows_dir"
        mv "$work/out" "$vst3_windows_dir"
        rm -rf "$work"
        trap - EXIT
    fi
fi

# ---------------------------------------------------------------- DPF
# Debian's dpf-source, copied into the cache with our fixes (scripts/dpf-patches) applied
# once; a new dpf-source version or a changed patch makes a new copy.
if [ -d /usr/share/dpf/distrho ]; then
    dpf_patches=("$(dirname "${BASH_SOURCE[0]}")"/dpf-patches/*.patch)
    dpf_version="$(dpkg-query -W -f '${Version}' dpf-source 2>/dev/null || echo unknown) $(cat "${dpf_patches[@]}" | sha256sum | cut -c1-16)"
    dpf_dir="$cache/dpf"
    if [ ! -f "$dpf_dir/.complete" ] || [ "$(cat "$dpf_dir/.complete")" != "$dpf_version" ]; then
        say "copying DPF $dpf_version into the cache"
        rm -rf "$dpf_dir"
        cp -a /usr/share/dpf "$dpf_dir"
        for p in "${dpf_patches[@]}"; do
            say "applying $(basename "$p") to DPF"
            patch -d "$dpf_dir" -p1 -s --forward --no-backup-if-mismatch < "$p" >&2 || fail "DPF patch $(basename "$p") did not apply"
        done
        echo "$dpf_version" > "$dpf_dir/.complete"
    fi
fi

# ---------------------------------------------------------------- Highway
# Debian packages Highway only as a shared library; the build compiles this source tree
# into the plug-in as a static library instead, so the bundle needs no extra library.
hwy_dir="$cache/highway-$HWY_VERSION"
if [ ! -f "$hwy_dir/.complete" ]; then
    say "fetching Highway $HWY_VERSION from Debian's source package"
    work=$(mktemp -d "$cache/.hwy.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    apt_private "$work/apt" bookworm
    (cd "$work" && apt-get "${APT_OPTS[@]}" source --download-only highway >&2) || true
    orig=$work/highway_$HWY_VERSION.orig.tar.gz
    debian=$(ls "$work"/highway_"$HWY_VERSION"-*.debian.tar.xz 2>/dev/null | head -n 1 || true)
    [ -f "$orig" ] && [ -n "$debian" ] \
        || fail "could not download Highway $HWY_VERSION (Debian bookworm source package highway)"
    unpack_debian_source "$orig" "$debian" "$work/src"
    [ -f "$work/src/hwy/highway.h" ] || fail "unpacked Highway tree is incomplete"
    touch "$work/src/.complete"
    rm -rf "$hwy_dir"
    mv "$work/src" "$hwy_dir"
    rm -rf "$work"
    trap - EXIT
fi

# ---------------------------------------------------------------- locales
# The state checks save and load under locales that write a decimal comma (German, French)
# as well as under C: generated once into the machine's locale archive.
if [ "${FLINTWICK_NO_APT:-0}" != 1 ] && command -v localedef > /dev/null; then
    for loc in de_DE fr_FR; do
        locale -a 2> /dev/null | grep -qix "$loc.utf-\?8" && continue
        say "generating the locale $loc.UTF-8"
        as_root localedef -i "$loc" -c -f UTF-8 "$loc.UTF-8" || fail "could not generate the locale $loc.UTF-8"
    done
fi
