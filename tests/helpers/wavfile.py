"""The WAV files the checks read and write, with Python's standard library alone (its wave module
reads no floating-point WAV): the format chunk, the samples, and a copy with other samples or
another rate under the same header."""
import struct

FLOAT_FORMATS = (3, 0xFFFE)  # IEEE float, and the extensible format the renderer writes it in


class Wav:
    def __init__(self, path):
        self.path = path
        self.bytes = open(path, "rb").read()
        self.format = self.channels = self.rate = self.bits = None
        self.fmt_at = self.data_at = None
        pos = 12
        while pos + 8 <= len(self.bytes):
            cid, size = self.bytes[pos:pos + 4], struct.unpack("<I", self.bytes[pos + 4:pos + 8])[0]
            if cid == b"fmt ":
                self.fmt_at = pos + 8
                self.format, self.channels, self.rate = struct.unpack("<HHI", self.bytes[pos + 8:pos + 16])
                self.bits = struct.unpack("<H", self.bytes[pos + 22:pos + 24])[0]
            if cid == b"data":
                self.data_at, self.body = pos + 8, self.bytes[pos + 8:pos + 8 + size]
                return
            pos += 8 + size + (size & 1)
        raise SystemExit("FAILED: no data chunk in " + path)

    @property
    def is_float(self):
        return self.format in FLOAT_FORMATS and self.bits == 32

    def samples(self):
        """The samples, interleaved, as floats: 32-bit float as they are, 32-bit integers
        scaled to full scale 1."""
        count = len(self.body) // 4
        if self.is_float:
            return struct.unpack("<%df" % count, self.body[:count * 4])
        if self.bits == 32:
            return [v / 2147483648.0 for v in struct.unpack("<%di" % count, self.body[:count * 4])]
        raise SystemExit("FAILED: %s holds neither 32-bit float nor 32-bit integer samples" % self.path)

    def save(self, path, body=None, rate=None):
        """Writes this file's header with another data chunk or rate (the byte rate follows)."""
        body = self.body if body is None else body
        head = bytearray(self.bytes[:self.data_at - 4] + struct.pack("<I", len(body)))
        if rate is not None:
            struct.pack_into("<II", head, self.fmt_at + 4, rate, rate * self.channels * self.bits // 8)
        out = head + body
        struct.pack_into("<I", out, 4, len(out) - 8)
        open(path, "wb").write(out)
