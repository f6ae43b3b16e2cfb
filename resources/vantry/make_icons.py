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


def main(out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vantry.ico"), "wb") as f:
        f.write(ico([32, 16]))
    with open(os.path.join(out, "vantry_small.ico"), "wb") as f:
        f.write(ico([16]))


if __name__ == "__main__":
    if len(sys.argv) > 2:
        pictures.THEME = sys.argv[2]
    main(sys.argv[1])
