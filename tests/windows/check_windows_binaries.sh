#!/usr/bin/env bash
# The Windows plug-in's binaries as a Windows host finds them:
# - each imports Windows' own DLLs only (the C, C++ and threads run-times are linked in), and
#   the CLAP file, the VST3 and the LV2 editor's DLL, which hold the editor, OpenGL's;
# - each plug-in exports its format's entry points (and DPF's DllMain), nothing else;
# - the VST3 bundle holds its one binary where VST3 puts a 64-bit Windows one, and that binary
#   carries the three class IDs in the byte order Windows' VST3 SDK gives a class ID (the first
#   word, then two 16-bit halves of the second, each least significant byte first, then the
#   last two words most significant byte first), never in the order of the other systems;
# - no 32- or 64-byte vector register is moved to or from the stack with an aligned move:
#   Windows aligns the stack to 16 bytes only, and such a move faults (GCC bug 54412, which
#   Debian's MinGW GCC mends with unaligned moves). The scan is first shown to find such moves
#   in instructions assembled for the purpose, and to see the kernels' vector code at all;
# - the LV2 bundle's TTL, which the Windows DLL wrote under Wine, says what the Linux bundle's
#   says, but for its binaries' names and the editor's kind of window (when NATIVE_BUNDLE is
#   given).
#   check_windows_binaries.sh TOOL_PREFIX CLAP_FILE LV2_BUNDLE VST3_BUNDLE PROGRAM [NATIVE_LV2_BUNDLE]
set -uo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

tools=$1 clap=$2 bundle=$3 vst3_bundle=$4 program=$5 native_bundle=${6:-}
vst3=$vst3_bundle/Contents/x86_64-win/FLINTWICK.vst3
objdump=${tools}objdump

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}

# DLLs that are part of Windows itself: the kernel, the C run-time every Windows has, and
# what an editor draws with.
system_dlls=" KERNEL32.dll msvcrt.dll USER32.dll GDI32.dll OPENGL32.dll comdlg32.dll ADVAPI32.dll SHELL32.dll ole32.dll "

# aligned_stack_moves FILE: the aligned moves of ymm/zmm registers to or from the stack.
aligned_stack_moves() {
    run "$objdump" -d --no-show-raw-insn "$1" | grep -E '\svmov(ap[sd]|dqa(32|64)?)\s' | grep -E '%[yz]mm' | grep -E '\(%r[sb]p[,)]'
}

# The scan itself: instruction @ whether it is an aligned vector move to or from the stack.
scan_cases=(
    "vmovaps %ymm1, 32(%rsp) @ yes"
    "vmovaps 32(%rsp), %ymm3 @ yes"
    "vmovapd %ymm4, -32(%rbp) @ yes"
    "vmovdqa %ymm5, 64(%rsp,%rax,1) @ yes"
    "vmovdqa64 %zmm2, -64(%rbp) @ yes"
    "vmovdqa32 128(%rsp), %zmm6 @ yes"
    "vmovups %ymm1, 32(%rsp) @ no"
    "vmovdqu64 %zmm2, -64(%rbp) @ no"
    "vmovaps %xmm1, 32(%rsp) @ no"
    "vmovaps %ymm1, 32(%rax) @ no"
)
for c in "${scan_cases[@]}"; do
    instruction=${c% @ *} expected=${c##* @ }
    echo "$instruction" | run "${tools}as" -o "$work/case.o" - || { fail "cannot assemble '$instruction'"; continue; }
    found=no
    [ -z "$(aligned_stack_moves "$work/case.o")" ] || found=yes
    [ "$found" = "$expected" ] || fail "the stack scan reads '$instruction' as aligned stack move: $found (expected $expected)"
done

# file @ the exports it must have, exactly ("" for a program)
binaries=(
    "$clap @ DllMain clap_entry"
    "$bundle/FLINTWICK_dsp.dll @ DllMain lv2_descriptor lv2_generate_ttl"
    "$bundle/FLINTWICK_ui.dll @ DllMain lv2ui_descriptor"
    "$vst3 @ DllMain ExitDll GetPluginFactory InitDll"
    "$program @ "
)
for b in "${binaries[@]}"; do
    file=${b% @*} expected=${b#* @ }
    name=$(basename "$file")
    [ -f "$file" ] || { fail "$file is not built"; continue; }
    run "$objdump" -p "$file" > "$work/headers" || { fail "$objdump cannot read $name"; continue; }

    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers")
    [ -n "$imports" ] || fail "$name imports nothing: its import table was not read"
    for dll in $imports; do
        [[ "$system_dlls" == *" $dll "* ]] || fail "$name imports $dll, which is not part of Windows"
    done
    case $name in FLINTWICK.clap | FLINTWICK.vst3 | FLINTWICK_ui.dll)
        grep -qx OPENGL32.dll <<< "$imports" || fail "$name imports no OPENGL32.dll: it holds no editor" ;;
    esac

    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | xargs)
    [ "$exports" = "$expected" ] || fail "$name exports '$exports' (expected '$expected')"

    vector_code=$(run "$objdump" -d --no-show-raw-insn "$file" | grep -cE '%[yz]mm')
    # The editor's DLL renders no audio, so it holds no kernels; the scan below still reads it.
    [ "$vector_code" -gt 0 ] || [ "$name" = FLINTWICK_ui.dll ] || fail "$name holds no ymm or zmm code: the kernels' AVX targets are missing"
    moves=$(aligned_stack_moves "$file")
    [ -z "$moves" ] || fail "$name moves vector registers to or from the stack aligned ($(wc -l <<< "$moves")):"$'\n'"$(head -n 5 <<< "$moves")"
    echo "$name: imports $(xargs <<< "$imports"); exports '$exports'; $vector_code ymm/zmm instructions, no aligned stack move"
done

# The VST3 bundle: its binary alone, and the class IDs in it. Each ID is its four words: 0xABCDEF01,
# the class's word, then "Qend" and "Flwk".
bundle_files=$(cd "$vst3_bundle" 2> /dev/null && find . -type f ! -name moduleinfo.json | sort | xargs)
[ "$bundle_files" = "./Contents/x86_64-win/FLINTWICK.vst3" ] || fail "the VST3 bundle holds '$bundle_files' (expected its binary alone, moduleinfo.json aside)"
vst3_ids=(
    "component @ 9182FAEB"
    "controller @ 1234ABCD"
    "compatibility @ C0DEF00D"
)
if [ -f "$vst3" ]; then
    binary_hex=$(od -An -v -tx1 "$vst3" | tr -d ' \n' | tr a-f A-F)
    for c in "${vst3_ids[@]}"; do
        class=${c% @ *} word=${c##* @ }
        windows_order="01EFCDAB${word:2:2}${word:0:2}${word:6:2}${word:4:2}51656E64466C776B"
        other_order="ABCDEF01${word}51656E64466C776B"
        grep -q "$windows_order" <<< "$binary_hex" || fail "the VST3 holds no $class class ID in Windows' byte order ($windows_order)"
        ! grep -q "$other_order" <<< "$binary_hex" || fail "the VST3 holds the $class class ID in the byte order of other systems ($other_order)"
    done
    echo "FLINTWICK.vst3: the ${#vst3_ids[@]} class IDs in Windows' byte order, none in the other"
fi

# The TTL files, with the Linux bundle's binaries renamed and its editor's window the X11 one.
if [ -n "$native_bundle" ]; then
    [ -f "$native_bundle/manifest.ttl" ] || { echo "the native release tree's LV2 bundle '$native_bundle' is not built (cmake --build --preset release)"; exit 1; }
    for ttl in manifest.ttl FLINTWICK_dsp.ttl FLINTWICK_ui.ttl presets.ttl; do
        if ! run python3 - "$native_bundle/$ttl" "$bundle/$ttl" <<'PY'
import re, sys

def paragraphs(path, linux):
    text = open(path, encoding="utf-8", newline="").read().replace("\r\n", "\n")
    kept = []
    for paragraph in re.split(r"\n\s*\n", text):
        lines = paragraph.split("\n")
        if linux:
            lines = [l.replace("_dsp.so>", "_dsp.dll>").replace("_ui.so>", "_ui.dll>").replace("ui:X11UI", "ui:WindowsUI") for l in lines]
        if any(l.strip() for l in lines):
            kept.append("\n".join(lines).strip("\n"))
    return kept

native, windows = paragraphs(sys.argv[1], True), paragraphs(sys.argv[2], False)
for i, (n, w) in enumerate(zip(native, windows)):
    if n != w:
        sys.exit(f"paragraph {i + 1} differs:\n--- Linux\n{n}\n--- Windows\n{w}")
if len(native) != len(windows):
    sys.exit(f"{len(native)} paragraphs on Linux, {len(windows)} on Windows")
PY
        then
            fail "$ttl of the Windows bundle says other than the Linux bundle's"
        fi
    done
    [ -z "$(ls "$bundle"/*.so 2> /dev/null)" ] || fail "the Windows bundle holds a Linux binary: $(ls "$bundle")"
fi

echo "${#scan_cases[@]} scan cases, ${#binaries[@]} binaries, ${#vst3_ids[@]} class IDs${native_bundle:+, 4 TTL files}: $failed failed"
[ "$failed" = 0 ]
