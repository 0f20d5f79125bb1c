#!/usr/bin/env bash
# The LV2 bundle in a real DAW, through Ardour's Lua session tool with its dummy audio backend
# (its "Impulses" input, no sound card). One process makes a session, records two seconds on a
# stereo track and exports it dry, inserts the plug-in, sets its three parameters, exports
# again and saves; a second process loads the saved session and exports once more. The two
# exports with the plug-in must hold the same samples, bit for bit, differ from the dry one where
# the plug-in tapped, and equal what flintwick-render makes of the dry export through the same
# bundle at the same settings: the parameters Ardour set reached the plug-in.
#   run_in_ardour.sh BUNDLE_DIR URI RENDERER
set -euo pipefail
source "$(dirname "$0")/../helpers/ending.sh"

bundle=$1 uri=$2 renderer=$3
for tool in ardour7-lua python3; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour's own settings, and the export format below, live in a home of the check's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$work/out"

# 32-bit float WAV at the session's rate, no dither, no normalising, no broadcast chunk (whose
# date would differ between the exports).
cat > "$XDG_CONFIG_HOME/ardour7/export/flintwick-check.format" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="FLINTWICK check" id="6a1c51b2-6a0e-4d7c-9a55-2f0d4c1e7b01" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start>
        <Trim enabled="false"/>
        <Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add>
      </Start>
      <End>
        <Trim enabled="false"/>
        <Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add>
      </End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
EOF
cat > "$XDG_CONFIG_HOME/ardour7/export/flintwick-check.preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6a1c51b2-6a0e-4d7c-9a55-2f0d4c1e7b02" name="FLINTWICK check">
  <ExportFormat id="6a1c51b2-6a0e-4d7c-9a55-2f0d4c1e7b01"/>
  <ExportFilename>
    <Folder relative="0" path=""/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

cat > "$work/common.lua" <<EOF
function start_engine (device)
  local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
  assert (backend:set_device_name (device) == 0)
  assert (backend:set_buffer_size (64) == 0)
end

-- Ardour 7.3 frees memory twice when it destroys an export object (its SimpleExport), whether
-- Lua's collector takes it on the way or the session's closing does, and the process aborts.
-- Every export object is kept for the life of the process, which ends through finish () once
-- its work is done.
exports = {}
function export (session, name)
  local e = session:simple_export ()
  exports[#exports + 1] = e
  assert (e:set_preset ("6a1c51b2-6a0e-4d7c-9a55-2f0d4c1e7b02"), "no export preset")
  e:set_folder ("$work/out")
  assert (e:run_export (), "the export failed")
  -- The preset names the file after its label, "export"; each export is kept under its own.
  assert (os.rename ("$work/out/export.wav", "$work/out/" .. name .. ".wav"), "no export.wav was written")
end

-- Marks a step as done in a file, for the check to see how far a process came.
function done (step)
  local f = assert (io.open ("$work/" .. step, "w"))
  f:close ()
end

-- Ends the process with its work saved, without closing the session, whose closing would
-- destroy the export objects (above). The audio engine stops first: its thread would otherwise
-- go on running the plug-in while exit's destructors free Ardour's LV2 world under it.
function finish ()
  assert (AudioEngine:stop (false) == 0, "the audio engine did not stop")
  os.exit (0)
end

-- The plug-in's control ports, as Ardour's controls named after them.
function parameters (plugin)
  local values = {}
  local automatable = plugin:to_automatable ()
  for param in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (param, false)
    local id = ({ Material = "MATERIAL", Decay = "DECAY", Sensitivity = "SENSITIVITY" })[control:name ()]
    if id then values[id] = control end
  end
  assert (values.MATERIAL and values.DECAY and values.SENSITIVITY, "Ardour shows no control for a parameter")
  return values
end
EOF

cat > "$work/make.lua" <<EOF
dofile ("$work/common.lua")
start_engine ("Impulses")
local session = create_session ("$work/session", "check", 48000)
assert (session, "no session")
local track = session:new_audio_track (2, 2, nil, 1, "drums", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

-- Two seconds from the dummy backend's impulses.
track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
session:maybe_enable_record (false)
session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (2000000)
session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
assert (track:playlist ():region_list ():size () == 1, "nothing was recorded")
export (session, "dry")
done ("exported-dry")

local plugin = ARDOUR.LuaAPI.new_plugin (session, "$uri", ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "Ardour cannot load $uri")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "the plug-in could not be inserted")
local controls = parameters (plugin)
controls.MATERIAL:set_value (0.8, PBD.GroupControlDisposition.NoGroup)
controls.DECAY:set_value (400, PBD.GroupControlDisposition.NoGroup)
controls.SENSITIVITY:set_value (0.9, PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep (200000)
export (session, "before-saving")
done ("exported-with-plugin")
assert (session:save_state ("", false, false, false, false, false) == 0, "the session was not saved")
done ("saved")
finish ()
EOF

cat > "$work/reload.lua" <<EOF
dofile ("$work/common.lua")
start_engine ("Silence")
local session = load_session ("$work/session", "check")
assert (session, "the saved session does not load")
local track = session:route_by_name ("drums")
local plugin = track:nth_plugin (0)
assert (not plugin:isnil (), "the reloaded session has no plug-in")
ARDOUR.LuaAPI.usleep (200000)
export (session, "after-loading")
done ("exported-after-loading")
finish ()
EOF

source "$(dirname "$0")/ardour_session_tool.sh"

# Each process must do all of its work and end by itself with status 0. A death by a signal is
# named with its backtrace (run_session_tool): with a frame in our plug-in it fails the check;
# wholly in Ardour's code (its export graph's heap fault, see the developer guide) it returns 1,
# and the check is run again from the start, saying so, at most three runs.
run_step() {
    local script=$1 last=$2 status=0
    run_session_tool "$work/$script.lua" "$work/$script.log" 240 || status=$?
    [ "$status" != 200 ] || return 1
    if [ "$status" != 0 ] || [ ! -e "$work/$last" ]; then
        grep -vE '^(BFD|warning):' "$work/$script.log" | tail -n 40
        [ "$status" != 124 ] || echo "FAILED: $script.lua ran out of time"
        echo "FAILED: $script.lua ended with exit status $status$([ -e "$work/$last" ] || echo ", before it was done")"
        exit 1
    fi
}
run_check() {
    rm -rf "$work/session" "$work/out" "$work/exported-dry" "$work/exported-with-plugin" "$work/saved" "$work/exported-after-loading"
    mkdir -p "$work/out"
    run_step make saved && run_step reload exported-after-loading
}
for take in 1 2 3; do
    run_check && break
    [ "$take" != 3 ] || { echo "FAILED: Ardour's own fault ended three runs in a row"; exit 1; }
    echo "note: running the check again (run $((take + 1))), for the Ardour fault above"
done

# Every export judged before they are compared: finite and within what the taps can add.
judge=$(dirname "$0")/judge_ardour_exports.py
run python3 "$judge" "$work"/out/*.wav
run "$renderer" "$work/out/dry.wav" "$work/out/rendered.wav" --plugin "$bundle" --material 0.8 --decay 400 --sensitivity 0.9
run python3 "$judge" "$work/out/rendered.wav"

run python3 - "$work/out" "$(dirname "$0")" <<'EOF'
import os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from judge_ardour_exports import samples

folder = sys.argv[1]
names = sorted(os.listdir(folder))
def find(label):
    found = [n for n in names if n.startswith(label) and n.endswith(".wav")]
    if len(found) != 1:
        raise SystemExit("FAILED: no single export named %s in %s" % (label, names))
    return samples(os.path.join(folder, found[0]))

dry, before, after, rendered = find("dry"), find("before-saving"), find("after-loading"), find("rendered")
if before != after:
    raise SystemExit("FAILED: the reloaded session renders other samples than before saving")
changed = sum(1 for a, b in zip(dry[1], before[1]) if a != b)
if changed == 0 or len(dry[1]) != len(before[1]):
    raise SystemExit("FAILED: the plug-in added nothing to the export (%d samples changed)" % changed)
if rendered[1][:len(before[1])] != before[1]:
    raise SystemExit("FAILED: Ardour's export differs from flintwick-render's render of the dry export at the same settings")
print("Ardour: the LV2 plug-in tapped (%d of %d samples changed), and the session saved, reloaded in a new process "
      "and exported again gives the same %d samples bit for bit, as flintwick-render does at the same settings"
      % (changed, len(dry[1]), len(after[1])))
EOF
