#!/usr/bin/env python3
"""Draws the program's icons (a light ring with a key bit on deep blue) as .ico files."""
import math
import os
import struct
import sys


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(size):
            cx = cy = (size - 1) / 2
            d = math.hypot(x - cx, y - cy)
            r = size * 0.30
            if d > size * 0.48:
                row += bytes((0, 0, 0, 0))
            elif abs(d - r) < size * 0.07 or (abs(y - cy) < size * 0.05 and cx <= x <= size * 0.92):
                row += bytes((250, 235, 225, 255))
            else:
                row += bytes((150, 70, 25, 255))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def ico(sizes):
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def main(out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vantry.ico"), "wb") as f:
        f.write(ico([32, 16]))
    with open(os.path.join(out, "vantry_small.ico"), "wb") as f:
        f.write(ico([16]))


if __name__ == "__main__":
    main(sys.argv[1])
