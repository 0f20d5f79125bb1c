#!/usr/bin/env bash
# The LV2 bundle's factory presets through a host run in a locale that writes a decimal comma.
# The plain lilv host (flintwick-lv2-host) takes the user's locale, as desktop hosts do, and
# loads a preset by its label through lilv. The demo loop rendered with each preset under
# LC_ALL=de_DE.UTF-8 and fr_FR.UTF-8 is the same, bit for bit, as rendered under C with the
# preset's values from the presets' table given as numbers; and those numbers, given in the
# comma locales, render the same bits too.
#   check_lv2_presets_in_locales.sh LV2_HOST BUNDLE DEMO VST3_BUNDLE FACTORY_PRESETS_H
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

host=$1 bundle=$2 demo=$3 vst3=$4 header=$5
locales=(de_DE.UTF-8 fr_FR.UTF-8)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each locale is installed and writes a decimal comma, or the check would show nothing.
for l in "${locales[@]}"; do
    written=$(LC_ALL=$l /usr/bin/printf '%.1f' 0.5 2>/dev/null) || true
    [ "$written" = "0,5" ] || { echo "FAILED: the locale $l is not installed or writes no decimal comma (scripts/deps.sh generates it)"; exit 1; }
done

quiet "$demo" "$work/demo" "$vst3"
input=$work/demo/demo-dry.wav

# NAME|MATERIAL|DECAY|SENSITIVITY for each row of the table.
rows=$(sed -nE 's/^    \{ "([^"]+)", "[^"]*", "[^"]*", "[^"]*", \{ ([0-9.]+)f, ([0-9.]+)f, ([0-9.]+)f \} \},?$/\1|\2|\3|\4/p' "$header")
[ "$(wc -l <<<"$rows")" -ge 9 ] || { echo "FAILED: fewer than 9 presets read from $header"; exit 1; }

while IFS='|' read -r name material decay sensitivity; do
    values=(--set "material=$material" --set "decay=$decay" --set "sensitivity=$sensitivity")
    LC_ALL=C quiet "$host" "$bundle" "$input" "$work/numbers-C.wav" "${values[@]}"

    for l in "${locales[@]}"; do
        LC_ALL=$l quiet "$host" "$bundle" "$input" "$work/preset-$l.wav" --preset "$name"
        cmp -s "$work/numbers-C.wav" "$work/preset-$l.wav" \
            || { echo "FAILED: $name loaded under $l renders other samples than its values ($material, $decay, $sensitivity) under C"; exit 1; }

        LC_ALL=$l quiet "$host" "$bundle" "$input" "$work/numbers-$l.wav" "${values[@]}"
        cmp -s "$work/numbers-C.wav" "$work/numbers-$l.wav" \
            || { echo "FAILED: $name's values given under $l render other samples than under C"; exit 1; }
    done

    echo "$name: loaded under ${locales[*]} and given as numbers there, the same samples as its values under C"
done <<<"$rows"

# The presets do change the render: two presets' renders differ.
first=$(head -n 1 <<<"$rows" | cut -d'|' -f1) last=$(tail -n 1 <<<"$rows" | cut -d'|' -f1)
LC_ALL=C quiet "$host" "$bundle" "$input" "$work/first.wav" --preset "$first"
LC_ALL=C quiet "$host" "$bundle" "$input" "$work/last.wav" --preset "$last"
! cmp -s "$work/first.wav" "$work/last.wav" || { echo "FAILED: $first and $last render the same samples"; exit 1; }
echo "every preset rendered the same in C, German and French locales"
