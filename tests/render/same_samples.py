"""Exits 0 when two float WAV files (as the renderer and flintwick-lv2-host write them, through
different writers) hold the same channels, rate and samples, bit for bit; otherwise says where
they first differ.
    same_samples.py A.wav B.wav"""
import os
import sys

sys.dont_write_bytecode = True  # the checks leave nothing in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "helpers"))
from wavfile import Wav  # noqa: E402

a, b = Wav(sys.argv[1]), Wav(sys.argv[2])
if (a.channels, a.rate) != (b.channels, b.rate) or not a.is_float or not b.is_float:
    sys.exit("different formats: %s and %s" % ((a.format, a.channels, a.rate, a.bits), (b.format, b.channels, b.rate, b.bits)))
if a.body != b.body:
    first = next((i for i in range(min(len(a.body), len(b.body)) // 4) if a.body[4 * i:4 * i + 4] != b.body[4 * i:4 * i + 4]), None)
    where = "lengths %d and %d" % (len(a.body), len(b.body)) if first is None else "sample %d of channel %d" % (first // a.channels, first % a.channels)
    sys.exit("the samples differ: %s" % where)
