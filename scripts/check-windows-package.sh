#!/usr/bin/env bash
# Proves the Windows installer in dist/ (scripts/package.sh --arch windows) under Wine, in a
# fresh 64-bit prefix made for the check alone:
#   - the installer, silent (/S), puts the VST3 bundle into Common Files\VST3, its factory
#     presets into ProgramData\VST3 Presets\Quend\FLINTWICK, FLINTWICK.clap into Common
#     Files\CLAP, the LV2 bundle into Common Files\LV2, the licence, the manual and the
#     uninstaller into Program Files\Quend\FLINTWICK, and registers the uninstaller with the
#     uninstall entry's values (the 64-bit registry view);
#   - the Windows flintwick-clap-render renders its cases through the INSTALLED FLINTWICK.clap
#     with the bits and states it renders through the build's file, and the Windows
#     flintwick-vst3-host its cases through the INSTALLED FLINTWICK.vst3, with each installed
#     factory preset, as through the build's bundle and the build's presets;
#   - the uninstaller, started silently as the entry's QuietUninstallString says, waited for
#     (it runs from a copy of itself in the temporary folder, and the first process returns at
#     once), leaves no file or folder that the install added once Windows restarted (the
#     copy is deleted then), and no uninstall entry;
#   - installed and uninstalled again beside another vendor's plug-ins and presets in Common
#     Files\VST3, \CLAP and \LV2 and in ProgramData\VST3 Presets, it leaves theirs and the
#     shared folders as they were;
#   - the zip holds the same plug-in files as the installer installs.
# A Wine process killed by a signal, or ended by an unhandled exception, fails the check.
#
#   scripts/check-windows-package.sh
#
#   FLINTWICK_WINE  the 64-bit Wine loader (default /usr/lib/wine/wine64)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source tests/helpers/ending.sh
say()  { echo "check-windows-package: $*" >&2; }
fail() { echo "check-windows-package: error: $*" >&2; exit 1; }

wine=${FLINTWICK_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
wine_run=$root/cmake/wine-run.sh
tree=build-windows
renderer=$tree/host/clap/flintwick-clap-render.exe
windows_vst3_host=$tree/host/vst3/flintwick-vst3-host.exe
[ -x "$wine" ] && [ -x "$wineserver" ] || fail "Wine is not installed ($wine, $wineserver)"
[ -f "$renderer" ] && [ -f "$windows_vst3_host" ] && [ -f "$tree/bin/FLINTWICK.clap" ] && [ -d "$tree/bin/FLINTWICK.vst3" ] \
    || fail "the windows tree is not built (cmake --build --preset windows)"
# The native tree's programs that make the VST3 cases' inputs (demo, hostile_input), and its presets.
native=$(sed -n 's/^FLINTWICK_NATIVE_BUILD_DIR:PATH=//p' "$tree/CMakeCache.txt")
[ -f "$native/vst3host/linux-vst3.env" ] || fail "the native tree ($native) is not built"
source "$native/vst3host/linux-vst3.env"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
setup=dist/FLINTWICK-$version-windows-x64-setup.exe
zip=dist/FLINTWICK-$version-windows-x64.zip
[ -f "$setup" ] && [ -f "$zip" ] || fail "no $setup or $zip (scripts/package.sh --arch windows)"

work=$(mktemp -d)
prefix=$work/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
check() {
    local rule=$1
    shift
    if ! "$@"; then
        echo "FAILED: $rule" >&2
        failed=$((failed + 1))
    fi
}

# The prefix's files and folders, each with its kind, relative to drive_c.
snapshot() { (cd "$prefix/drive_c" && find . -printf '%y %P\n' | LC_ALL=C sort); }

# uninstall_entry VALUE: the uninstall entry's VALUE in the 64-bit view, or nothing.
uninstall_entry() {
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\FLINTWICK' /v "$1" 2>/dev/null \
        | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# wine_died LOG STATUS COMMAND...: fails the check when Wine was killed by a signal or
# reported an unhandled exception in LOG.
wine_died() {
    local log=$1 status=$2
    shift 2
    signal_death "$status" wine "$@"
    local death
    if death=$(grep -m 1 '^wine: Unhandled' "$log"); then
        fail "ended by an unhandled exception (${death#wine: }): $*"
    fi
}

# The installer started through the Wine wrapper the windows tree runs its checks with, so that
# its deaths are read as theirs are.
install_silently() {
    local status=0
    run bash "$wine_run" "$prefix" "$root/$setup" /S || status=$?
    "$wineserver" -w
    [ "$status" = 0 ] || fail "the installer exited with status $status"
}

# The uninstaller as the entry starts it: the process started returns while its copy in the
# temporary folder works; wineserver -w waits for every process of the prefix to end. Then
# Windows restarted, as the copy asks to be deleted then.
uninstall_silently() {
    local log=$work/uninstall.log status=0
    "$wine" "$docs/uninstall.exe" /S 2> "$log" || status=$?
    "$wineserver" -w
    cat "$log" >&2
    wine_died "$log" "$status" uninstall.exe /S
    [ "$status" = 0 ] || fail "the uninstaller exited with status $status"
    # The copy marks itself to be deleted when Windows restarts: Wine's restart deletes it.
    status=0
    "$wine" wineboot --restart 2> "$log" || status=$?
    "$wineserver" -w
    wine_died "$log" "$status" wineboot --restart
    [ "$status" = 0 ] || fail "Wine's restart exited with status $status"
}

# same_as_before WHEN: the prefix's files and folders are those of the snapshot "before", but
# for the empty folders the uninstaller's copy ran from (~nsuN.tmp in the temporary folder,
# which NSIS leaves for Windows to clear).
same_as_before() {
    local when=$1 after left gone
    after=$(snapshot)
    left=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep -v '^d users/[^/]*/Temp/~nsu[0-9A-Za-z]*\.tmp$' || true)
    gone=$(comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep -v '^d users/[^/]*/Temp/~nsu[0-9A-Za-z]*\.tmp$' || true)
    nothing_left() { [ -z "$left" ] || { printf '  left: %s\n' "$left" >&2; return 1; }; }
    nothing_gone() { [ -z "$gone" ] || { printf '  gone: %s\n' "$gone" >&2; return 1; }; }
    check "$when: the uninstaller leaves no file or folder the install added" nothing_left
    check "$when: install and uninstall remove nothing that was there before" nothing_gone
    entry_gone() { [ -z "$(uninstall_entry DisplayName)" ]; }
    check "$when: the uninstaller removes the uninstall entry" entry_gone
}

c=$prefix/drive_c
common="$c/Program Files/Common Files"
docs="$c/Program Files/Quend/FLINTWICK"
presets_installed="$c/ProgramData/VST3 Presets/Quend/FLINTWICK"

say "installing $setup silently into a fresh prefix"
# The prefix made, and its crash dialog turned off, by the same wrapper.
run bash "$wine_run" "$prefix" cmd /c exit 0 || fail "Wine could not make the prefix"
"$wineserver" -w
before=$(snapshot)
install_silently

unzipped=$work/zip
mkdir "$unzipped"
unzip -q "$zip" -d "$unzipped"
zipped=$unzipped/FLINTWICK-$version-windows-x64

same_file() { cmp -s "$1" "$2" || { echo "  $2 differs from $1" >&2; return 1; }; }
check "the CLAP file is installed in Common Files\\CLAP, as the zip holds it" \
    same_file "$zipped/FLINTWICK.clap" "$common/CLAP/FLINTWICK.clap"
vst3_same() { diff -r "$zipped/FLINTWICK.vst3" "$common/VST3/FLINTWICK.vst3" >&2; }
check "the VST3 bundle is installed in Common Files\\VST3, file for file as the zip holds it" vst3_same
check "the VST3 bundle holds its module where VST3 hosts on Windows load it" \
    test -f "$common/VST3/FLINTWICK.vst3/Contents/x86_64-win/FLINTWICK.vst3"
presets_same() { diff -r "$zipped/VST3 Presets" "$presets_installed" >&2 && diff -r "$presets_dir" "$presets_installed" >&2; }
check "the factory presets are installed in ProgramData\\VST3 Presets\\Quend\\FLINTWICK, the build's files" presets_same
lv2_same() {
    diff -r "$zipped/FLINTWICK.lv2" "$common/LV2/FLINTWICK.lv2" >&2
}
check "the LV2 bundle is installed in Common Files\\LV2, file for file as the zip holds it" lv2_same
for doc in LICENSE.txt Manual.txt THIRD-PARTY-NOTICES.txt; do
    check "$doc is installed beside the uninstaller, as the zip holds it" same_file "$zipped/$doc" "$docs/$doc"
done
check "the uninstaller is written into Program Files\\Quend\\FLINTWICK" test -f "$docs/uninstall.exe"
crlf_only() { ! grep -qv $'\r$' "$1"; }
for doc in LICENSE.txt Manual.txt THIRD-PARTY-NOTICES.txt README.txt; do
    check "$doc has Windows line ends on every line" crlf_only "$zipped/$doc"
done
# text_of TXT SOURCE: the text file is the source's text, line for line.
text_of() { tr -d '\r' < "$1" | cmp -s - "$2" || { echo "  $1 is not $2's text" >&2; return 1; }; }
check "Manual.txt is docs/manual.md's text" text_of "$zipped/Manual.txt" docs/manual.md
check "LICENSE.txt is LICENSE's text" text_of "$zipped/LICENSE.txt" LICENSE
check "THIRD-PARTY-NOTICES.txt is THIRD-PARTY-NOTICES.md's text" text_of "$zipped/THIRD-PARTY-NOTICES.txt" THIRD-PARTY-NOTICES.md

# The entry, as the Apps settings and the Control Panel read it.
entry_is() {
    local got
    got=$(uninstall_entry "$1")
    [ "$got" = "$2" ] || { echo "  $1 is '$got', expected '$2'" >&2; return 1; }
}
uninstaller='C:\Program Files\Quend\FLINTWICK\uninstall.exe'
check "the uninstall entry names the plug-in" entry_is DisplayName FLINTWICK
check "the uninstall entry names the publisher" entry_is Publisher Quend
check "the uninstall entry gives the version" entry_is DisplayVersion "$version"
check "the uninstall entry starts the uninstaller" entry_is UninstallString "\"$uninstaller\""
check "the uninstall entry starts the uninstaller silently" entry_is QuietUninstallString "\"$uninstaller\" /S"

# The installed file renders what the build's file renders, bit for bit, and saves the same
# states.
say "rendering through the installed and the built FLINTWICK.clap"
mkdir "$work/installed" "$work/built"
quiet bash "$wine_run" "$prefix" "$renderer" 'C:\Program Files\Common Files\CLAP\FLINTWICK.clap' "$work/installed" \
    || fail "the renderer failed with the installed CLAP file"
quiet bash "$wine_run" "$prefix" "$renderer" "$tree/bin/FLINTWICK.clap" "$work/built" \
    || fail "the renderer failed with the build's CLAP file"
cases=0
for out in "$work/built"/*.raw "$work/built"/*.state; do
    check "$(basename "$out"): the installed CLAP file renders and saves the build's bytes" \
        cmp -s "$out" "$work/installed/$(basename "$out")"
    cases=$((cases + 1))
done
[ "$cases" -gt 0 ] || fail "the renderer wrote no cases"

# The same for the VST3 bundle, in the VST3 host, with a case for each factory preset as
# installed (copied under a name without spaces, as the cases file takes one) beside the build's.
say "rendering through the installed and the built FLINTWICK.vst3"
source tests/vst3host/vst3_cases.sh
make_inputs "$work" "$demo" "$vst3_bundle" "$hostile_input"
# vst3_cases PRESETS NAME: the first render cases, and one for each preset in PRESETS.
vst3_cases() {
    local file name
    mkdir "$work/$2-presets"
    grep -v '^#' "$render_cases" | head -n 4
    for file in "$1"/*.vstpreset; do
        name=$(basename "$file" .vstpreset | tr ' ' -)
        cp "$file" "$work/$2-presets/$name.vstpreset"
        echo "preset-$name preset=$2-presets/$name.vstpreset input=inputs/drums.wav rate=48000 block=256"
    done
}
vst3_cases "$presets_installed" installed > "$work/installed-vst3-cases.txt"
vst3_cases "$presets_dir" built > "$work/built-vst3-cases.txt"
mkdir "$work/vst3-installed" "$work/vst3-built"
(cd "$work" && quiet bash "$wine_run" "$prefix" "$root/$windows_vst3_host" render 'C:\Program Files\Common Files\VST3\FLINTWICK.vst3' \
    vst3-installed installed-vst3-cases.txt) || fail "the VST3 host failed with the installed bundle"
(cd "$work" && quiet bash "$wine_run" "$prefix" "$root/$windows_vst3_host" render "$root/$tree/bin/FLINTWICK.vst3" \
    vst3-built built-vst3-cases.txt) || fail "the VST3 host failed with the build's bundle"
vst3_cases=0
for out in "$work/vst3-built"/*.raw "$work/vst3-built"/*.state; do
    check "$(basename "$out"): the installed VST3 bundle renders and saves the build's bytes" \
        cmp -s "$out" "$work/vst3-installed/$(basename "$out")"
    vst3_cases=$((vst3_cases + 1))
done
[ "$vst3_cases" -gt "$(ls "$presets_dir"/*.vstpreset | wc -l)" ] || fail "the VST3 host wrote too few cases"
cases=$((cases + vst3_cases))

say "uninstalling silently"
uninstall_silently
same_as_before "a prefix without other plug-ins"

# Another vendor's plug-ins in the shared folders: installed and uninstalled again beside them,
# FLINTWICK leaves them and their folders as they were.
say "installing and uninstalling again beside other plug-ins"
mkdir -p "$common/CLAP" "$common/LV2/Other.lv2" "$common/VST3/Other.vst3/Contents/x86_64-win" \
    "$c/ProgramData/VST3 Presets/Quend/Other" "$c/ProgramData/VST3 Presets/Other Vendor/Other"
echo other > "$common/CLAP/Other.clap"
echo other > "$common/LV2/Other.lv2/manifest.ttl"
echo other > "$common/VST3/Other.vst3/Contents/x86_64-win/Other.vst3"
echo other > "$c/ProgramData/VST3 Presets/Quend/Other/Other.vstpreset"
echo other > "$c/ProgramData/VST3 Presets/Other Vendor/Other/Other.vstpreset"
before=$(snapshot)
install_silently
check "the installer installs again after an uninstall" test -f "$common/CLAP/FLINTWICK.clap"
uninstall_silently
same_as_before "beside other plug-ins"

echo "$cases renders and states compared, $failed failed"
[ "$failed" = 0 ]
