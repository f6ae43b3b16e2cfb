#!/usr/bin/python3
"""Draws the wizard pictures that Tessel carries as IMAGES resources from the
Tango icon theme, its scalable pictures drawn large by rsvg-convert.

Tall pictures are the side panels of the wizard pages, one picture each on a
soft gradient: the program's sign (welcome), a new contact card (the account
choice), the key file's certificate, the network (ready to register) and the
users with a tick (registered). The wide ones are the welcome page's strip
beside its panel (what the program does) and the registration under way (this
computer to the server). Each is written as a
whole 24-bit BMP file; 3016 is a JPEG made from 3012.

usage: make_images.py OUT_DIR [ICON_THEME_DIR]"""
import io
import os
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vantry"))
import make_main_pictures as pictures  # noqa: E402  (the theme's helpers and the BMP writer)

SIZES = {3007: (141, 323), 3008: (271, 90), 3009: (128, 294), 3010: (140, 325),
         3011: (139, 328), 3012: (419, 117), 3014: (139, 327)}

TOP = (190, 211, 243)     # the panels' gradient, from the top
BOTTOM = (230, 237, 248)  # to near the page's colour (the skin's dialog background)
EDGE = (160, 184, 224)    # the line towards the page
INK = (40, 80, 150)       # the dotted path between pictures
DIALOG = pictures.DIALOG  # the page behind the pictures


def svg(size, name):
    """The theme's scalable picture name at size x size."""
    path = os.path.join(pictures.THEME, "scalable", name + ".svg")
    png = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), path],
                         check=True, stdout=subprocess.PIPE).stdout
    return Image.open(io.BytesIO(png)).convert("RGBA")


def gold_lock(size):
    return pictures.colourize(svg(size, "emblems/emblem-readonly"), (110, 70, 0), (255, 225, 110))


def sign(size):
    """The program's sign large: the chat bubbles in blue with a gold padlock."""
    chat = pictures.colourize(svg(size, "apps/internet-group-chat"), (20, 50, 120), (200, 225, 255))
    return pictures.with_badge(chat, gold_lock(size * 9 // 16), size * 9 // 16)


def ticked(im):
    """im with the online emblem (a green tick) in its corner."""
    return pictures.with_badge(im, pictures.status_badge("online", im.width // 2), im.width // 2)


def locked(im):
    return pictures.with_badge(im, gold_lock(im.width // 2), im.width // 2)


def blend(im, colour, weight, xs, ys):
    """Every pixel of xs x ys moved towards colour by weight(x, y), 0 to 1."""
    px = im.load()
    for y in ys:
        for x in xs:
            t = weight(x, y)
            px[x, y] = tuple(int(px[x, y][i] + (colour[i] - px[x, y][i]) * t) for i in range(3)) + (255,)


def background(w, h, full_height=None):
    """The gradient; a banner beside a panel takes the panel's top rows."""
    n = full_height or h
    bottom = tuple(int(TOP[i] + (BOTTOM[i] - TOP[i]) * (h - 1) / max(1, n - 1)) for i in range(3))
    return pictures.vgradient(w, h, TOP, bottom).convert("RGBA")


def glow(im, cx, cy, r):
    """A soft white light behind a picture."""
    mask = Image.new("L", im.size, 0)
    ImageDraw.Draw(mask).ellipse((cx - r, cy - r, cx + r, cy + r), fill=200)
    mask = mask.filter(ImageFilter.GaussianBlur(r / 2.5))
    white = Image.new("RGBA", im.size, (255, 255, 255, 255))
    im.paste(white, (0, 0), mask)


def shadow(im, cx, y, half):
    """A flat shadow under a picture, as if it stood on the panel."""
    mask = Image.new("L", im.size, 0)
    ImageDraw.Draw(mask).ellipse((cx - half, y - half // 5, cx + half, y + half // 5), fill=90)
    mask = mask.filter(ImageFilter.GaussianBlur(half / 6))
    im.paste(Image.new("RGBA", im.size, (40, 60, 110, 255)), (0, 0), mask)


def put(im, icon, cx, cy, lit=True):
    """icon centred on (cx, cy), with its light and shadow."""
    if lit:
        glow(im, cx, cy, icon.width * 3 // 4)
        shadow(im, cx, cy + icon.height // 2 - 2, icon.width * 2 // 5)
    im.alpha_composite(icon, (cx - icon.width // 2, cy - icon.height // 2))


def side(w, h, icon, soft_top=True):
    """A side panel with the line towards the page on its right, fading out
    downwards; one that the page puts below its top comes out of the page's
    colour in its first rows."""
    im = background(w, h)
    put(im, icon, w // 2, h * 3 // 10)
    blend(im, EDGE, lambda x, y: 1 - 0.8 * y / (h - 1.0), [w - 1], range(h))
    if soft_top:
        blend(im, DIALOG, lambda x, y: (8 - y) / 9.0, range(w), range(8))
    return im


def dots(im, x0, x1, y):
    """A dotted path from x0 to x1, an arrow head at its end."""
    d = ImageDraw.Draw(im)
    for x in range(x0, x1 - 6, 7):
        d.ellipse((x, y - 2, x + 3, y + 1), fill=INK)
    d.polygon(((x1 - 6, y - 6), (x1, y - 1), (x1 - 6, y + 4)), fill=INK)


def welcome_banner(w, h):
    """The panel's top as a strip along the page: what the program does, in a
    row (contacts, chat, files, keys). The page's text starts below the strip,
    where the banner is the page's colour."""
    strip = 46
    im = Image.new("RGBA", (w, h), DIALOG + (255,))
    im.paste(background(w, strip, SIZES[3007][1]), (0, 0))
    # Towards the right end and the strip's foot the page's colour.
    blend(im, DIALOG, lambda x, y: min(1.0, (x / (w - 1.0)) ** 2 * 0.85 + max(0, y - strip + 8) / 8.0),
          range(w), range(strip))
    names = ["apps/system-users", "apps/internet-group-chat", "mimetypes/text-x-generic",
             "mimetypes/application-certificate"]
    size, gap = 32, 14
    x = 18
    for name in names:
        if name == "apps/internet-group-chat":
            icon = sign(size)
        elif name.startswith("mimetypes/text"):
            icon = pictures.with_badge(svg(size, name), svg(18, "actions/go-next"), 18)
        else:
            icon = svg(size, name)
        put(im, icon, x + size // 2, strip // 2, lit=False)
        x += size + gap
    return im


def under_way(w, h):
    """This computer, the path and the server: the registration under way, a
    strip over the top of the page."""
    im = background(w, h)
    x0 = w * 7 // 8  # from here on over into the page's colour
    blend(im, DIALOG, lambda x, y: ((x - x0 + 1) / float(w - x0)) ** 1.5, range(x0, w), range(h))
    size = 80
    left, right = w // 4, w * 3 // 4
    put(im, svg(size, "devices/computer"), left, h // 2)
    put(im, svg(size, "places/network-server"), right, h // 2)
    dots(im, left + size // 2 + 8, right - size // 2 - 6, h // 2)
    return im


PICTURES = {
    3007: lambda w, h: side(w, h, sign(104), soft_top=False),  # at the page's top, beside the strip
    3008: welcome_banner,
    3009: lambda w, h: side(w, h, svg(96, "actions/contact-new")),
    3010: lambda w, h: side(w, h, svg(96, "places/network-workgroup")),
    3011: lambda w, h: side(w, h, ticked(svg(96, "apps/system-users"))),
    3012: under_way,
    3014: lambda w, h: side(w, h, locked(svg(96, "mimetypes/application-certificate"))),
}


def main(out):
    os.makedirs(out, exist_ok=True)
    for rid, (w, h) in SIZES.items():
        im = PICTURES[rid](w, h)
        if im.size != (w, h):
            raise SystemExit("make_images: picture %d is %dx%d, not %dx%d" % ((rid,) + im.size + (w, h)))
        with open(os.path.join(out, "image_%d.bmp" % rid), "wb") as f:
            f.write(pictures.bmp(im))
    jpg = os.path.join(out, "image_3016.jpg")
    subprocess.run(["convert", os.path.join(out, "image_3012.bmp"), "-quality", "90", jpg], check=True)


if __name__ == "__main__":
    if len(sys.argv) > 2:
        pictures.THEME = sys.argv[2]
    main(sys.argv[1])
