"""Exits 0 when two float WAV files (as the renderer and flintwick-lv2-host write them, through
different writers) hold the same channels, rate and samples, bit for bit; otherwise says where
they first differ.
    same_samples.py A.wav B.wav"""
import struct
import sys


def read(path):
    data = open(path, "rb").read()
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHI", data[pos + 8:pos + 16])
        if cid == b"data":
            return fmt, data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    sys.exit("FAILED: no data chunk in " + path)


(fa, a), (fb, b) = read(sys.argv[1]), read(sys.argv[2])
if fa[1:] != fb[1:] or fa[0] not in (3, 0xfffe) or fb[0] not in (3, 0xfffe):
    sys.exit("different formats: %s and %s" % (fa, fb))
if a != b:
    first = next((i for i in range(min(len(a), len(b)) // 4) if a[4 * i:4 * i + 4] != b[4 * i:4 * i + 4]), None)
    where = "lengths %d and %d" % (len(a), len(b)) if first is None else "sample %d of channel %d" % (first // fa[1], first % fa[1])
    sys.exit("the samples differ: %s" % where)
