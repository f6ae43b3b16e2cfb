#!/usr/bin/env python3
"""Draws the skin's bitmaps (ids 31-114) as 24-bit BMP files and writes
skin_pictures.h, the table of every id's width, height and centre colour.

Every picture is drawn from the colour table of the string resources: a frame
of the darker blue, a soft gradient, and a centre in the piece's own colour, so
that each state of each piece can be told apart by its centre pixel."""
import os
import struct
import sys

# The colour table (strings 1-17) as the program reads it.
TEXT = (3, 19, 114)
WHITE = (255, 255, 255)
PALE = (225, 237, 255)
BACK = (226, 233, 245)
GREY = (96, 96, 96)
MENU = (216, 228, 245)
MID = (136, 174, 225)
DEEP = (9, 98, 196)
LIGHT = (242, 247, 255)
HOT = (132, 171, 225)
EDGE = (81, 124, 206)

NORMAL, PRESSED, HOVER, PRESSED_HOVER, DISABLED = LIGHT, MID, HOT, DEEP, PALE

# id: (width, height, centre colour, kind)
PIECES = {}


def add(ids, w, h, centre, kind):
    for i in ids:
        PIECES[i] = (w, h, centre, kind)


# Scroll bars: vertical pieces are 17 wide, horizontal ones 17 high.
add([35, 37, 48, 50], 17, 17, NORMAL, "arrow")      # arrows, normal
add([36, 38, 49, 51], 17, 17, PRESSED, "arrow")     # arrows, pressed
add([43, 39, 55, 56], 17, 17, HOVER, "arrow")       # arrows, hover
add([34], 17, 1, MENU, "track")
add([47], 1, 17, MENU, "track")
add([33, 31], 17, 4, MID, "thumb")
add([32], 17, 1, MID, "thumb")
add([42, 40], 17, 4, DEEP, "thumb")
add([41], 17, 1, DEEP, "thumb")
add([44, 46], 4, 17, MID, "thumb")
add([45], 1, 17, MID, "thumb")
add([52, 54], 4, 17, DEEP, "thumb")
add([53], 1, 17, DEEP, "thumb")
# Frame of controls, 2 px thick: bottom, left, bottom-left, top-left, right,
# bottom-right, top-right, top.
add([57, 64], 1, 2, EDGE, "edge")
add([58, 61], 2, 1, EDGE, "edge")
add([59, 60, 62, 63], 2, 2, EDGE, "edge")
add([65], 16, 17, HOT, "arrow")
# Push-button faces: ends 4x23, middles 1x23.
add([66, 68], 4, 23, NORMAL, "end")
add([70], 1, 23, NORMAL, "face")
add([67, 69], 4, 23, PRESSED, "end")
add([71], 1, 23, PRESSED, "face")
add([73, 74], 4, 23, HOVER, "end")
add([72], 1, 23, HOVER, "face")
add([75, 77], 4, 23, PRESSED_HOVER, "end")
add([76], 1, 23, PRESSED_HOVER, "face")
# Boxes 11x11: check box checked hover 78, unchecked hover 79, checked 80,
# unchecked 81; radio the same from 82.
add([78, 82], 11, 11, DEEP, "box")
add([79, 83], 11, 11, HOT, "box")
add([80, 84], 11, 11, TEXT, "box")
add([81, 85], 11, 11, WHITE, "box")
# Caption band, 23 high: left end, middle, right end; active, inactive.
add([86, 90], 6, 23, DEEP, "band")
add([88], 1, 23, DEEP, "band")
add([87, 91], 6, 23, GREY, "band")
add([89], 1, 23, GREY, "band")
# Caption buttons: minimize 92-94, close 95-97, custom 98-103.
add([92], 23, 23, MID, "button")
add([93], 23, 23, TEXT, "button")
add([94], 23, 23, HOT, "button")
add([95], 23, 23, (200, 60, 60), "button")
add([96], 23, 23, (120, 20, 20), "button")
add([97], 23, 23, (235, 110, 100), "button")
add([98, 99], 23, 23, MID, "button")
add([100, 101], 23, 23, TEXT, "button")
add([102, 103], 23, 23, HOT, "button")
# Dialog frame, 4 px thick: top, left, right, bottom, then the corners.
add([104, 107], 1, 4, DEEP, "edge")
add([105, 106], 4, 1, DEEP, "edge")
add([108, 109, 110, 111], 4, 4, DEEP, "edge")
# Slider thumb: normal, hover, dragged.
add([112], 11, 21, NORMAL, "thumb")
add([113], 11, 21, HOVER, "thumb")
add([114], 11, 21, PRESSED, "thumb")


def unique_centres():
    """Nudges colours so that no two ids share a centre colour."""
    seen = set()
    out = {}
    for rid in sorted(PIECES):
        w, h, (r, g, b), kind = PIECES[rid]
        step = 0
        while (r, g, b) in seen:
            step += 1
            base = PIECES[rid][2][0]
            # A small step darker (lighter near black), never wrapping round.
            r = base - 3 * step if base - 3 * step >= 0 else base + 3 * step
        seen.add((r, g, b))
        out[rid] = (w, h, (r, g, b), kind)
    return out


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def pixel(x, y, w, h, centre, kind):
    cx, cy = w // 2, h // 2
    if (x, y) == (cx, cy):
        return centre
    if w < 3 or h < 3:
        # A stretched piece or a thin edge: one colour across its length, a
        # gradient away from the centre line across a long side.
        across, n = (y, h) if h > w else (x, w)
        if n < 5 or abs(across - n // 2) <= n // 6:
            return centre
        return mix(centre, EDGE, 0.6 * abs(across - n // 2) / (n / 2))
    # The middle third is the centre colour, so that it survives stretching.
    if abs(x - cx) <= w // 6 and abs(y - cy) <= h // 6:
        return centre
    border = x == 0 or y == 0 or x == w - 1 or y == h - 1
    if border:
        return EDGE if kind != "band" else mix(centre, TEXT, 0.4)
    d = max(abs(x - cx) / max(w / 2, 1), abs(y - cy) / max(h / 2, 1))
    c = mix(centre, WHITE, 0.25 * d)
    if kind == "box" and abs(x - cx) <= 2 and abs(y - cy) <= 2:
        return centre
    return c


def bmp(w, h, centre, kind):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y, w, h, centre, kind)
            line += bytes((b, g, r))
        line += b"\0" * (row - w * 3)
        data += line
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + bytes(data)


def main(out):
    os.makedirs(out, exist_ok=True)
    pieces = unique_centres()
    rc = ["// Written by make_skin.py: the skin's bitmaps."]
    hdr = ["// Written by make_skin.py: size and centre colour of every skin bitmap.",
           "#pragma once", "", "struct SkinPicture {", "    unsigned id, width, height;",
           "    unsigned char red, green, blue;", "};", "",
           "static const SkinPicture kSkinPictures[] = {"]
    for rid in sorted(pieces):
        w, h, centre, kind = pieces[rid]
        name = "skin_%d.bmp" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp(w, h, centre, kind))
        rc.append('%d BITMAP "%s"' % (rid, name))
        hdr.append("    {%d, %d, %d, %d, %d, %d}," % ((rid, w, h) + centre))
    hdr += ["};", ""]
    with open(os.path.join(out, "skin_bitmaps.rc"), "w") as f:
        f.write("\n".join(rc) + "\n")
    with open(os.path.join(out, "skin_pictures.h"), "w") as f:
        f.write("\n".join(hdr))


if __name__ == "__main__":
    main(sys.argv[1])
