#!/usr/bin/env python3
"""Draws the busy animation (a dot running round a ring, 12 frames of 32 x 32)
as an animated cursor file of icons, and with --variants the damaged and
other forms the tests load."""
import math
import os
import struct
import sys

SIZE = 32


def image(frame, frames):
    rows = []
    angle = 2 * math.pi * frame / frames
    dx, dy = math.cos(angle) * 10, math.sin(angle) * 10
    c = (SIZE - 1) / 2
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            if math.hypot(x - c - dx, y - c - dy) < 4:
                row += bytes((40, 90, 230, 255))
            elif abs(d - 10) < 1.5:
                row += bytes((200, 200, 200, 255))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask = b"\0" * (((SIZE + 31) // 32) * 4 * SIZE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    img = header + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(img), 22) + img


def chunk(fourcc, data):
    out = fourcc + struct.pack("<I", len(data)) + data
    return out + (b"\0" if len(data) % 2 else b"")


def ani(frames=12, icons=None, rates=None, seq=None, default_rate=6, anih=True):
    icons = frames if icons is None else icons
    steps = len(seq) if seq else frames
    body = b"ACON"
    if anih:
        body += chunk(b"anih", struct.pack("<9I", 36, frames, steps, 0, 0, 0, 0, default_rate, 1))
    if rates is not None:
        body += chunk(b"rate", struct.pack("<%dI" % len(rates), *rates))
    if seq is not None:
        body += chunk(b"seq ", struct.pack("<%dI" % len(seq), *seq))
    fram = b"fram" + b"".join(chunk(b"icon", image(i, frames)) for i in range(icons))
    body += chunk(b"LIST", fram)
    return chunk(b"RIFF", body)


def main(out, variants):
    os.makedirs(out, exist_ok=True)
    files = {"busy.ani": ani(rates=[4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7])}
    if variants:
        files["busy_short.ani"] = ani(icons=11, rates=[5] * 12)
        files["busy_zero_rate.ani"] = ani(frames=3, default_rate=0)
        files["busy_seq.ani"] = ani(frames=3, seq=[2, 0, 1, 1], rates=[1, 2, 3, 4])
        files["busy_no_header.ani"] = ani(anih=False)
        files["busy_not_riff.ani"] = b"ACON" + b"\0" * 40
        files["busy_huge_count.ani"] = ani(frames=3).replace(
            struct.pack("<9I", 36, 3, 3, 0, 0, 0, 0, 6, 1), struct.pack("<9I", 36, 0x40000000, 3, 0, 0, 0, 0, 6, 1))
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], "--variants" in sys.argv[2:])
