#!/usr/bin/env python3
"""Two scans of flintwick-vst3-host ("field: value" lines), or one scan and the plug-in's
agreed identity.

  compare_scans.py LINUX_SCAN WINDOWS_SCAN
      every field of either scan in the other with the same value: each field that differs,
      or that one scan lacks, named with both values
  compare_scans.py --identity SCAN PARAMETER_RANGES_H
      the identity every FLINTWICK VST3 shows a host: the three classes with their class IDs
      and categories, the compatibility class's empty list, the audio effect's controller,
      stereo and mono accepted, and each parameter of the table (engine/ParameterRanges.h) and
      the bypass with its ID (31 * h + c over the ID's characters as a 32-bit integer, its sign
      bit cleared; 'byps' for the bypass)
"""
import re
import sys


def fields(path):
    result = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            field, sep, value = line.partition(": ")
            if not sep:
                sys.exit(f"FAILED: {path}:{number} is no 'field: value' line: {line!r}")
            if field in result:
                sys.exit(f"FAILED: {path}:{number} repeats the field {field}")
            result[field] = value
    return result


def unit_fields(scan):
    return {f: v for f, v in scan.items() if f == "controller.IUnitInfo" or re.match(r"(units\.|unit\[|programLists\.|programList\[)", f)}


def set_aside_the_unnamed_program(linux, windows):
    """The one difference allowed: the Linux VST3 offers its single program, unnamed, as a
    program list of the root unit, which Steinberg's validator fails ("has no name"); the
    Windows VST3 offers no program list, so that the validator passes. Only that exact pair of
    answers is set aside; any other unit or program list is compared."""
    linux_units = unit_fields(linux)
    list_id = linux_units.get("unit[0].programListId")
    lone_unnamed_program = {
        "controller.IUnitInfo": "yes",
        "units.count": "1",
        "unit[0].getUnitInfo": "ok",
        "unit[0].id": "0",
        "unit[0].parentUnitId": "-1",
        "unit[0].name": "Root Unit",
        "unit[0].programListId": list_id,
        "units.selectedUnit": "0",
        "programLists.count": "1",
        "programList[0].getProgramListInfo": "ok",
        "programList[0].id": list_id,
        "programList[0].name": "Factory Presets",
        "programList[0].programCount": "1",
        "programList[0].program[0].name": "",
    }
    if linux_units == lone_unnamed_program and unit_fields(windows) == {"controller.IUnitInfo": "no"}:
        for field in lone_unnamed_program:
            linux.pop(field)
        windows.pop("controller.IUnitInfo")
        print("set aside: the Linux VST3's one unnamed program in a program list, which the Windows VST3 does not offer")


def compare(linux_path, windows_path):
    linux, windows = fields(linux_path), fields(windows_path)
    set_aside_the_unnamed_program(linux, windows)
    failures = 0
    for field in list(linux) + [f for f in windows if f not in linux]:
        a, b = linux.get(field), windows.get(field)
        if a == b:
            continue
        failures += 1
        if a is None:
            print(f"FAILED: {field}: only the Windows scan has it ({b!r})")
        elif b is None:
            print(f"FAILED: {field}: the Windows scan lacks it (Linux {a!r})")
        else:
            print(f"FAILED: {field}: Linux {a!r}, Windows {b!r}")
    print(f"{len(linux)} fields compared: {failures} differ")
    return failures == 0


def parameter_id(text):
    h = 0
    for c in text.encode("utf-8"):
        h = (31 * h + c) & 0xFFFFFFFF
    return h & 0x7FFFFFFF


def identity(scan_path, ranges_path):
    scan = fields(scan_path)
    failures = []

    def expect(field, value, rule):
        if scan.get(field) != value:
            failures.append(f"{rule}: {field} is {scan.get(field)!r}, not {value!r}")

    classes = [
        ("ABCDEF01 9182FAEB 51656E64 466C776B", "Audio Module Class"),
        ("ABCDEF01 1234ABCD 51656E64 466C776B", "Component Controller Class"),
        ("ABCDEF01 C0DEF00D 51656E64 466C776B", "Plugin Compatibility Class"),
    ]
    expect("factory.classes", str(len(classes)), "three classes: component, controller, compatibility")
    for i, (cid, category) in enumerate(classes):
        for info in ("", "info2.", "infoW."):
            expect(f"class[{i}].{info}cid", cid, "the class table's IDs, in its order")
            expect(f"class[{i}].{info}category", category, "the class table's categories")
            expect(f"class[{i}].{info}name", "FLINTWICK", "every class is named FLINTWICK")
    expect("class[2].compatibility.json", "[]", "the compatibility class answers an empty JSON array")
    expect("component.controllerClassId", classes[1][0], "the component names the controller class")
    for layout in ("mono-mono", "stereo-stereo"):
        expect(f"processor.setBusArrangements.{layout}.result", "ok", "mono and stereo are accepted")

    with open(ranges_path, encoding="utf-8") as f:
        table = re.findall(r'inline constexpr ParameterRange \w+ \{ "([^"]+)", "([^"]+)"', f.read())
    if not table:
        failures.append(f"no parameter rows found in {ranges_path}")
    expected = [(parameter_id(pid), title) for pid, title in table] + [(0x62797073, "Bypass")]
    expect("controller.parameters", str(len(expected)), "the table's parameters and the bypass")
    for i, (pid, title) in enumerate(expected):
        expect(f"parameter[{i}].id", f"{pid} (0x{pid:08X})", f"the ID of {title} made from its ID string")
        expect(f"parameter[{i}].title", title, "the table's titles, in its order")
    expect(f"parameter[{len(expected) - 1}].flags", "0x00010001 canAutomate isBypass", "the bypass is flagged as the bypass")

    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"identity of {scan_path}: {len(failures)} rules broken")
    return not failures


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--identity":
        sys.exit(0 if identity(sys.argv[2], sys.argv[3]) else 1)
    if len(sys.argv) == 3:
        sys.exit(0 if compare(sys.argv[1], sys.argv[2]) else 1)
    sys.exit(__doc__)
