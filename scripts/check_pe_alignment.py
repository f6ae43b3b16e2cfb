#!/usr/bin/env python3
"""Fails when a PE file (.exe, .dll) in the given folders is not page-aligned on disk.

Wine maps a section straight from the file only when it starts on a page
boundary; every other section is read into private memory. So each file
the build ships must have FileAlignment 0x1000.

    check_pe_alignment.py [--alignment N] FOLDER_OR_FILE...

Exit status: 0 when every file has the alignment, 1 when one has not or
cannot be read, 2 on wrong use.
"""
import os
import struct
import sys

PAGE = 0x1000
# Larger headers than this are not PE files the toolchain writes.
MAX_HEADER_OFFSET = 0x10000


def file_alignment(path):
    """The FileAlignment of the PE file at path; ValueError when it is none."""
    with open(path, "rb") as f:
        dos = f.read(0x40)
        if len(dos) < 0x40 or dos[:2] != b"MZ":
            raise ValueError("no MZ header")
        (pe_offset,) = struct.unpack_from("<I", dos, 0x3C)
        if pe_offset > MAX_HEADER_OFFSET:
            raise ValueError("PE header offset 0x%x out of range" % pe_offset)
        f.seek(pe_offset)
        # Signature (4), file header (20), then the optional header up to
        # FileAlignment (offset 36 in both PE32 and PE32+).
        head = f.read(4 + 20 + 40)
        if len(head) < 64 or head[:4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (opt_size,) = struct.unpack_from("<H", head, 4 + 16)
        if opt_size < 40:
            raise ValueError("optional header of %d bytes" % opt_size)
        (magic,) = struct.unpack_from("<H", head, 24)
        if magic not in (0x10B, 0x20B):
            raise ValueError("optional header magic 0x%x" % magic)
        (align,) = struct.unpack_from("<I", head, 24 + 36)
        return align


def pe_files(args):
    for arg in args:
        if os.path.isdir(arg):
            for name in sorted(os.listdir(arg)):
                if name.lower().endswith((".exe", ".dll")):
                    yield os.path.join(arg, name)
        else:
            yield arg


def main(argv):
    want = PAGE
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--alignment":
        want = int(args[1], 0)
        args = args[2:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bad = 0
    count = 0
    for path in pe_files(args):
        count += 1
        try:
            align = file_alignment(path)
        except (OSError, ValueError) as e:
            print("%s: not a readable PE file (%s)" % (path, e), file=sys.stderr)
            bad += 1
            continue
        if align != want:
            print("%s: FileAlignment 0x%x, wanted 0x%x" % (path, align, want), file=sys.stderr)
            bad += 1
    if bad:
        print("%d of %d PE files are not aligned to 0x%x" % (bad, count, want), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
