#!/usr/bin/python3
"""pngstat.py PNG R G B [TOL]: counts the pixels of colour (R, G, B), each
channel within TOL (default 0), in an 8-bit RGB or RGBA PNG and prints
"count mean_row height", mean_row being the mean row index of those pixels
(-1 when there are none). Standard library only."""
import struct
import sys
import zlib


def rows(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype not in (2, 6):
                sys.exit(f"{path}: colour type {ctype}, depth {depth} not handled")
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        ftype, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        prev = line
        yield [tuple(line[x * bpp:x * bpp + 3]) for x in range(width)]


want = tuple(int(v) for v in sys.argv[2:5])
tol = int(sys.argv[5]) if len(sys.argv) > 5 else 0


def match(px):
    return all(abs(p - w) <= tol for p, w in zip(px, want))



count = total = height = 0
for y, row in enumerate(rows(sys.argv[1])):
    height += 1
    n = sum(1 for px in row if match(px))
    count += n
    total += n * y
print(count, f"{total / count:.1f}" if count else "-1", height)
