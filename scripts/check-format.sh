#!/usr/bin/env bash
# Checks that every C++ file of ours is formatted as .clang-format says; lists the files that
# are not and how to mend them. With --fix, formats them in place.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

command -v clang-format >/dev/null || { echo "clang-format is not installed (Debian package clang-format)"; exit 1; }
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
[ "${#files[@]}" -gt 0 ] || { echo "no C++ files found: run this from a git checkout"; exit 1; }

if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi

unformatted=()
for file in "${files[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done

if [ "${#unformatted[@]}" -gt 0 ]; then
    printf 'not formatted as .clang-format says:\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    printf 'mend with: scripts/check-format.sh --fix\n' >&2
    exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
