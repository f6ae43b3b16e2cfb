#!/usr/bin/env python3
"""BIN WORK WINE_RUN: every format against PIL, both ways.

PIL writes pictures of each format and variant into WORK/in; the Wine half
(test_images_exchange.exe) loads each, dumps its pixels and saves it in every
format; here the dumps are compared with PIL's own reading, and PIL reads
what the Wine half wrote. Lossless formats must match exactly; GIF may move a
colour to its table, JPEG within the codecs' error."""
import os
import shutil
import subprocess
import sys

from PIL import Image

BIN, WORK, WINE_RUN = sys.argv[1:4]
FAILS = []
# Mean differences per channel: two JPEG decoders of one file (they upsample
# the colour differently at the sample's sharp colour edges), and a picture
# against its JPEG at quality 75. A GIF of a colour picture is on the 6x6x6
# cube: one step of it at most.
JPEG_READ = 6
JPEG_WRITE = 8
GIF_STEP = 51


def fail(text):
    FAILS.append(text)
    print("pil_check:", text)


def sample(w=53, h=37):
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            if y < h // 3:
                px[x, y] = (220, 30, 40) if x < w // 2 else (20, 200, 40)
            elif y < 2 * h // 3:
                px[x, y] = (x * 255 // (w - 1), y * 255 // (h - 1), 128)
            else:
                px[x, y] = (10, 60, 230 if x < w // 2 else 120)
    return img


def inputs():
    rgb = sample()
    pal = rgb.quantize(colors=200)
    grey = rgb.convert("L")
    mono = rgb.convert("1")
    rgba = rgb.convert("RGBA")
    # (file name, image, save options, format index, lossless)
    return [
        ("rgb.bmp", rgb, {}, 0, True),
        ("pal.bmp", pal, {}, 0, True),
        ("mono.bmp", mono, {}, 0, True),
        ("rgb.png", rgb, {}, 3, True),
        ("pal.png", pal, {}, 3, True),
        ("grey.png", grey, {}, 3, True),
        ("rgba.png", rgba, {}, 3, True),
        ("pal.gif", pal, {}, 1, True),
        ("rgb.jpg", rgb, {"quality": 90}, 2, False),
        ("grey.jpg", grey, {"quality": 90}, 2, False),
        ("rgb.tif", rgb, {}, 4, True),
        ("rgb.pcx", rgb, {}, 5, True),
        ("pal.pcx", pal, {}, 5, True),
        ("grey.pcx", grey, {}, 5, True),
        ("mono.pcx", mono, {}, 5, True),
        ("rgb.tga", rgb, {}, 6, True),
        ("rle.tga", rgb, {"compression": "tga_rle"}, 6, True),
        ("pal.tga", pal, {}, 6, True),
        ("grey.tga", grey, {}, 6, True),
        ("rgba.tga", rgba, {}, 6, True),
        ("topleft.tga", rgb, {"orientation": 1}, 6, True),
    ]


def worst(a, b):
    if a.size != b.size:
        return 999
    return max(max(abs(p - q) for p, q in zip(u, v)) for u, v in zip(a.getdata(), b.getdata()))


def mean(a, b):
    d = [abs(p - q) for u, v in zip(a.getdata(), b.getdata()) for p, q in zip(u, v)]
    return sum(d) / len(d)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    for sub in ("in", "dec", "out"):
        os.makedirs(os.path.join(WORK, sub))
    cases = inputs()
    for name, img, opts, _, _ in cases:
        img.save(os.path.join(WORK, "in", name), **opts)
    with open(os.path.join(WORK, "in", "list.txt"), "w") as f:
        f.write("\n".join(c[0] for c in cases) + "\n")
    env = dict(os.environ, IMAGES_WORK="Z:" + os.path.abspath(WORK).replace("/", "\\"))
    run = subprocess.run(["bash", WINE_RUN, os.path.join(BIN, "test_images_exchange.exe"), "--gtest_color=no"],
                         cwd=BIN, env=env)
    if run.returncode != 0:
        fail("the Wine half failed (%d)" % run.returncode)
    results = {}
    path = os.path.join(WORK, "results.txt")
    if os.path.exists(path):
        for line in open(path):
            n, fmt, w, h, bpp = line.split()
            results[n] = (int(fmt), int(w), int(h))
    for name, img, _, fmt, lossless in cases:
        if name not in results:
            fail("%s: no result" % name)
            continue
        theirs = Image.open(os.path.join(WORK, "in", name)).convert("RGB")
        got_fmt, w, h = results[name]
        if got_fmt != fmt:
            fail("%s: format %d, not %d" % (name, got_fmt, fmt))
        dump = os.path.join(WORK, "dec", name + ".rgb")
        if not os.path.exists(dump):
            fail("%s: not loaded" % name)
            continue
        ours = Image.frombytes("RGB", (w, h), open(dump, "rb").read())
        if lossless:
            if worst(ours, theirs):
                fail("%s: read differently from PIL (worst %d)" % (name, worst(ours, theirs)))
        elif ours.size != theirs.size or mean(ours, theirs) > JPEG_READ:
            fail("%s: JPEG read too far from PIL's (mean %.2f)" % (name, mean(ours, theirs)))
        # What the Wine half wrote, read by PIL.
        for ext, limit in (("bmp", 0), ("png", 0), ("tif", 0), ("pcx", 0), ("tga", 0), ("gif", GIF_STEP), ("jpg", None)):
            out = os.path.join(WORK, "out", name + "." + ext)
            if not os.path.exists(out):
                fail("%s.%s: not written" % (name, ext))
                continue
            try:
                back = Image.open(out).convert("RGB")
            except Exception as e:  # noqa: BLE001 - any refusal is the finding
                fail("%s.%s: PIL cannot read it: %s" % (name, ext, e))
                continue
            if limit is None:
                if back.size != ours.size or mean(back, ours) > JPEG_WRITE:
                    fail("%s.%s: JPEG too far from the picture (mean %.2f)" % (name, ext, mean(back, ours)))
            elif worst(back, ours) > limit:
                fail("%s.%s: PIL reads it differently (worst %d)" % (name, ext, worst(back, ours)))
    print("pil_check: %d pictures, %d failures" % (len(cases), len(FAILS)))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
