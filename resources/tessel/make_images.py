#!/usr/bin/env python3
"""Draws the wizard pictures that Tessel carries as IMAGES resources.

Tall pictures are the side panels of the wizard pages, wide ones its banners:
a deep blue gradient with a light shield-and-key emblem. Each is written as a
whole 24-bit BMP file; 3016 is a JPEG made from one of them."""
import math
import os
import struct
import subprocess
import sys

SIZES = {3007: (141, 323), 3008: (271, 90), 3009: (128, 294), 3010: (140, 325),
         3011: (139, 328), 3012: (419, 117), 3014: (139, 327)}


def pixel(x, y, w, h, variant):
    t = y / max(h - 1, 1)
    s = x / max(w - 1, 1)
    # Gradient from a deep to a lighter blue, a faint diagonal sheen.
    r = 18 + 40 * t + 10 * s
    g = 42 + 70 * t + 12 * s
    b = 96 + 110 * t
    sheen = 0.5 + 0.5 * math.sin((x + y + variant * 17) / 23.0)
    r, g, b = r + 8 * sheen, g + 10 * sheen, b + 12 * sheen
    # The emblem: a ring with a key bit, centred in the upper part.
    cx, cy = w * (0.5 if h > w else 0.18), h * (0.3 if h > w else 0.5)
    rad = min(w, h) * (0.28 if h > w else 0.32)
    d = math.hypot(x - cx, y - cy)
    if abs(d - rad) < max(2.0, rad * 0.12):
        r, g, b = 225, 235, 250
    elif d < rad * 0.35:
        r, g, b = 200, 215, 245
    elif abs(y - cy) < rad * 0.09 and cx <= x <= cx + rad * 1.9 and (h > w or x < w * 0.4):
        r, g, b = 200, 215, 245
    return int(min(r, 255)), int(min(g, 255)), int(min(b, 255))


def bmp(w, h, variant):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y, w, h, variant)
            line += bytes((b, g, r))
        line += b"\0" * (row - w * 3)
        data += line
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + bytes(data)


def main(out):
    os.makedirs(out, exist_ok=True)
    for rid, (w, h) in SIZES.items():
        with open(os.path.join(out, "image_%d.bmp" % rid), "wb") as f:
            f.write(bmp(w, h, rid))
    jpg = os.path.join(out, "image_3016.jpg")
    subprocess.run(["convert", os.path.join(out, "image_3012.bmp"), "-quality", "90", jpg], check=True)


if __name__ == "__main__":
    main(sys.argv[1])
