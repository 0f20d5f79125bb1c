#!/usr/bin/env bash
# Proves the packages in dist/ (scripts/package.sh) on a machine that never built FLINTWICK:
# a clean Debian 12 root, made once with debootstrap --variant=minbase from the mirror apt
# is configured with, kept in the cache and copied fresh for each check. Inside it:
#   - apt-get installs the .deb with every dependency from the archive;
#   - flintwick-render, with no --plugin, renders the demo's drum loop through
#     /usr/lib/vst3/FLINTWICK.vst3, with --plugin lv2 through /usr/lib/lv2/FLINTWICK.lv2 and
#     with --plugin clap through /usr/lib/clap/FLINTWICK.clap, bit for bit as the build tree
#     renders it here;
#   - the package declares Provides: lv2-plugin, and lilv's lv2ls (installed from the archive)
#     lists the plug-in's URI from /usr/lib/lv2, and lv2info its presets;
#   - the factory presets are installed for VST3 hosts, and flintwick-render --preset renders
#     one of them by name bit for bit as the build tree does;
#   - flintwick-render --version and man -w flintwick-render answer;
#   - apt-get purge leaves none of the package's files behind;
#   - an unprivileged user unpacks the tarball, installs it with install.sh, renders the same
#     bits through ~/.vst3, ~/.lv2 and ~/.clap (and with a preset from ~/.vst3/presets), sees install.sh refuse a folder it cannot write, and
#     uninstalls it, leaving the home folder as it was.
# Needs root (debootstrap, chroot, mounts).
#
#   scripts/check-package.sh [--arch amd64|arm64|all]
#
# arm64 on an amd64 machine: the root is made with debootstrap --foreign and finished, and
# everything in it run, under qemu through binfmt_misc (scripts/deps.sh registers it); its
# renders must equal the native build tree's too.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source tests/helpers/ending.sh
say()  { echo "check-package: $*" >&2; }
fail() { echo "check-package: error: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root: it makes a Debian root with debootstrap and works in it with chroot (run it as root or with sudo)"

usage="scripts/check-package.sh [--arch amd64|arm64|all]"
source "$(dirname "${BASH_SOURCE[0]}")/arches.sh"

bash scripts/deps.sh packaging ${arch_deps:-}

cache=${FLINTWICK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/flintwick}

# unmount_beneath DIR: unmounts, deepest first, whatever is still mounted under DIR (a run
# killed while debootstrap worked leaves /proc and /sys mounted in its unfinished root, and
# removing through them would reach the machine's own). Fails if a mount stays.
unmount_beneath() {
    local m
    while read -r m; do
        umount "$m" 2>/dev/null || umount -l "$m" || true
    done < <(findmnt -rn -o TARGET | grep -F "$1/" | sort -r)
    ! findmnt -rn -o TARGET | grep -qF "$1/"
}

# clean_root ARCH: a pristine Debian 12 root for ARCH in the cache, made once.
clean_root() {
    local arch=$1 pristine=$cache/debian-bookworm-minbase-$1
    if [ ! -f "$pristine/.complete" ]; then
        local mirror
        mirror=$(bash scripts/debian-mirror.sh)
        say "making a clean Debian 12 root for $arch in $pristine"
        unmount_beneath "$pristine.tmp" || fail "something is still mounted under $pristine.tmp"
        rm -rf --one-file-system "$pristine.tmp"
        # man-db, so that the manual page can be looked up as a user would.
        if [ "$arch" = "$native_arch" ]; then
            debootstrap --variant=minbase --include=man-db bookworm "$pristine.tmp" "$mirror" > "$cache/debootstrap-$arch.log" 2>&1 \
                || fail "debootstrap failed (see $cache/debootstrap-$arch.log)"
        else
            # The packages are unpacked here, then configured inside under emulation.
            debootstrap --foreign --arch="$arch" --variant=minbase --include=man-db bookworm "$pristine.tmp" "$mirror" \
                > "$cache/debootstrap-$arch.log" 2>&1 \
                && chroot "$pristine.tmp" /debootstrap/debootstrap --second-stage >> "$cache/debootstrap-$arch.log" 2>&1 \
                || fail "debootstrap failed (see $cache/debootstrap-$arch.log)"
        fi
        touch "$pristine.tmp/.complete"
        rm -rf "$pristine"
        mv "$pristine.tmp" "$pristine"
    fi
    echo "$pristine"
}

# FLINTWICK_ROOTS_ONLY=1: only makes the clean roots, for a later run to prove packages in.
if [ "${FLINTWICK_ROOTS_ONLY:-0}" = 1 ]; then
    for a in "${arches[@]}"; do
        clean_root "$a" >/dev/null
    done
    exit 0
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt 2>/dev/null || true)
[ -n "$version" ] || fail "no release tree: run scripts/package.sh first"

work=$(mktemp -d "${TMPDIR:-/tmp}/flintwick-check.XXXXXX")
machine=$work/root

# Removes the root in use: unmounts first, and never removes through a mount that is still
# there. Returns non-zero if one is.
remove_root() {
    local m mounted=0
    for m in sys proc dev; do
        if mountpoint -q "$machine/$m"; then
            umount "$machine/$m" 2>/dev/null || umount -l "$machine/$m" || true
        fi
        ! mountpoint -q "$machine/$m" || mounted=1
    done
    [ "$mounted" = 0 ] || { say "left $work behind: a mount is still in use"; return 1; }
    rm -rf --one-file-system "$machine"
}
trap 'remove_root && rm -rf --one-file-system "$work"' EXIT

# ---------------------------------------------------------------- the reference, here
settings=(--material 0.3 --decay 400 --sensitivity 0.6)
quiet build/bin/flintwick-demo "$work/demo" build/Flintwick_artefacts/Release/VST3/FLINTWICK.vst3
run build/bin/flintwick-render "$work/demo/demo-dry.wav" "$work/reference.wav" "${settings[@]}" \
    --plugin build/Flintwick_artefacts/Release/VST3/FLINTWICK.vst3
preset="Snare Ghosts"
run build/bin/flintwick-render "$work/demo/demo-dry.wav" "$work/reference-preset.wav" --preset "$preset" \
    --plugin build/Flintwick_artefacts/Release/VST3/FLINTWICK.vst3
preset_count=$(ls build/presets/Quend/FLINTWICK/*.vstpreset | wc -l)

# check ARCH: the .deb and the tarball of one architecture, in a fresh copy of its clean root
# (the body is not indented, so that the user's script below stays as it is written).
check() {
local arch=$1 triplet
triplet=$([ "$arch" = arm64 ] && echo aarch64 || echo x86_64)
local deb=dist/flintwick_${version}-1_$arch.deb tarball=dist/FLINTWICK-${version}-linux-$triplet.tar.gz
[ -f "$deb" ] && [ -f "$tarball" ] || fail "$deb or $tarball is missing: run scripts/package.sh first"
local pristine
pristine=$(clean_root "$arch")

remove_root
cp -a "$pristine" "$machine"
mount --bind /dev "$machine/dev"
mount -t proc proc "$machine/proc"
mount -t sysfs sysfs "$machine/sys"
cp /etc/resolv.conf "$machine/etc/resolv.conf"

# in_root COMMAND...: runs a bash script in the clean root, as root. The script stops at its
# first failing command with that command's status, so a program's death by a signal is named.
in_root() {
    run chroot "$machine" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        /bin/bash -euo pipefail -c "$1"
}

check=$machine/tmp/check
mkdir -m 1777 "$check"
cp "$deb" "$check/flintwick.deb"
cp "$tarball" "$check/flintwick.tar.gz"
cp "$work/demo/demo-dry.wav" "$check/in.wav"
chmod 0644 "$check"/*

# ---------------------------------------------------------------- the Debian package
say "installing $deb in a clean Debian 12 root for $arch"
in_root "apt-get update -qq && apt-get install -y -qq /tmp/check/flintwick.deb >/tmp/check/apt.log 2>&1" \
    || { cat "$check/apt.log" >&2; fail "apt-get could not install $deb"; }
in_root "dpkg -L flintwick > /tmp/check/files
         dpkg-query -W -f='\${Provides}' flintwick > /tmp/check/provides
         flintwick-render /tmp/check/in.wav /tmp/check/out-deb.wav ${settings[*]}
         flintwick-render /tmp/check/in.wav /tmp/check/out-deb-lv2.wav ${settings[*]} --plugin lv2
         flintwick-render /tmp/check/in.wav /tmp/check/out-deb-clap.wav ${settings[*]} --plugin clap
         apt-get install -y -qq --no-install-recommends lilv-utils >/tmp/check/apt-lilv.log 2>&1
         lv2ls > /tmp/check/lv2ls
         lv2info urn:quend:flintwick > /tmp/check/lv2info
         apt-get purge -y -qq lilv-utils >>/tmp/check/apt-lilv.log 2>&1
         apt-get autoremove --purge -y -qq >>/tmp/check/apt-lilv.log 2>&1
         flintwick-render --version > /tmp/check/version
         man -w flintwick-render > /tmp/check/man
         flintwick-render --list-presets > /tmp/check/presets
         flintwick-render /tmp/check/in.wav /tmp/check/out-deb-preset.wav --preset '$preset'"

cmp "$check/out-deb.wav" "$work/reference.wav" || fail "the installed package renders other bits than the build tree"
cmp "$check/out-deb-lv2.wav" "$work/reference.wav" || fail "the installed LV2 bundle renders other bits than the build tree's VST3 bundle"
cmp "$check/out-deb-clap.wav" "$work/reference.wav" || fail "the installed CLAP file renders other bits than the build tree's VST3 bundle"
[ "$(cat "$check/provides")" = lv2-plugin ] || fail "the package provides '$(cat "$check/provides")', not lv2-plugin"
grep -qx urn:quend:flintwick "$check/lv2ls" || fail "lv2ls in the clean root does not list the plug-in: $(cat "$check/lv2ls")"
grep -qE "^[[:space:]]+$preset\$" "$check/lv2info" || fail "lv2info in the clean root does not list the preset $preset"
cmp "$check/out-deb-preset.wav" "$work/reference-preset.wav" || fail "the installed package renders the preset $preset other than the build tree"
[ "$(grep -c "  /usr/share/vst3/presets/Quend/FLINTWICK/.*\.vstpreset$" "$check/presets")" = "$preset_count" ] \
    || fail "flintwick-render --list-presets does not list the $preset_count presets in /usr/share/vst3/presets: $(cat "$check/presets")"
[ "$(cat "$check/version")" = "flintwick-render $version" ] || fail "flintwick-render --version says '$(cat "$check/version")'"
[ "$(cat "$check/man")" = /usr/share/man/man1/flintwick-render.1.gz ] || fail "man -w flintwick-render says '$(cat "$check/man")'"
say "the package renders the reference bit for bit in all three formats and with a preset, lv2ls lists it and lv2info its presets; --version and the manual page answer"

in_root "apt-get purge -y -qq flintwick >/tmp/check/purge.log 2>&1"
left=()
while IFS= read -r path; do
    [ "$path" != /. ] || continue
    # Whatever the clean root did not have before must be gone.
    if [ ! -e "$pristine$path" ] && { [ -e "$machine$path" ] || [ -L "$machine$path" ]; }; then left+=("$path"); fi
done < "$check/files"
[ ${#left[@]} = 0 ] || fail "apt-get purge left behind: ${left[*]}"
say "apt-get purge removed all $(wc -l < "$check/files") paths of the package"

# ---------------------------------------------------------------- the tarball, as a user
in_root "useradd --create-home --shell /bin/bash musician"
cat > "$check/as-user.sh" <<USER
set -euo pipefail
cd "\$HOME"
tar -xzf /tmp/check/flintwick.tar.gz
find "\$HOME" | sort > /tmp/check/home-before
./FLINTWICK-$version-linux-$triplet/install.sh > /tmp/check/install.log
~/.local/bin/flintwick-render /tmp/check/in.wav /tmp/check/out-tar.wav ${settings[*]}
~/.local/bin/flintwick-render /tmp/check/in.wav /tmp/check/out-tar-lv2.wav ${settings[*]} --plugin lv2
~/.local/bin/flintwick-render /tmp/check/in.wav /tmp/check/out-tar-clap.wav ${settings[*]} --plugin clap
~/.local/bin/flintwick-render --list-presets > /tmp/check/user-presets
~/.local/bin/flintwick-render /tmp/check/in.wav /tmp/check/out-tar-preset.wav --preset '$preset'
PATH=\$HOME/.local/bin:\$PATH man -w flintwick-render > /tmp/check/user-man

# A folder it cannot write is refused, and nothing is touched.
chmod a-w ~/.local/bin
if ./FLINTWICK-$version-linux-$triplet/install.sh > /tmp/check/refused.log 2>&1; then
    echo "install.sh installed into a folder it cannot write" >&2; exit 1
fi
chmod u+w ~/.local/bin

./FLINTWICK-$version-linux-$triplet/install.sh --uninstall > /tmp/check/uninstall.log
find "\$HOME" | sort > /tmp/check/home-after
USER
chmod 0644 "$check/as-user.sh"
in_root "su - musician -c 'bash /tmp/check/as-user.sh'" || fail "the tarball's check as a user failed"

cmp "$check/out-tar.wav" "$work/reference.wav" || fail "the tarball's renderer renders other bits than the build tree"
cmp "$check/out-tar-lv2.wav" "$work/reference.wav" || fail "the tarball's LV2 bundle renders other bits than the build tree's VST3 bundle"
cmp "$check/out-tar-clap.wav" "$work/reference.wav" || fail "the tarball's CLAP file renders other bits than the build tree's VST3 bundle"
cmp "$check/out-tar-preset.wav" "$work/reference-preset.wav" || fail "the tarball renders the preset $preset other than the build tree"
[ "$(grep -c "  /home/musician/.vst3/presets/Quend/FLINTWICK/.*\.vstpreset$" "$check/user-presets")" = "$preset_count" ] \
    || fail "install.sh did not put the $preset_count presets in ~/.vst3/presets: $(cat "$check/user-presets")"
[ "$(cat "$check/user-man")" = /home/musician/.local/share/man/man1/flintwick-render.1.gz ] \
    || fail "the user's man -w flintwick-render says '$(cat "$check/user-man")'"
grep -q "cannot write to /home/musician/.local/bin" "$check/refused.log" \
    || fail "install.sh did not say why it refused: $(cat "$check/refused.log")"
diff "$check/home-before" "$check/home-after" >&2 || fail "install.sh --uninstall left the home folder changed"
say "the tarball installs for a user, renders the reference bit for bit in all three formats and with a preset, refuses an unwritable folder and uninstalls cleanly"
say "all checks passed for $deb and $tarball"
}

for arch in "${arches[@]}"; do
    check "$arch"
done
