#!/usr/bin/env python3
"""Measures the factory presets on recorded drums, with the renderer's own trigger report.

Builds one short groove per source a preset is for (a kick, a snare, a cross-stick rim and a
tom microphone) from the multi-velocity samples of a drum kit, with the other drums leaking in
as bleed, then runs `flintwick-render GROOVE --analyse --preset NAME --onsets FILE.csv` and
matches the triggers against the groove's own list of hits. For each preset it prints which
of the hits it is for it taps, how many it should leave alone it taps anyway, and how many
taps match no hit at all; with --windows, the SENSITIVITY range over which every wanted hit
and no unwanted one is tapped, from which the table's values were chosen.

    scripts/measure-presets.py [--renderer PATH] [--kit DIR] [--windows] [--markdown] [--keep DIR]
                               [--check MANUAL]
"""
import argparse
import array
import csv
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RATE = 44100
STEP = 0.15      # a sixteenth at 100 beats per minute
BARS = 4
MATCH = (-0.005, 0.040)  # a trigger this close after a hit's start is that hit's

# Each groove: per bar, (step, sample, gain in dB, class). Classes that end in "bleed" are other
# drums heard by this drum's microphone.
def bar_pattern(source):
    hats = [(s, "HatClosed-Med", -18.0, "hat bleed") for s in range(0, 16, 2)]
    if source == "kick":
        return [(0, "Kick-Hard", -1.0, "kick"), (6, "Kick-Med", -4.0, "kick"), (8, "Kick-Hard", -1.0, "kick"),
                (10, "Kick-Soft", -7.0, "kick"), (14, "Kick-Med", -4.0, "kick"),
                (4, "Snare-Hard", -14.0, "snare bleed"), (12, "Snare-Hard", -14.0, "snare bleed")] + \
               [(s, n, g - 6.0, c) for s, n, g, c in hats]
    if source == "snare":
        return [(4, "Snare-Hardest", 0.0, "accent"), (12, "Snare-Med", -5.0, "backbeat"),
                (2, "Snare-Softest", -12.0, "ghost"), (7, "Snare-Softest", -10.0, "ghost"),
                (10, "Snare-Softest", -12.0, "ghost"), (15, "Snare-Softest", -10.0, "ghost"),
                (0, "Kick-Hard", -22.0, "kick bleed"), (8, "Kick-Hard", -22.0, "kick bleed")] + \
               [(s, n, g - 4.0, c) for s, n, g, c in hats]
    if source == "rim":
        return [(4, "SideStick-Hard", -1.0, "rim"), (12, "SideStick-Hard", -1.0, "rim"), (10, "SideStick-Med", -5.0, "rim"),
                (0, "Kick-Hard", -20.0, "kick bleed"), (8, "Kick-Hard", -20.0, "kick bleed")] + hats
    if source == "tom":
        return None  # built per bar below
    raise ValueError(source)


def groove(source):
    events = []
    for bar in range(BARS):
        if source == "tom":
            # The floor tom's microphone: the floor tom on the one, and in every other bar a fill of
            # eighths down the toms, of which the two high toms leak in.
            pattern = [(0, "TomFloor-Hard", -1.0, "tom"), (4, "Snare-Hard", -16.0, "snare bleed"),
                       (0, "Kick-Hard", -22.0, "kick bleed"), (8, "Kick-Hard", -22.0, "kick bleed")]
            pattern += [(s, "HatClosed-Med", -26.0, "hat bleed") for s in range(0, 8, 2)]
            if bar % 2 == 1:
                pattern += [(8, "Tom1-Med", -14.0, "high tom bleed"), (10, "Tom2-Med", -14.0, "high tom bleed"),
                            (12, "TomFloor-Med", -4.0, "tom"), (14, "TomFloor-Hard", -1.0, "tom")]
            else:
                pattern += [(12, "Snare-Hard", -16.0, "snare bleed"), (8, "TomFloor-Soft", -6.0, "tom")]
                pattern += [(s, "HatClosed-Med", -26.0, "hat bleed") for s in range(8, 16, 2)]
        else:
            pattern = bar_pattern(source)
        for step, sample, gain, cls in pattern:
            events.append(((bar * 16 + step) * STEP, sample, gain, cls))
    return sorted(events)


def load(kit, name, cache={}):
    if name not in cache:
        with wave.open(os.path.join(kit, name + ".wav")) as w:
            assert w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == RATE, name
            cache[name] = [x / 32768.0 for x in array.array("h", w.readframes(w.getnframes()))]
    return cache[name]


def write_groove(kit, events, path):
    length = int((BARS * 16 * STEP + 1.0) * RATE)
    mix = [0.0] * length
    for time, sample, gain, _ in events:
        data, start, g = load(kit, sample), int(round(time * RATE)), 10 ** (gain / 20)
        for i, x in enumerate(data[:length - start]):
            mix[start + i] += g * x
    body = struct.pack("<%df" % length, *mix)
    with open(path, "wb") as f:  # 32-bit float WAV, mono
        f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 3, 1, RATE, RATE * 4, 4, 32))
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def triggers(renderer, wav, options):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "onsets.csv")
        subprocess.run([renderer, wav, "--analyse", "--onsets", out] + options, check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            return [float(row["time_s"]) for row in csv.DictReader(f)]


def score(events, times, wanted):
    """Per class, the hits tapped; and the taps that match no hit."""
    tapped, extra = set(), 0
    for t in times:
        near = [i for i, e in enumerate(events) if MATCH[0] <= t - e[0] <= MATCH[1]]
        # A tap on several hits at once counts for the one it is for, else the nearest.
        near.sort(key=lambda i: (events[i][3] not in wanted, abs(t - events[i][0])))
        if near and near[0] not in tapped:
            tapped.add(near[0])
        else:
            extra += 1
    counts = {}
    for i, e in enumerate(events):
        hit, total = counts.get(e[3], (0, 0))
        counts[e[3]] = (hit + (i in tapped), total + 1)
    return counts, extra


def presets_table():
    text = open(os.path.join(ROOT, "presets", "FactoryPresets.h")).read()
    rows = re.findall(r'\{ "([^"]+)", "([^"]+)", "([^"]+)", "([^"]+)", \{ ([\d.]+)f, ([\d.]+)f, ([\d.]+)f \} \}', text)
    return [dict(name=r[0], slug=r[1], purpose=r[3], material=float(r[4]), decay=float(r[5]), sensitivity=float(r[6])) for r in rows]


# What each preset is for: the groove it is measured on, and the classes of hit it should tap.
TARGETS = {
    "kick-click": ("kick", {"kick"}),
    "kick-knock": ("kick", {"kick"}),
    "snare-crack": ("snare", {"accent", "backbeat"}),
    "snare-ghosts": ("snare", {"accent", "backbeat", "ghost"}),
    "snare-accents": ("snare", {"accent"}),
    "metal-ring": ("snare", {"accent"}),
    "rim-ping": ("rim", {"rim"}),
    "dry-knock": ("rim", {"rim"}),
    "tom-body": ("tom", {"tom"}),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--renderer", default=os.path.join(ROOT, "build", "bin", "flintwick-render"))
    parser.add_argument("--kit", default="/usr/share/hydrogen/data/drumkits/GMRockKit")
    parser.add_argument("--windows", action="store_true", help="also find each preset's SENSITIVITY window")
    parser.add_argument("--markdown", action="store_true", help="print the manual's table")
    parser.add_argument("--keep", help="keep the grooves in this folder")
    parser.add_argument("--check", metavar="MANUAL",
                        help="fail unless every preset taps every hit it is for and none to leave alone, "
                             "and MANUAL (docs/manual.md) holds the table as measured now")
    args = parser.parse_args()
    if not os.path.isdir(args.kit):
        sys.exit("no drum kit at %s (Debian package hydrogen-data)" % args.kit)

    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        rows, failures = measure(args, folder)

    if args.check:
        documented = open(args.check, encoding="utf-8").read().splitlines()
        failures += ["the manual lacks, as measured now: " + row for row in rows if row not in documented]
        if failures:
            sys.exit("FAILED:\n  " + "\n  ".join(failures))
        print("%d presets tap every hit they are for and none to leave alone, as the manual's table says" % (len(rows) - 2))


def measure(args, folder):
    """Prints (and returns) the report's lines, and what a preset got wrong."""
    grooves = {}
    for source in ("kick", "snare", "rim", "tom"):
        path = os.path.join(folder, source + ".wav")
        events = groove(source)
        write_groove(args.kit, events, path)
        grooves[source] = (path, events)

    markdown = args.markdown or args.check
    rows, failures = [], []
    if markdown:
        rows += ["| Preset | MATERIAL | DECAY | SENSITIVITY | What it is for | Measured on | Hits it is for, tapped "
                 "| Hits to leave alone, tapped | SENSITIVITY that taps all the first and none of the second |",
                 "|---|---|---|---|---|---|---|---|---|"]
    for preset in presets_table():
        source, wanted = TARGETS[preset["slug"]]
        path, events = grooves[source]
        counts, extra = score(events, triggers(args.renderer, path, ["--preset", preset["name"]]), wanted)
        got = sum(counts[c][0] for c in wanted)
        of = sum(counts[c][1] for c in wanted)
        others = sorted(c for c in counts if c not in wanted)
        bad = sum(counts[c][0] for c in others)
        alone = "%d of %d (%s)" % (bad, sum(counts[c][1] for c in others), ", ".join("%d %s" % (counts[c][1], c) for c in others))
        if extra:
            alone += ", and %d taps on no hit" % extra
        if got != of or bad or extra:
            failures.append("%s tapped %d of %d hits it is for; %s of those to leave alone" % (preset["name"], got, of, alone))
        window = sensitivity_window(args.renderer, path, events, wanted) if markdown or args.windows else None
        if markdown:
            rows.append("| %s | %.2f | %g ms | %.2f | %s | %s | %d of %d (%s) | %s | %s |" % (
                preset["name"], preset["material"], preset["decay"], preset["sensitivity"], preset["purpose"],
                source + " microphone", got, of, ", ".join(sorted(wanted)), alone, window))
        else:
            rows.append("%-14s on the %s microphone: tapped %d of %d hits it is for; %s of those to leave alone%s" % (
                preset["name"], source, got, of, alone, "; window " + window if window else ""))
    if not args.check:
        print("\n".join(rows))
    return rows, failures


def sensitivity_window(renderer, path, events, wanted):
    """The SENSITIVITY values, in steps of 0.02, that tap every wanted hit and nothing else."""
    good = []
    for s in range(0, 101, 2):
        counts, extra = score(events, triggers(renderer, path, ["--sensitivity", "%.2f" % (s / 100)]), wanted)
        if extra == 0 and all((counts[c][0] == counts[c][1]) if c in wanted else counts[c][0] == 0 for c in counts):
            good.append(s / 100)
    return ("%.2f to %.2f" % (good[0], good[-1])) if good else "none"

if __name__ == "__main__":
    main()
