#!/usr/bin/python3
"""Draws the main window's pictures from the Tango icon theme: the picture
buttons' bitmaps, the frame statics, the message editor's and the file lists'
tool-bar strips, the tree, status and file icons and the animated
event icons ("ani" resources, RIFF "ACON"). Writes main_pictures.rc and
main_pictures.h, the table of every picture's size and probe point: a pixel
where the picture differs from every other one (and from the other states of
its button at the same point), so that tests can tell each picture, state and
frame by one pixel.

Buttons that draw transparently (status, view toggle, tool-column toggle) are
drawn on the key colour 0xFF00FF outside a rounded face.

usage: make_main_pictures.py OUT_DIR [ICON_THEME_DIR]"""
import os
import struct
import sys

from PIL import Image, ImageDraw

KEY = (255, 0, 255)
DIALOG = (226, 233, 245)  # the skin's dialog background
THEME = "/usr/share/icons/Tango"

# ---------------------------------------------------------------- the theme's pictures


def tango(size, name):
    return Image.open(os.path.join(THEME, "%dx%d" % (size, size), name + ".png")).convert("RGBA")


def scaled(im, size):
    return im if im.size == (size, size) else im.resize((size, size), Image.LANCZOS)


def with_badge(base, badge, size):
    """base with badge (scaled to size) in its bottom-right corner."""
    out = base.copy()
    b = scaled(badge, size)
    out.alpha_composite(b, (out.width - size, out.height - size))
    return out


# status: (fill, edge) of its emblem
BADGE = {"online": ((78, 180, 40), (40, 110, 20)), "away": ((245, 190, 30), (170, 110, 10)),
         "busy": ((220, 40, 30), (140, 20, 15)), "offline": ((150, 150, 150), (90, 90, 90))}


def status_badge(status, size):
    """The status emblem: a disc of the status colour with a white sign, each of its own shape."""
    n = size * 4
    im = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    fill, edge = BADGE[status]
    d.ellipse((2, 2, n - 3, n - 3), fill=fill, outline=edge, width=4)
    w = max(4, n // 7)
    if status == "online":    # a tick
        d.line((n * 0.28, n * 0.52, n * 0.44, n * 0.70, n * 0.74, n * 0.32), fill=(255, 255, 255), width=w)
    elif status == "away":    # clock hands
        d.line((n * 0.5, n * 0.22, n * 0.5, n * 0.54, n * 0.72, n * 0.66), fill=(255, 255, 255), width=w)
    elif status == "busy":    # a bar
        d.rectangle((n * 0.24, n * 0.42, n * 0.76, n * 0.58), fill=(255, 255, 255))
    else:                     # a cross
        d.line((n * 0.32, n * 0.32, n * 0.68, n * 0.68), fill=(255, 255, 255), width=w)
        d.line((n * 0.32, n * 0.68, n * 0.68, n * 0.32), fill=(255, 255, 255), width=w)
    return im.resize((size, size), Image.LANCZOS)


def grey(im):
    r, g, b, a = im.split()
    y = Image.merge("RGB", (r, g, b)).convert("L").point(lambda v: 90 + v * 2 // 3)
    return Image.merge("RGBA", (y, y, y, a))


def tint(im, factor):
    """Lighter (factor > 1) or darker (factor < 1), keeping the alpha."""
    r, g, b, a = im.split()
    f = (lambda v: min(255, int(v * factor))) if factor < 1 else (lambda v: min(255, int(v + (255 - v) * (factor - 1))))
    return Image.merge("RGBA", (r.point(f), g.point(f), b.point(f), a))


FACES = {"online": "face-smile", "away": "face-plain", "busy": "face-sad", "offline": "face-plain"}


def status_icon(status, size=16):
    """A contact of the status: the theme's face with the status emblem."""
    face = tango(size, "emotes/" + FACES[status])
    if status == "offline":
        face = grey(face)
    return with_badge(face, status_badge(status, size * 9 // 16), size * 9 // 16)


def file_transfer(size):
    doc = tango(size, "mimetypes/text-x-generic")
    return with_badge(doc, tango(16 if size < 32 else 22, "actions/go-next"), size * 2 // 3)


def unknown_file(size):
    """A page with a question mark."""
    return with_badge(tango(size, "mimetypes/text-x-generic"), tango(size, "apps/help-browser"), size * 5 // 8)


def colourize(im, dark, light):
    """The picture's shades mapped from dark to light colour, keeping the alpha."""
    r, g, b, a = im.split()
    y = Image.merge("RGB", (r, g, b)).convert("L")
    chans = [y.point(lambda v, i=i: int(dark[i] + (light[i] - dark[i]) * v / 255)) for i in range(3)]
    return Image.merge("RGBA", chans + [a])


def program_logo(size):
    """The program's sign: the theme's chat bubbles in blue with a gold padlock."""
    chat = colourize(tango(size if size in (16, 22, 24, 32) else 32, "apps/internet-group-chat"),
                     (20, 50, 120), (200, 225, 255))
    lock = colourize(tango(16 if size < 32 else 22, "emblems/emblem-readonly"), (110, 70, 0), (255, 225, 110))
    return with_badge(scaled(chat, size), lock, size * 9 // 16)


# ---------------------------------------------------------------- faces and states

STATES = ("normal", "focus", "pressed", "hover")


def vgradient(w, h, top, bottom):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        for x in range(w):
            px[x, y] = c
    return im


def face(w, h, state, keyed, rect=None):
    """A button face of the state; keyed faces have cut corners on the key colour."""
    x0, y0, x1, y1 = rect or (0, 0, w - 1, h - 1)
    out = Image.new("RGB", (w, h), KEY if keyed else DIALOG)
    if keyed:
        top, bottom, edge = {"normal": ((250, 252, 255), (214, 224, 240), (140, 160, 200)),
                             "focus": ((250, 252, 255), (214, 224, 240), (50, 100, 200)),
                             "pressed": ((190, 205, 232), (222, 230, 245), (90, 120, 180)),
                             "hover": ((255, 255, 255), (222, 236, 255), (90, 145, 225)),
                             "selected": ((172, 196, 236), (204, 218, 243), (70, 105, 175))}[state]
    else:
        if state == "normal":
            return out  # flat on the dialog until the mouse comes
        top, bottom, edge = {"focus": (DIALOG, DIALOG, (110, 145, 210)),
                             "pressed": ((186, 203, 232), (214, 224, 242), (80, 115, 180)),
                             "hover": ((252, 253, 255), (206, 222, 248), (110, 150, 220))}[state]
    grad = vgradient(x1 - x0 + 1, y1 - y0 + 1, top, bottom)
    mask = Image.new("L", grad.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, grad.width - 1, grad.height - 1), radius=3, fill=255)
    out.paste(grad, (x0, y0), mask)
    d = ImageDraw.Draw(out)
    d.rounded_rectangle((x0, y0, x1, y1), radius=3, outline=edge)
    if state == "focus" and keyed:
        d.rounded_rectangle((x0 + 1, y0 + 1, x1 - 1, y1 - 1), radius=2, outline=(150, 185, 240))
    if state == "focus" and not keyed:
        # A dotted ring, as a focused flat button has.
        for x in range(x0 + 2, x1 - 1, 2):
            d.point((x, y0 + 1), fill=edge)
            d.point((x, y1 - 1), fill=edge)
        for y in range(y0 + 2, y1 - 1, 2):
            d.point((x0 + 1, y), fill=edge)
            d.point((x1 - 1, y), fill=edge)
    return out


def put(out, icon, x, y, state):
    """The icon on the face: lighter under the mouse, darker and one pixel down when pressed."""
    if state == "hover":
        icon = tint(icon, 1.08)
    elif state == "pressed":
        icon = tint(icon, 0.9)
        x, y = x + 1, y + 1
    elif state == "focus":
        icon = tint(icon, 0.97)
    layer = Image.new("RGBA", out.size, (0, 0, 0, 0))
    layer.alpha_composite(icon, (x, y))
    out.paste(layer.convert("RGB"), (0, 0), layer)


def arrow(out, x, y, colour=(60, 70, 90)):
    """The small drop-down triangle of a button with a menu."""
    d = ImageDraw.Draw(out)
    for i in range(3):
        d.line((x + i, y + i, x + 4 - i, y + i), fill=colour)


def tool_button(icon):
    def draw(state):
        out = face(32, 32, state, False)
        put(out, icon, 4, 4, state)
        return out
    return draw, 32, 32, False


def menu_button():
    logo = program_logo(16)

    def draw(state):
        out = face(40, 22, state, False)
        put(out, logo, 6, 3, state)
        arrow(out, 28, 9 + (state == "pressed"))
        return out
    return draw, 40, 22, False


def status_button(status):
    icon = status_icon(status)

    def draw(state):
        out = face(64, 22, state, True)
        put(out, icon, 6, 3, state)
        d = ImageDraw.Draw(out)
        # The emblem's colour as a strip beside the face, then the menu's arrow.
        d.rounded_rectangle((26, 9, 44, 12), radius=1, fill=BADGE[status][0])
        d.line((49, 5, 49, 16), fill=(170, 185, 210))
        arrow(out, 53, 9 + (state == "pressed"))
        return out
    return draw, 64, 22, True


def view_button(online_shown):
    every = tango(16, "apps/system-users")
    online = status_icon("online")

    def draw(state):
        # The shown half is pressed in; the state is the other half's (the one that switches).
        out = Image.new("RGB", (110, 26), KEY)
        left, right = (0, 0, 54, 25), (55, 0, 109, 25)
        shown, other = (right, left) if online_shown else (left, right)
        out.paste(face(110, 26, "selected", True, shown).crop(shown), shown[:2])
        out.paste(face(110, 26, state, True, other).crop(other), other[:2])
        put(out, every, 19, 5, "pressed" if not online_shown else state)
        put(out, online, 74, 5, "pressed" if online_shown else state)
        return out
    return draw, 110, 26, True


def column_button(shown):
    # The column is at the left: shown, the arrow points where it goes.
    icon = tango(16, "actions/go-previous" if shown else "actions/go-next")

    def draw(state):
        out = face(32, 16, state, True)
        put(out, scaled(icon, 12), 10, 2, state)
        return out
    return draw, 32, 16, True


# id sets in the order normal, focus, pressed, hover
SETS = [
    ([586, 584, 587, 585], tool_button(tango(24, "apps/system-file-manager"))),   # archive
    ([590, 589, 591, 588], tool_button(tango(24, "apps/system-users"))),          # conference
    ([760, 758, 757, 759], tool_button(file_transfer(24))),                       # file transfer
    ([594, 600, 595, 593], tool_button(tango(24, "actions/appointment"))),        # history
    ([598, 596, 599, 597], tool_button(tango(24, "actions/system-search"))),      # search
    ([686, 684, 679, 685], tool_button(tango(24, "devices/camera-video"))),       # multimedia chat
    ([681, 683, 682, 680], tool_button(tango(24, "devices/audio-input-microphone"))),  # voice chat
    ([629, 631, 628, 630], menu_button()),                                        # main menu
    ([635, 633, 636, 634], status_button("online")),
    ([664, 662, 661, 663], status_button("offline")),
    ([660, 658, 657, 659], status_button("away")),
    ([656, 653, 654, 655], status_button("busy")),
    ([618, 616, 617, 640], view_button(False)),                                   # view: all shown
    ([621, 619, 622, 620], view_button(True)),                                    # view: online shown
    ([692, 724, 701, 691], column_button(True)),                                  # column shown
    ([695, 725, 690, 694], column_button(False)),                                 # column hidden
]


def static(w, h, top, bottom):
    return vgradient(w, h, top, bottom)


# Frame statics: 651 below the tool column, 650 the banner strip, 652, 665,
# 677 and 678 the bottom row.
STATICS = {
    650: lambda: banner(),
    651: lambda: static(32, 40, DIALOG, (208, 218, 236)),
    652: lambda: static(8, 22, (236, 241, 250), (206, 216, 234)),
    665: lambda: static(8, 22, (234, 240, 250), (204, 214, 233)),
    677: lambda: static(8, 22, (232, 239, 249), (202, 213, 232)),
    678: lambda: static(8, 22, (230, 238, 249), (200, 212, 231)),
}


# The message editor's tool bar: one 33x23 picture per button in the order
# of its buttons (Font, History, User Info, File Transfer) on the key colour;
# 413 as it stands, 412 under the mouse.
EDITOR_CELL = (33, 23)
EDITOR_TOOLS = [
    lambda: tango(22, "apps/preferences-desktop-font"),
    lambda: tango(22, "actions/appointment"),
    lambda: with_badge(tango(22, "apps/system-users"), tango(16, "status/dialog-information"), 12),
    lambda: file_transfer(22),
]


SHOWN = 96  # the alpha from which a strip's pixel is drawn rather than key


def keyed_strip(icons, cell):
    """The icons side by side, one per cell, centred on the key colour."""
    w, h = cell
    out = Image.new("RGB", (w * len(icons), h), KEY)
    for i, icon in enumerate(icons):
        # The soft edge is laid on the dialog's colour; what is nearly clear
        # stays key, so that no pink fringe shows.
        face = Image.new("RGBA", icon.size, DIALOG + (255,))
        face.alpha_composite(icon)
        mask = icon.split()[3].point(lambda a: 255 if a >= SHOWN else 0)
        out.paste(face.convert("RGB"), (i * w + (w - icon.width) // 2, (h - icon.height) // 2), mask)
    return out


def editor_strip(hot):
    icons = [make() for make in EDITOR_TOOLS]
    return keyed_strip([tint(icon, 1.12) for icon in icons] if hot else icons, EDITOR_CELL)


EDITOR_STRIPS = {413: lambda: editor_strip(False), 412: lambda: editor_strip(True)}


def fit_height(im, h):
    """im cut to h rows round what shows of it, or scaled down where that is taller."""
    if im.height <= h:
        return im
    box = im.split()[3].point(lambda a: 255 if a >= SHOWN else 0).getbbox()
    if box is None or box[3] - box[1] > h:
        return scaled(im, h)
    top = min(max(0, box[1] - (h - (box[3] - box[1])) // 2), im.height - h)
    return im.crop((0, top, im.width, top + h))


# The file lists' tool bar (the file-transfer panel's, the archive's and the
# e-mail dialog's): bitmap 417, one 16x15 picture per image index on the key
# colour: 0 Add, 1 Remove, 2 Remove All, 3 Open (the other lists' fourth
# button; the panel skips it), 4 Up, 5 New Folder, 6 Paste.
FILE_CELL = (16, 15)
FILE_TOOLS = [
    lambda: tango(16, "actions/list-add"),
    lambda: tango(16, "actions/list-remove"),
    lambda: tango(16, "actions/edit-clear"),
    lambda: tango(16, "actions/document-open"),
    lambda: tango(16, "actions/go-up"),
    lambda: tango(16, "actions/folder-new"),
    lambda: tango(16, "actions/edit-paste"),
]

FILE_STRIPS = {417: lambda: keyed_strip([fit_height(make(), FILE_CELL[1]) for make in FILE_TOOLS], FILE_CELL)}


def banner():
    out = static(60, 26, (244, 247, 253), (208, 219, 238))
    logo = program_logo(22)
    out.paste(logo.convert("RGB"), (2, 2), logo)
    return out


# Icons: id -> picture, or its pictures of each size (the smallest first)
def tree(im):
    """A 16x16 picture in the tree's 16x20 cell."""
    out = Image.new("RGBA", (16, 20), (0, 0, 0, 0))
    out.alpha_composite(im, (0, 2))
    return out


ICONS = {
    676: lambda: tree(tint(tango(16, "places/folder"), 0.8)),  # closed group (darker than the open one)
    301: lambda: tree(status_icon("online")),
    302: lambda: tree(status_icon("offline")),
    375: lambda: tree(status_icon("busy")),
    378: lambda: tree(status_icon("away")),
    675: lambda: tree(tango(16, "status/folder-open")),  # open group
    734: lambda: tree(tango(16, "apps/kuser")),         # a contact in the user pickers' trees
    463: lambda: tree(tango(16, "actions/contact-new")),  # spare of the pickers' trees
    548: lambda: program_logo(16),                      # main-menu button
    348: lambda: status_icon("offline"),                # tray offline
    349: lambda: status_icon("online"),                 # tray online
    376: lambda: status_icon("busy"),                   # tray busy
    377: lambda: status_icon("away"),                   # tray away
    720: lambda: status_badge("online", 16),            # status menu: online
    722: lambda: status_badge("busy", 16),              # status menu: busy
    723: lambda: status_badge("offline", 16),           # status menu: offline
    # The conference members' states and the filter buttons.
    461: lambda: tango(16, "emotes/face-smile-big"),                  # joined
    # invited: 463, the pickers' spare tree picture (the same contact-new)
    449: lambda: tango(16, "actions/system-log-out"),                 # left
    450: lambda: tango(16, "status/network-offline"),                 # unreachable
    # The file lists' rows, 16x16 and 32x32 in one .ico each.
    749: lambda: [tango(s, "places/folder") for s in (16, 32)],                     # folder
    751: lambda: [tango(s, "mimetypes/text-x-generic") for s in (16, 32)],          # file
    753: lambda: [unknown_file(s) for s in (16, 32)],                               # spare: a file of no known kind
}

# Animations: id -> (frame count, picture); the frames pulse from the picture towards white.
ANIMATIONS = {
    233: (4, lambda: tango(16, "actions/mail-message-new")),          # message
    235: (4, lambda: tango(16, "apps/internet-mail")),                # e-mail found by the mail check
    237: (4, lambda: file_transfer(16)),                              # file transfer
    238: (4, lambda: tango(16, "apps/internet-group-chat")),          # chat
    243: (6, lambda: tango(16, "status/network-transmit-receive")),   # connecting
    261: (4, lambda: tango(16, "devices/audio-input-microphone")),    # voice and multimedia chat
    298: (4, lambda: tango(16, "mimetypes/audio-x-generic")),         # voice message
    364: (4, lambda: tango(16, "mimetypes/application-certificate")), # deal
    467: (4, lambda: tango(16, "apps/system-users")),                 # conference
}


def frames_of(im, n):
    return [tint(im, 1 + 0.55 * f / n) if f else im.copy() for f in range(n)]


# ---------------------------------------------------------------- probe points


class Probes:
    """Chooses one pixel per picture whose colour no other picture's probe has.
    Points are tried from the middle outwards, so the probe sits in the picture."""

    def __init__(self):
        self.used = {KEY}

    @staticmethod
    def order(w, h):
        pts = [(x, y) for y in range(h) for x in range(w)]
        return sorted(pts, key=lambda p: ((2 * p[0] - w + 1) ** 2 + (2 * p[1] - h + 1) ** 2, p[1], p[0]))

    def choose(self, rgb, ok=lambda x, y: True, siblings=()):
        w, h = rgb.size
        px = rgb.load()
        others = [s.load() for s in siblings]
        for x, y in self.order(w, h):
            c = px[x, y][:3]
            if c in self.used or not ok(x, y):
                continue
            if any(o[x, y][:3] == c for o in others):
                continue
            self.used.add(c)
            return x, y, c
        raise SystemExit("make_main_pictures: no distinct pixel in a %dx%d picture" % (w, h))


def opaque(im, r=0):
    a = im.split()[3].load()
    w, h = im.size
    return lambda x, y: all(0 <= x + i < w and 0 <= y + j < h and a[x + i, y + j] == 255
                            for i in range(-r, r + 1) for j in range(-r, r + 1))


def flatten(im, x, y, c):
    """The 3x3 block round a probe takes its colour, so that a stretched drawing still shows it."""
    for j in (-1, 0, 1):
        for i in (-1, 0, 1):
            im.putpixel((x + i, y + j), c + (255,))


# ---------------------------------------------------------------- files


def bmp(im):
    w, h = im.size
    px = im.load()
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b = px[x, y][:3]
            line += bytes((b, g, r))
        data += line + b"\0" * (stride - w * 3)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + bytes(data)


def icon_image(im):
    """One 32-bit icon image with its alpha; the AND mask is set where the picture is clear."""
    w, h = im.size
    px = im.load()
    pixels = bytearray()
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray(mask_stride * h)
    for row, y in enumerate(range(h - 1, -1, -1)):
        for x in range(w):
            r, g, b, a = px[x, y]
            pixels += bytes((b, g, r, a))
            if a == 0:
                mask[row * mask_stride + x // 8] |= 0x80 >> (x % 8)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico(*images):
    """An .ico of the images, one per size."""
    parts = [icon_image(im) for im in images]
    out = struct.pack("<HHH", 0, 1, len(parts))
    offset = 6 + 16 * len(parts)
    for im, img in zip(images, parts):
        out += struct.pack("<BBBBHHII", im.width, im.height, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(parts)


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def ani(frames):
    # anih: size, frames, steps, width, height, bit count, planes, rate (1/60 s), flags (icons)
    anih = struct.pack("<9I", 36, len(frames), len(frames), 0, 0, 0, 0, 12, 1)
    fram = b"fram" + b"".join(chunk(b"icon", ico(f)) for f in frames)
    body = b"ACON" + chunk(b"anih", anih) + chunk(b"LIST", fram)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main(out):
    os.makedirs(out, exist_ok=True)
    probes = Probes()
    rc = ["// Written by make_main_pictures.py: the main window's pictures."]
    hdr = ["// Written by make_main_pictures.py: size and probe point of the main window's pictures.",
           "#pragma once", "",
           "// probeX, probeY: a pixel where the picture differs from every other one",
           "// (and from the other states of its button there); red, green, blue: its colour.",
           "struct MainPicture {", "    unsigned id, width, height;", "    unsigned probeX, probeY;",
           "    unsigned char red, green, blue;", "    bool keyed;", "};", "",
           "static const MainPicture kMainBitmaps[] = {"]
    # Every picture's probe differs from every other picture of its size at that point,
    # so that a wrong state or set shows there too.
    drawn = {}
    for ids, (draw, w, h, keyed) in SETS:
        for rid, state in zip(ids, STATES):
            drawn[rid] = (draw(state), keyed)
    for rid, make in STATICS.items():
        drawn[rid] = (make(), False)
    for rid, make in list(EDITOR_STRIPS.items()) + list(FILE_STRIPS.items()):
        drawn[rid] = (make(), True)
    bitmaps = {}
    for rid in sorted(drawn):
        im, keyed = drawn[rid]
        others = [o for r, (o, _) in drawn.items() if r != rid and o.size == im.size]
        x, y, c = probes.choose(im, siblings=others)
        bitmaps[rid] = (im, x, y, c, keyed)
    for rid in sorted(bitmaps):
        im, x, y, c, keyed = bitmaps[rid]
        name = "main_%d.bmp" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp(im))
        rc.append('%d BITMAP "%s"' % (rid, name))
        hdr.append("    {%d, %d, %d, %d, %d, %d, %d, %d, %s}," % ((rid,) + im.size + (x, y) + c +
                                                             ("true" if keyed else "false",)))
    hdr += ["};", "", "// An icon of several sizes has a row for each.", "static const MainPicture kMainIcons[] = {"]
    icons = {}
    for rid, make in ICONS.items():
        ims = make()
        icons[rid] = ims if isinstance(ims, list) else [ims]
    for rid in sorted(icons):
        for im in icons[rid]:
            others = [o for r, ims in icons.items() if r != rid for o in ims if o.size == im.size]
            x, y, c = probes.choose(im, ok=opaque(im), siblings=others)
            hdr.append("    {%d, %d, %d, %d, %d, %d, %d, %d, false}," % ((rid,) + im.size + (x, y) + c))
        name = "main_%d.ico" % rid
        with open(os.path.join(out, name), "wb") as f:
            f.write(ico(*icons[rid]))
        rc.append('%d ICON "%s"' % (rid, name))
    hdr += ["};", "",
            "// One probe point per animation, inside a 3x3 block of one colour in every frame.",
            "struct MainAnimation {", "    unsigned id, frames;", "    unsigned probeX, probeY;",
            "    unsigned char rgb[8][3];", "};", "",
            "static const MainAnimation kMainAnimations[] = {"]
    animations = {rid: frames_of(make(), count) for rid, (count, make) in ANIMATIONS.items()}
    for rid in sorted(animations):
        frames = animations[rid]
        count = len(frames)
        others = [f for r, fs in animations.items() if r != rid for f in fs]
        # One point for all frames, where every frame's colour is new and no other animation has it.
        ok = opaque(frames[0], 1)
        for x, y in Probes.order(16, 16):
            cols = [f.getpixel((x, y))[:3] for f in frames]
            if (1 <= x <= 14 and 1 <= y <= 14 and ok(x, y) and len(set(cols)) == count and
                    not probes.used & set(cols) and
                    not set(cols) & {o.getpixel((x + i, y + j))[:3] for o in others
                                     for i in (-1, 0, 1) for j in (-1, 0, 1)}):
                break
        else:
            raise SystemExit("make_main_pictures: no probe for animation %d" % rid)
        probes.used |= set(cols)
        for f, c in zip(frames, cols):
            flatten(f, x, y, c)
        name = "main_%d.ani" % rid
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(ani(frames))
        rc.append('%d ani "%s"' % (rid, name))
        hdr.append("    {%d, %d, %d, %d, {%s}}," % (rid, count, x, y, ", ".join("{%d, %d, %d}" % c for c in cols)))
    hdr += ["};", ""]
    with open(os.path.join(out, "main_pictures.rc"), "w") as f:
        f.write("\n".join(rc) + "\n")
    with open(os.path.join(out, "main_pictures.h"), "w") as f:
        f.write("\n".join(hdr))


if __name__ == "__main__":
    if len(sys.argv) > 2:
        THEME = sys.argv[2]
    main(sys.argv[1])
