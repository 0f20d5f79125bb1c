#!/usr/bin/env bash
# The factory presets in a real DAW, through Ardour's Lua session tool. Both bundles are put
# where Ardour looks (the VST3 presets in ~/.vst3/presets/Quend/FLINTWICK, the LV2 ones inside
# the LV2 bundle) and inserted on one track; each preset is loaded by its name from Ardour's own
# preset list. Both plug-ins' controls must then show the preset's values (the LV2 plug-in's
# presets are its control ports' values).
#   run_presets_in_ardour.sh VST3_BUNDLE LV2_BUNDLE URI RENDERER PRESET_DIR
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

vst3=$(cd "$1" && pwd) lv2=$(cd "$2" && pwd) uri=$3 renderer=$4 presets=$(cd "$5" && pwd)
for tool in ardour7-lua python3; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "FAILED: $scanner is missing (scripts/deps.sh installs Ardour)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export LV2_PATH
LV2_PATH=$(dirname "$lv2")
mkdir -p "$HOME/.vst3/presets/Quend"
ln -s "$vst3" "$HOME/.vst3/FLINTWICK.vst3"
ln -s "$presets" "$HOME/.vst3/presets/Quend/FLINTWICK"

# Ardour loads a VST3 plug-in only once its scanner has recorded it in the cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 run timeout 120 "$scanner" -f -q "$HOME/.vst3/FLINTWICK.vst3" > "$work/scan.log" 2>&1 \
    || { cat "$work/scan.log"; echo "FAILED: Ardour's VST3 scanner did not take the bundle"; exit 1; }

# The presets' names and values as the renderer reads them from the same files.
run "$renderer" --list-presets > "$work/presets.txt"

run python3 - "$work" "$uri" <<'EOF'
import re, sys
work, uri = sys.argv[1:]
rows = [re.match(r"^(.*?)\s+([-\d.]+)\s+([\d.]+)\s+([\d.]+)  (.*)$", line) for line in open(work + "/presets.txt").read().splitlines()[1:]]
with open(work + "/presets.lua", "w") as out:
    out.write("presets = {\n")
    for m in rows:
        out.write('  { name = "%s" },\n' % m.group(1))
    out.write("}\n")
EOF

cat > "$work/presets-run.lua" <<EOF
dofile ("$work/presets.lua")
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend:set_device_name ("Silence") == 0)
local session = create_session ("$work/session", "presets", 48000)
assert (session, "no session")
local track = session:new_audio_track (2, 2, nil, 1, "drums", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

local function insert (name, type, index)
  local processor = ARDOUR.LuaAPI.new_plugin (session, name, type, "")
  assert (not processor:isnil (), "Ardour cannot load " .. name)
  assert (track:add_processor_by_index (processor, index, nil, true) == 0, name .. " could not be inserted")
  return processor
end

local vst3 = insert ("FLINTWICK", ARDOUR.PluginType.VST3, 0)
local lv2 = insert ("$uri", ARDOUR.PluginType.LV2, 1)
local results = assert (io.open ("$work/vst3-values.txt", "w"))
local lv2results = assert (io.open ("$work/lv2-values.txt", "w"))

-- A plug-in's controls as Ardour shows them: normalised for the VST3, port values for the LV2.
local function shown (processor)
  local line = ""
  local automatable = processor:to_automatable ()
  for param in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (param, false)
    line = line .. "\t" .. control:name () .. "=" .. string.format ("%.6f", control:get_value ())
  end
  return line
end

for _, p in ipairs (presets) do
  for _, processor in ipairs ({ vst3, lv2 }) do
    local plugin = processor:to_insert ():plugin (0)
    local record = plugin:preset_by_label (p.name)
    assert (record, plugin:name () .. ": Ardour lists no preset named " .. p.name)
    assert (plugin:load_preset (record), plugin:name () .. ": Ardour could not load " .. p.name)
  end
  ARDOUR.LuaAPI.usleep (300000)

  results:write (p.name .. shown (vst3) .. "\n")
  results:flush ()
  lv2results:write (p.name .. shown (lv2) .. "\n")
  lv2results:flush ()
end
results:close ()
lv2results:close ()
local f = assert (io.open ("$work/done", "w"))
f:close ()
close_session ()
quit ()
EOF

# A preset load that never returns (Ardour 7.3 waits on its own lock when a plug-in asks it to
# re-read its parameters from within the load) fails here instead of hanging the test run. A
# death by a signal fails it too, named with its backtrace (ardour_session_tool.sh), and so
# does any other ending than status 0 once the work is done.
source "$(dirname "$0")/ardour_session_tool.sh"
status=0
run_session_tool "$work/presets-run.lua" "$work/run.log" 240 || status=$?
if [ "$status" != 0 ] || [ ! -e "$work/done" ]; then
    grep -vE '^(BFD|warning):' "$work/run.log" | tail -n 40
    [ "$status" = 124 ] && echo "FAILED: Ardour hung loading the presets (last loaded: $(tail -n 1 "$work/vst3-values.txt" 2>/dev/null | cut -f1))"
    echo "FAILED: Ardour's session tool ended with status $status$([ -e "$work/done" ] || echo ", before it was done")$([ "$status" != 200 ] || echo " (a death in Ardour's own code, above)")"
    exit 1
fi

run python3 - "$work" "$lv2" "$uri" <<'EOF'
import re, sys
work, lv2, uri = sys.argv[1:]

def decay_normalised(ms):
    return ((ms - 10.0) / 1490.0) ** 0.35

rows = [re.match(r"^(.*?)\s+([-\d.]+)\s+([\d.]+)\s+([\d.]+)  (.*)$", line) for line in open(work + "/presets.txt").read().splitlines()[1:]]
expected = {m.group(1): {"Material": float(m.group(2)), "Decay": decay_normalised(float(m.group(3))), "Sensitivity": float(m.group(4))}
            for m in rows}

failures = []
seen = {}
for line in open(work + "/vst3-values.txt").read().splitlines():
    name, *pairs = line.split("\t")
    controls = dict((k, float(v)) for k, v in (p.rsplit("=", 1) for p in pairs))
    seen[name] = controls
    for key, value in expected[name].items():
        if abs(controls.get(key, -1.0) - value) > 1e-4:
            failures.append("VST3 %s: Ardour shows %s %s, the preset holds %.6f" % (name, key, controls.get(key), value))
if sorted(seen) != sorted(expected):
    failures.append("VST3: Ardour loaded %s, expected %s" % (sorted(seen), sorted(expected)))

# The LV2 plug-in's controls show the preset's port values, in the parameters' own units.
lv2seen = {}
for line in open(work + "/lv2-values.txt").read().splitlines():
    name, *pairs = line.split("\t")
    controls = dict((k, float(v)) for k, v in (p.rsplit("=", 1) for p in pairs))
    lv2seen[name] = controls
    for m in rows:
        if m.group(1) != name:
            continue
        for key, value in (("Material", float(m.group(2))), ("Decay", float(m.group(3))), ("Sensitivity", float(m.group(4)))):
            if abs(controls.get(key, -1.0) - value) > 1e-4 * max(1.0, value):
                failures.append("LV2 %s: Ardour shows %s %s, the preset holds %.6f" % (name, key, controls.get(key), value))
if sorted(lv2seen) != sorted(expected):
    failures.append("LV2: Ardour loaded %s, expected %s" % (sorted(lv2seen), sorted(expected)))

if failures:
    raise SystemExit("FAILED:\n  " + "\n  ".join(failures))
print("Ardour: %d presets loaded by name into the VST3 plug-in (its controls show each preset's values) "
      "and into the LV2 plug-in (its controls show each preset's port values)" % len(rows))
EOF
