#!/usr/bin/env python3
"""Draws the skin's bitmaps (ids 31-114) as 24-bit BMP files and writes
skin_pictures.h, the table of every id's width, height and centre colour.

Every picture is drawn from the colour table of the string resources: a frame
of the darker blue, a soft gradient, and a centre in the piece's own colour, so
that each state of each piece can be told apart by its centre pixel. The
caption buttons are faces with their glyphs (a bar, a cross, a pin); their
centre pixel is the glyph's or the face's own colour in that state."""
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
# Light enough that the caption texts of the colour table (navy when
# active, grey when not) read on them.
BAND = (150, 190, 240)
BAND_INACTIVE = (208, 213, 222)
add([86, 90], 6, 23, BAND, "band")
add([88], 1, 23, BAND, "band")
add([87, 91], 6, 23, BAND_INACTIVE, "band")
add([89], 1, 23, BAND_INACTIVE, "band")
# Caption buttons: minimize 92-94, close 95-97, the pin (always on top) 98-103
# unchecked and checked; each normal, pressed, hot. Their centre is drawn.
add([92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103], 23, 23, None, "button")
# Dialog frame, 4 px thick: top, left, right, bottom, then the corners.
add([104, 107], 1, 4, DEEP, "edge")
add([105, 106], 4, 1, DEEP, "edge")
add([108, 109, 110, 111], 4, 4, DEEP, "edge")
# Slider thumb: normal, hover, dragged.
add([112], 11, 21, NORMAL, "thumb")
add([113], 11, 21, HOVER, "thumb")
add([114], 11, 21, PRESSED, "thumb")


# ---------------------------------------------------------------- caption buttons

# state: face top, face bottom, outline, inner top line, glyph. Hot is lighter,
# pressed sits in (dark inner line, face lighter at the bottom).
FACES = {
    "normal": ((86, 148, 226), (38, 110, 206), (14, 60, 146), (138, 188, 244), (242, 246, 252)),
    "hot": ((134, 190, 250), (74, 144, 234), (22, 74, 164), (206, 231, 255), (255, 255, 255)),
    "pressed": ((22, 74, 162), (54, 120, 212), (8, 38, 106), (12, 50, 126), (220, 229, 244)),
}
# Close turns red under the mouse.
CLOSE_FACES = dict(FACES, hot=((240, 98, 86), (202, 42, 32), (120, 16, 12), (255, 170, 158), (255, 255, 255)),
                   pressed=((138, 20, 14), (186, 44, 34), (90, 10, 6), (100, 12, 8), (246, 222, 220)))
# The pin: unchecked it lies loose, checked it is pushed in and its face stays in.
PIN_FACES = dict(FACES, normal=FACES["normal"][:4] + ((240, 245, 252),),
                 hot=FACES["hot"][:4] + ((253, 254, 255),), pressed=FACES["pressed"][:4] + ((218, 228, 243),))
PIN_CHECKED = {
    "normal": ((30, 86, 176), (60, 128, 218), (10, 44, 118), (18, 60, 140), (236, 242, 252)),
    "hot": ((52, 114, 204), (90, 158, 238), (14, 56, 136), (30, 82, 166), (250, 252, 255)),
    "pressed": ((16, 62, 146), (42, 106, 198), (6, 32, 96), (8, 42, 112), (214, 224, 240)),
}

SAMPLES = 4  # per pixel and axis, for smooth edges
AXIS = 11.5  # the middle of a 23-pixel button


def rounded(x, y, x0, y0, x1, y1, r):
    """Whether (x, y) lies in [x0, x1) x [y0, y1) with corners of radius r."""
    if not (x0 <= x < x1 and y0 <= y < y1):
        return False
    cx, cy = min(max(x, x0 + r), x1 - r), min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(x, y, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
    return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half


def bar(x, y):
    return 7 <= x < 16 and 14 <= y < 17


def cross(x, y):
    return near_segment(x, y, 7.5, 7.5, 15.5, 15.5, 1.35) or near_segment(x, y, 15.5, 7.5, 7.5, 15.5, 1.35)


def pin(u, v, needle):
    """An upright pin: head, body, plate and a needle down to v = needle."""
    return (rounded(u, v, 8, 3, 15, 7, 1.5) or (9.5 <= u < 13.5 and 6 <= v < 12.5) or
            rounded(u, v, 6.5, 12, 16.5, 14.5, 1) or near_segment(u, v, AXIS, 14, AXIS, needle, 0.75))


def loose_pin(x, y):
    # Lying on its side, the needle to the left.
    return pin(y, 2 * AXIS - x, 21)


def pushed_pin(x, y):
    # Upright, the needle partly in.
    return pin(x, y, 17.5)


# id: (glyph, faces, state)
BUTTONS = {92: (bar, FACES, "normal"), 93: (bar, FACES, "pressed"), 94: (bar, FACES, "hot"),
           95: (cross, CLOSE_FACES, "normal"), 96: (cross, CLOSE_FACES, "pressed"), 97: (cross, CLOSE_FACES, "hot"),
           98: (loose_pin, PIN_FACES, "normal"), 99: (pushed_pin, PIN_CHECKED, "normal"),
           100: (loose_pin, PIN_FACES, "pressed"), 101: (pushed_pin, PIN_CHECKED, "pressed"),
           102: (loose_pin, PIN_FACES, "hot"), 103: (pushed_pin, PIN_CHECKED, "hot")}


def coverage(inside, x, y):
    n = 0
    for j in range(SAMPLES):
        for i in range(SAMPLES):
            if inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES):
                n += 1
    return n / float(SAMPLES * SAMPLES)


def button(rid, band):
    """Rows of the caption button rid on the band's colour band(y), and the
    first pixel of the 3x3 block round the centre that is one colour."""
    glyph, faces, state = BUTTONS[rid]
    top, bottom, outline, line, ink = faces[state]
    shift = 1 if state == "pressed" else 0  # a pressed glyph moves in with the face
    rows = []
    for y in range(23):
        row = []
        for x in range(23):
            c = band(y)
            c = mix(c, outline, coverage(lambda u, v: rounded(u, v, 0, 0, 23, 23, 3), x, y))
            inner = coverage(lambda u, v: rounded(u, v, 1, 1, 22, 22, 2), x, y)
            c = mix(c, mix(top, bottom, (y - 1) / 20.0), inner)
            if y == 1 or (state == "pressed" and x == 1):
                c = mix(c, line, inner * 0.8)
            c = mix(c, (0, 30, 80), 0.45 * coverage(lambda u, v: glyph(u - shift - 1, v - shift - 1), x, y))
            c = mix(c, ink, coverage(lambda u, v: glyph(u - shift, v - shift), x, y))
            row.append(c)
        rows.append(row)
    return rows, 10 + shift


def unique_centres():
    """Nudges colours so that no two ids share a centre colour; the drawn
    pieces (caption buttons) come with their rows."""
    seen = set()
    out = {}
    for rid in sorted(PIECES):
        w, h, centre, kind = PIECES[rid]
        rows = None
        if kind == "button":
            band = out[88][2]  # the buttons stand on the active band
            rows, first = button(rid, lambda y: pixel(0, y, 1, 23, band, "band"))
            centre = rows[h // 2][w // 2]
        r, g, b = centre
        step = 0
        while (r, g, b) in seen:
            step += 1
            base = centre[0]
            # A small step darker (lighter near black), never wrapping round.
            r = base - 3 * step if base - 3 * step >= 0 else base + 3 * step
        seen.add((r, g, b))
        if rows:
            # The 3x3 block round the centre is its colour, so that it survives
            # the button's stretching into the band.
            for y in range(first, first + 3):
                for x in range(first, first + 3):
                    rows[y][x] = (r, g, b)
        out[rid] = (w, h, (r, g, b), kind, rows)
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


def bmp(w, h, centre, kind, rows=None):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(w):
            r, g, b = rows[y][x] if rows else pixel(x, y, w, h, centre, kind)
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
        w, h, centre, kind, rows = pieces[rid]
        name = "skin_%d.bmp" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp(w, h, centre, kind, rows))
        rc.append('%d BITMAP "%s"' % (rid, name))
        hdr.append("    {%d, %d, %d, %d, %d, %d}," % ((rid, w, h) + centre))
    hdr += ["};", ""]
    with open(os.path.join(out, "skin_bitmaps.rc"), "w") as f:
        f.write("\n".join(rc) + "\n")
    with open(os.path.join(out, "skin_pictures.h"), "w") as f:
        f.write("\n".join(hdr))


if __name__ == "__main__":
    main(sys.argv[1])
