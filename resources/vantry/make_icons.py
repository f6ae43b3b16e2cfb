#!/usr/bin/python3
"""Draws the program's icons (the chat bubbles with a padlock of the main
window's pictures, from the Tango icon theme) as .ico files.

usage: make_icons.py OUT_DIR [ICON_THEME_DIR]"""
import os
import struct
import sys

import make_main_pictures as pictures


def ico(sizes):
    # The image part of a one-picture .ico, without its 22-byte head.
    images = [pictures.ico(pictures.program_logo(s))[22:] for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def picture(size, inside):
    """A 32-bit image with its mask from inside(x, y) -> (b, g, r) or None, top row first."""
    rows, mask_rows = [], []
    stride = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):  # bottom-up
        row, bits = bytearray(), bytearray(stride)
        for x in range(size):
            c = inside(x, y)
            if c is None:
                row += bytes((0, 0, 0, 0))
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                row += bytes((c[0], c[1], c[2], 255))
        rows.append(bytes(row))
        mask_rows.append(bytes(bits))
    pixels, mask = b"".join(rows), b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def single(img, size, kind=1, hotspot=(0, 0)):
    planes, bits = (1, 32) if kind == 1 else hotspot
    out = struct.pack("<HHH", 0, kind, 1)
    out += struct.pack("<BBBBHHII", size, size, 0, 0, planes, bits, len(img), 22)
    return out + img


def check(colour):
    """The check mark of a menu item: two strokes, 16 x 16."""
    def inside(x, y):
        on_short = 3 <= x <= 6 and abs((y - 8) - (x - 3)) <= 1
        on_long = 6 <= x <= 12 and abs((y - 11) + (x - 6)) <= 1
        return colour if on_short or on_long else None
    return single(picture(16, inside), 16)


def splitter(vertical):
    """Two arrows out of a bar, black with a white rim, 32 x 32, hot spot in the middle."""
    def black(x, y):
        a, b = (x, y) if vertical else (y, x)  # a along the movement
        off = abs(b - 16)
        shaft = off <= 1 and 6 <= a <= 26
        heads = (3 <= a <= 8 and off <= a - 3) or (24 <= a <= 29 and off <= 29 - a)
        bar = abs(a - 16) <= 1 and off <= 9
        return shaft or heads or bar

    def inside(x, y):
        if black(x, y):
            return (0, 0, 0)
        if any(black(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            return (255, 255, 255)
        return None
    return single(picture(32, inside), 32, kind=2, hotspot=(16, 16))


def hand():
    """A pointing hand, white with a black rim, 32 x 32, hot spot at the finger's tip."""
    def solid(x, y):
        finger = 9 <= x <= 13 and 3 <= y <= 17 and not (y == 3 and x in (9, 13))
        knuckles = any(a <= x <= a + 3 and 11 <= y <= 17 for a in (14, 18)) or (22 <= x <= 24 and 13 <= y <= 19)
        palm = 6 <= x <= 24 and 16 <= y <= 27 and not (y >= 26 and x in (6, 24))
        thumb = 4 <= x <= 8 and 15 <= y <= 21 and x + (21 - y) >= 6
        return finger or knuckles or palm or thumb

    def inside(x, y):
        if solid(x, y):
            return (255, 255, 255)
        if any(solid(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            return (0, 0, 0)
        return None
    return single(picture(32, inside), 32, kind=2, hotspot=(11, 2))


def main(out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vantry.ico"), "wb") as f:
        f.write(ico([32, 16]))
    with open(os.path.join(out, "vantry_small.ico"), "wb") as f:
        f.write(ico([16]))
    with open(os.path.join(out, "menu_check.ico"), "wb") as f:
        f.write(check((40, 30, 10)))
    with open(os.path.join(out, "menu_check_disabled.ico"), "wb") as f:
        f.write(check((225, 171, 132)))
    with open(os.path.join(out, "split_we.cur"), "wb") as f:
        f.write(splitter(True))
    with open(os.path.join(out, "split_ns.cur"), "wb") as f:
        f.write(splitter(False))
    with open(os.path.join(out, "link_hand.cur"), "wb") as f:
        f.write(hand())


if __name__ == "__main__":
    if len(sys.argv) > 2:
        pictures.THEME = sys.argv[2]
    main(sys.argv[1])
