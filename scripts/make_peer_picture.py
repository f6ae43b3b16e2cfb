#!/usr/bin/env python3
# PATH: draws the demo peer's own picture (a JPEG of 240 x 180: a sky, a sun
# and a hill) for the run command, so that his details show one.
import sys

from PIL import Image, ImageDraw

w, h = 240, 180
img = Image.new("RGB", (w, h))
d = ImageDraw.Draw(img)
for y in range(h):
    t = y / (h - 1)
    d.line([(0, y), (w, y)], fill=(int(90 + 120 * t), int(150 + 70 * t), int(235 - 40 * t)))
d.ellipse([150, 22, 205, 77], fill=(255, 214, 64), outline=(240, 170, 40), width=3)
d.ellipse([-60, 120, 180, 260], fill=(70, 160, 80))
d.ellipse([90, 135, 320, 270], fill=(50, 135, 65))
img.save(sys.argv[1], "JPEG", quality=85)
