"""Compares the LV2 editor's window, taken with xwd, with the VST3 editor's PNG snapshot: the
same size, and nearly the same pixels. The two are drawn by different rasterisers (Cairo and
JUCE's own), so edges and glyphs differ a little; a missing or misplaced part, a wrong colour or
a knob at another value differs a lot. Prints the figures it judged by.
    compare_editor_pictures.py EDITOR.xwd SNAPSHOT.png [LEFT TOP]
LEFT and TOP: the picture starts that many pixels into the editor (the X server clips a window
that starts off the screen's edge); the rest of the editor is compared."""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    assert bits_per_pixel == 32, "xwd: %d bits per pixel" % bits_per_pixel
    pixels = data[header_size + 12 * ncolors:]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    fmt = "<I" if byte_order == 0 else ">I"
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            (p,) = struct.unpack_from(fmt, pixels, y * bytes_per_line + 4 * x)
            row.append(tuple((p & m) >> s for m, s in zip(masks, shifts)))
        rows.append(row)
    return width, height, rows


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "PNG kind not read here"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xff
            elif kind == 2:
                line[i] = (line[i] + b) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xff
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xff
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def main():
    w1, h1, lv2 = read_xwd(sys.argv[1])
    w2, h2, vst3 = read_png(sys.argv[2])
    left, top = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (0, 0)
    if (w1 + left, h1 + top) != (w2, h2):
        sys.exit("FAILED: the LV2 editor is %d x %d, the VST3 editor %d x %d" % (w1 + left, h1 + top, w2, h2))
    vst3 = [row[left:] for row in vst3[top:]]
    total = far = 0
    for y in range(h1):
        for x in range(w1):
            d = max(abs(a - b) for a, b in zip(lv2[y][x], vst3[y][x]))
            total += d
            far += d > 64
    mean, share = total / (w1 * h1), far / (w1 * h1)
    print("editor pictures: mean difference %.2f of 255, %.2f %% of pixels differ by more than 64" % (mean, 100 * share))
    # The two rasterisers differ at the glyphs' and arcs' edges (see docs/measurements.md,
    # "The LV2 bundle in jalv").
    if mean > 4.0 or share > 0.03:
        sys.exit("FAILED: the LV2 editor does not look as the VST3 editor does")


main()
