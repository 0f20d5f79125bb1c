#!/bin/sh
# Installs FLINTWICK for the current user, without root, into the user's folders that
# install-folders.sh (beside this script) names:
#   FLINTWICK.vst3          -> vst3_user (where Linux VST3 hosts look for the user's plug-ins)
#   FLINTWICK.lv2           -> lv2_user (where LV2 hosts look for them)
#   FLINTWICK.clap          -> clap_user (where CLAP hosts look for them)
#   presets/*.vstpreset     -> vst3_presets_user (the factory presets, where VST3 hosts and
#                              flintwick-render look for the plug-in's presets)
#   flintwick-render        -> bin_user
#   flintwick-render.1.gz   -> man_user
# ./install.sh --uninstall removes what it installed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
[ -f "$here/install-folders.sh" ] || { echo "install.sh: error: this package is incomplete: it has no install-folders.sh" >&2; exit 1; }
. "$here/install-folders.sh"
vst3_dir=$vst3_user
lv2_dir=$lv2_user
clap_dir=$clap_user
preset_dir=$vst3_presets_user
bin_dir=$bin_user
man_dir=$man_user
# What the last install put there, for --uninstall: one path a line; "dir:" a folder it made,
# "preset:SUM " a preset file and its checksum as installed.
manifest=$state_user/installed

say()  { echo "install.sh: $*"; }
fail() { echo "install.sh: error: $*" >&2; exit 1; }

usage() {
    echo "usage: ./install.sh [--uninstall]"
    echo "Installs FLINTWICK.vst3 into $vst3_dir, FLINTWICK.lv2 into $lv2_dir,"
    echo "FLINTWICK.clap into $clap_dir, the factory presets into $preset_dir,"
    echo "flintwick-render into $bin_dir and its manual page into $man_dir;"
    echo "--uninstall removes them again (presets you have changed since are kept)."
}

# ensure_folder DIR: makes DIR (noting the folders it made) and checks it can be written.
ensure_folder() {
    missing=
    d=$1
    while [ ! -d "$d" ]; do missing="$d $missing"; d=$(dirname "$d"); done
    for m in $missing; do
        mkdir "$m" 2>/dev/null || fail "cannot create $m: $(dirname "$m") is not writable (nothing was installed)"
        created="$created$m
"
    done
    [ -w "$1" ] || fail "cannot write to $1 (nothing was installed)"
}

checksum() { cksum < "$1" | cut -d' ' -f1,2 | tr ' ' -; }

# The checksum the last install recorded for a preset file, if any.
installed_sum() {
    [ -f "$manifest" ] || return 0
    grep '^preset:' "$manifest" | while IFS= read -r line; do
        entry=${line#preset:}
        [ "${entry#* }" != "$1" ] || echo "${entry%% *}"
    done
}

uninstall() {
    [ -f "$manifest" ] || fail "nothing to uninstall: $manifest not found"
    # The folders the install made, deepest first, are removed last and only if empty.
    dirs=$( { dirname "$manifest"; grep '^dir:' "$manifest" | cut -c5-; } | sort -ru)
    grep -v '^dir:\|^preset:' "$manifest" | while IFS= read -r path; do
        [ -z "$path" ] || { rm -rf "$path" && say "removed $path"; }
    done
    # A preset file is the user's once it has been saved over.
    grep '^preset:' "$manifest" | while IFS= read -r line; do
        entry=${line#preset:}
        path=${entry#* }
        [ -f "$path" ] || continue
        if [ "$(checksum "$path")" = "${entry%% *}" ]; then rm -f "$path"; else say "kept $path: it has changed since it was installed"; fi
    done
    say "removed the factory presets from $preset_dir"
    rm -f "$manifest"
    printf '%s\n' "$dirs" | while IFS= read -r dir; do
        rmdir "$dir" 2>/dev/null || true
    done
}

case "${1:-}" in
    "") ;;
    --uninstall) uninstall; exit 0 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { usage >&2; exit 2; }

[ -f "$here/FLINTWICK.vst3/Contents/$(uname -m)-linux/FLINTWICK.so" ] \
    || fail "this package is not for $(uname -m), or is incomplete: $here/FLINTWICK.vst3 has no $(uname -m)-linux module"
[ -f "$here/FLINTWICK.lv2/FLINTWICK_dsp.so" ] || fail "this package is incomplete: $here/FLINTWICK.lv2 has no binary"
[ -f "$here/FLINTWICK.clap" ] || fail "this package is incomplete: it has no FLINTWICK.clap"
ls "$here/presets/"*.vstpreset >/dev/null 2>&1 || fail "this package is incomplete: $here/presets has no presets"

# Every folder is checked before anything is copied.
created=
for dir in "$vst3_dir" "$lv2_dir" "$clap_dir" "$preset_dir" "$bin_dir" "$man_dir" "$(dirname "$manifest")"; do
    ensure_folder "$dir"
done

# Each bundle is copied beside the old one and swapped in, so a host never sees half of it.
for bundle in "$vst3_dir/FLINTWICK.vst3" "$lv2_dir/FLINTWICK.lv2" "$clap_dir/FLINTWICK.clap"; do
    new=$(dirname "$bundle")/.$(basename "$bundle").new
    rm -rf "$new"
    cp -R "$here/$(basename "$bundle")" "$new"
    rm -rf "$bundle"
    mv "$new" "$bundle"
done
cp "$here/bin/flintwick-render" "$bin_dir/flintwick-render"
cp "$here/man/flintwick-render.1.gz" "$man_dir/flintwick-render.1.gz"

# A preset of the same name that the user has saved over, or made, is theirs and stays.
presets=
for preset in "$here/presets/"*.vstpreset; do
    dest=$preset_dir/$(basename "$preset")
    if [ -f "$dest" ] && ! cmp -s "$preset" "$dest" && [ "$(installed_sum "$dest")" != "$(checksum "$dest")" ]; then
        say "kept your $dest"
        continue
    fi
    cp "$preset" "$dest"
    presets="${presets}preset:$(checksum "$dest") $dest
"
done

{
    printf '%s\n' "$vst3_dir/FLINTWICK.vst3" "$lv2_dir/FLINTWICK.lv2" "$clap_dir/FLINTWICK.clap" "$bin_dir/flintwick-render" "$man_dir/flintwick-render.1.gz"
    printf '%s' "$presets"
    # Folders made by an earlier install stay listed, so that --uninstall removes them too.
    [ ! -f "$manifest" ] || grep '^dir:' "$manifest" || true
    printf '%s' "$created" | sed -n 's/^./dir:&/p'
} > "$manifest.new"
mv "$manifest.new" "$manifest"

say "installed $vst3_dir/FLINTWICK.vst3, $lv2_dir/FLINTWICK.lv2 and $clap_dir/FLINTWICK.clap"
say "installed the factory presets into $preset_dir"
say "installed $bin_dir/flintwick-render and its manual page"

# The renderer uses the system's own libraries; name any that are missing.
missing_libs=$(ldd "$bin_dir/flintwick-render" 2>/dev/null | awk '/not found/ {print $1}' | tr '\n' ' ')
[ -z "$missing_libs" ] || say "warning: flintwick-render needs libraries this system lacks: $missing_libs(Debian packages: $(cat "$here/DEPENDS"))"

case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) say "note: $bin_dir is not on your PATH; add it to run flintwick-render by name" ;;
esac
