"""Judges WAV files exported by Ardour before they are compared: every sample finite and within
what the dry input (at most 1) and the plug-in's taps can hold.

Ardour 7.3's exporter has written garbage (values near 1e28, the same bytes each time) into the
first one or two frames of 2048-frame chunks, with no plug-in in the session as well: memory
freed wrongly, as far as was seen here. Such an export still fails, named as Ardour's fault:
exit status 2. Out-of-range values anywhere else: exit status 1.

    judge_ardour_exports.py WAV...
"""
import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # the checks leave nothing in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "helpers"))
from wavfile import Wav  # noqa: E402

# The dry input peaks at 1. One tap voice's output is below 3.5 times the l1 norm of its
# band-pass filter's impulse response (10.2 at Q 8) for noise within +-1, and its other terms
# below that; 16 voices under the output gain of 0.6 stay below 343.
BOUND = 1.0 + 343.0
CHUNK = 2048


def samples(path):
    """The channel count and float samples of an export."""
    wav = Wav(path)
    if not wav.is_float:
        raise SystemExit("FAILED: %s is not 32-bit float (format %s)" % (path, wav.format))
    return wav.channels, wav.samples()


def main():
    ardours = False
    for path in sys.argv[1:]:
        channels, values = samples(path)
        bad = [i for i, v in enumerate(values) if not math.isfinite(v) or abs(v) > BOUND]
        if not bad:
            continue
        frames = sorted(set(i // channels for i in bad))
        where = ", ".join("frame %d channel %d: %r (bytes %s)" % (i // channels, i % channels, values[i],
                                                                 struct.pack("<f", values[i]).hex(" "))
                          for i in bad[:6])
        more = ", ..." if len(bad) > 6 else ""
        name = os.path.basename(path)
        if all(f >= CHUNK and f % CHUNK < 2 for f in frames):
            print("FAILED: %s holds Ardour's chunk-start garbage at %d frames (%s%s): Ardour's heap fault, not the plug-in's"
                  % (name, len(frames), where, more))
            ardours = True
        else:
            print("FAILED: %s holds %d samples out of range, not only at the starts of Ardour's export chunks: %s%s"
                  % (name, len(bad), where, more))
            return 1
    return 2 if ardours else 0


if __name__ == "__main__":
    sys.exit(main())
