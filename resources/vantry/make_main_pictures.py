#!/usr/bin/env python3
"""Draws the main window's pictures: the picture buttons' bitmaps, the frame
statics, the tree and status icons and the animated event icons ("ani"
resources, RIFF "ACON"). Writes main_pictures.rc and main_pictures.h, the table
of every picture's size and centre colour (and every animation frame's colour),
so that tests can tell each picture, state and frame by a pixel.

Buttons that draw transparently (status, view toggle, tool-column toggle) are
drawn on the key colour 0xFF00FF outside a rounded face."""
import os
import struct
import sys

KEY = (255, 0, 255)
EDGE = (81, 124, 206)
WHITE = (255, 255, 255)

# id: (width, height, kind) with kind "button", "keyed" (transparent) or "static"
BITMAPS = {}
STATE_SHADES = (0, 30, 60, 90)  # normal, focus, pressed, hover


def add_set(ids, w, h, kind, base):
    # ids in the order normal, focus, pressed, hover
    for n, rid in enumerate(ids):
        BITMAPS[rid] = (w, h, kind, base, n)


add_set([586, 584, 587, 585], 32, 32, "button", (40, 90, 170))     # archive
add_set([590, 589, 591, 588], 32, 32, "button", (50, 140, 90))     # conference
add_set([760, 758, 757, 759], 32, 32, "button", (170, 100, 40))    # file transfer
add_set([594, 600, 595, 593], 32, 32, "button", (120, 60, 160))    # history
add_set([598, 596, 599, 597], 32, 32, "button", (30, 140, 150))    # search
add_set([686, 684, 679, 685], 32, 32, "button", (160, 50, 90))     # multimedia chat
add_set([681, 683, 682, 680], 32, 32, "button", (90, 120, 30))     # voice chat
add_set([629, 631, 628, 630], 40, 22, "button", (20, 60, 130))     # main menu
add_set([635, 633, 636, 634], 64, 22, "keyed", (30, 170, 40))      # status online
add_set([664, 662, 661, 663], 64, 22, "keyed", (120, 120, 120))    # status offline
add_set([660, 658, 657, 659], 64, 22, "keyed", (200, 170, 20))     # status away
add_set([656, 653, 654, 655], 64, 22, "keyed", (190, 30, 30))      # status busy
add_set([618, 616, 617, 640], 110, 26, "keyed", (40, 110, 200))    # view: all shown
add_set([621, 619, 622, 620], 110, 26, "keyed", (20, 150, 120))    # view: online shown
add_set([692, 724, 701, 691], 32, 16, "keyed", (100, 80, 200))     # column shown
add_set([695, 725, 690, 694], 32, 16, "keyed", (200, 80, 140))     # column hidden
# Frame statics: 651 below the tool column, 650 the banner strip, 652, 665,
# 677 and 678 the bottom row.
for rid, w, h, c in ((650, 60, 26, (70, 100, 180)), (651, 32, 40, (60, 90, 150)), (652, 8, 22, (90, 130, 200)),
                     (665, 8, 22, (100, 140, 210)), (677, 8, 22, (110, 150, 215)), (678, 8, 22, (120, 160, 220))):
    BITMAPS[rid] = (w, h, "static", c, 0)

# Icons: id -> (width, height, colour)
ICONS = {
    676: (16, 20, (150, 105, 35)),   # closed group (darker than the open one)
    301: (16, 20, (20, 200, 40)),    # online
    302: (16, 20, (150, 40, 40)),    # offline
    375: (16, 20, (230, 40, 30)),    # busy
    378: (16, 20, (230, 200, 30)),   # away
    675: (16, 20, (250, 215, 120)),  # open group
    548: (16, 16, (40, 80, 160)),    # main-menu button
    348: (16, 16, (140, 40, 40)),    # tray offline
    349: (16, 16, (30, 190, 50)),    # tray online
    376: (16, 16, (220, 50, 40)),    # tray busy
    377: (16, 16, (220, 190, 40)),   # tray away
}

# Animations: id -> frame count; every frame gets its own colour.
ANIMATIONS = {233: 4, 235: 4, 237: 4, 238: 4, 243: 6, 261: 4, 298: 4, 364: 4, 467: 4}


def shade(c, d):
    return tuple(max(0, min(255, v + d)) for v in c)


def unique(colours):
    """Nudges later colours so that no two share a value (and none is the key)."""
    seen = {KEY}
    out = []
    for c in colours:
        r, g, b = c
        while (r, g, b) in seen:
            b = (b + 7) % 256
        seen.add((r, g, b))
        out.append((r, g, b))
    return out


def bitmap_pixels(w, h, kind, centre):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if kind == "keyed":
                # A face with cut corners on the key colour.
                cut = 4
                dx = min(x, w - 1 - x)
                dy = min(y, h - 1 - y)
                if dx + dy < cut:
                    row.append(KEY)
                    continue
            border = x == 0 or y == 0 or x == w - 1 or y == h - 1
            if kind != "keyed" and border:
                row.append(EDGE)
            elif abs(x - w // 2) <= max(w // 4, 1) and abs(y - h // 2) <= max(h // 4, 1):
                row.append(centre)
            else:
                row.append(shade(centre, 40))
        rows.append(row)
    return rows


def bmp(rows):
    h = len(rows)
    w = len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        data += line + b"\0" * (stride - w * 3)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + bytes(data)


def icon_image(w, h, colour):
    """One 32-bit icon image: a rounded blob of the colour, its centre third plain."""
    pixels = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            dx = min(x, w - 1 - x)
            dy = min(y, h - 1 - y)
            if dx + dy < 2:
                pixels += bytes((0, 0, 0, 0))
            elif abs(x - w // 2) <= w // 4 and abs(y - h // 2) <= h // 4:
                pixels += bytes((colour[2], colour[1], colour[0], 255))
            else:
                c = shade(colour, 50)
                pixels += bytes((c[2], c[1], c[0], 255))
    mask_stride = ((w + 31) // 32) * 4
    mask = b"\0" * (mask_stride * h)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + mask


def ico(w, h, colour):
    img = icon_image(w, h, colour)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(img), 22) + img


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def ani(frames):
    # anih: size, frames, steps, width, height, bit count, planes, rate (1/60 s), flags (icons)
    anih = struct.pack("<9I", 36, len(frames), len(frames), 0, 0, 0, 0, 12, 1)
    fram = b"fram" + b"".join(chunk(b"icon", ico(16, 16, c)) for c in frames)
    body = b"ACON" + chunk(b"anih", anih) + chunk(b"LIST", fram)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main(out):
    os.makedirs(out, exist_ok=True)
    bitmap_ids = sorted(BITMAPS)
    centres = unique([shade(BITMAPS[i][3], STATE_SHADES[BITMAPS[i][4]]) for i in bitmap_ids])
    icon_ids = sorted(ICONS)
    icon_colours = unique([ICONS[i][2] for i in icon_ids] + centres)[: len(icon_ids)]
    frame_colours = {}
    palette = []
    for n, rid in enumerate(sorted(ANIMATIONS)):
        for f in range(ANIMATIONS[rid]):
            palette.append(((n * 53 + f * 97) % 200 + 30, (n * 29 + f * 61 + 80) % 220 + 20, (f * 71 + n * 17) % 230 + 10))
    palette = unique(palette)
    k = 0
    for rid in sorted(ANIMATIONS):
        frame_colours[rid] = palette[k:k + ANIMATIONS[rid]]
        k += ANIMATIONS[rid]

    rc = ["// Written by make_main_pictures.py: the main window's pictures."]
    hdr = ["// Written by make_main_pictures.py: size and centre colour of the main window's pictures.",
           "#pragma once", "", "struct MainPicture {", "    unsigned id, width, height;",
           "    unsigned char red, green, blue;", "    bool keyed;", "};", "",
           "static const MainPicture kMainBitmaps[] = {"]
    for rid, c in zip(bitmap_ids, centres):
        w, h, kind, _, _ = BITMAPS[rid]
        name = "main_%d.bmp" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp(bitmap_pixels(w, h, kind, c)))
        rc.append('%d BITMAP "%s"' % (rid, name))
        hdr.append("    {%d, %d, %d, %d, %d, %d, %s}," % ((rid, w, h) + c + ("true" if kind == "keyed" else "false",)))
    hdr += ["};", "", "static const MainPicture kMainIcons[] = {"]
    for rid, c in zip(icon_ids, icon_colours):
        w, h, _ = ICONS[rid]
        name = "main_%d.ico" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(ico(w, h, c))
        rc.append('%d ICON "%s"' % (rid, name))
        hdr.append("    {%d, %d, %d, %d, %d, %d, false}," % ((rid, w, h) + c))
    hdr += ["};", "", "struct MainAnimation {", "    unsigned id, frames;", "    unsigned char rgb[8][3];", "};", "",
            "static const MainAnimation kMainAnimations[] = {"]
    for rid in sorted(ANIMATIONS):
        name = "main_%d.ani" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(ani(frame_colours[rid]))
        rc.append('%d ani "%s"' % (rid, name))
        cols = ", ".join("{%d, %d, %d}" % c for c in frame_colours[rid])
        hdr.append("    {%d, %d, {%s}}," % (rid, len(frame_colours[rid]), cols))
    hdr += ["};", ""]
    with open(os.path.join(out, "main_pictures.rc"), "w") as f:
        f.write("\n".join(rc) + "\n")
    with open(os.path.join(out, "main_pictures.h"), "w") as f:
        f.write("\n".join(hdr))


if __name__ == "__main__":
    main(sys.argv[1])
