#!/usr/bin/env python3
"""Hostile transfer packages: our 16-byte header and tree, then a zip part
written by Python's zipfile, each breaking one rule. Writes OUT/<case>.vtp
and OUT/manifest.txt: case, expected refusal, files the destination may
hold afterwards (comma-separated, '-' for none)."""
import io
import os
import struct
import sys
import zipfile

MAGIC = 0x01020304
FILE = 0xFFFFFFFF

# Refusals, as the package code numbers them.
OK, BAD_HEADER, BAD_TREE, BAD_NAME, DUPLICATE, TOO_DEEP, TOO_MANY, TOO_LARGE = 0, 1, 2, 3, 4, 5, 6, 7
NOT_IN_TREE, SIZE_MISMATCH, PATH_TOO_LONG, NO_ENTRIES, ZIP_DAMAGED = 8, 9, 10, 11, 12
MISSING_ENTRY, TYPE_MISMATCH = 16, 17


def ansi(s):
    return s.encode('cp1251') if isinstance(s, str) else s


def record(count, name, size=0):
    n = ansi(name)
    return struct.pack('<III', count, len(n), size) + n + b'\0'


def tree(node, out):
    """node: (name, size) for a file, (name, [children]) for a folder."""
    name, body = node
    if isinstance(body, list):
        out.append(record(len(body), name))
        for c in body:
            tree(c, out)
    else:
        out.append(record(FILE, name, body))


def zip_part(entries, comment=b''):
    """entries: (name, data or None for a folder)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name if isinstance(name, str) else name.decode('latin-1'),
                                   date_time=(2024, 5, 6, 7, 8, 10))
            if data is None:
                info.external_attr = 0x10
                z.writestr(info, b'')
            else:
                info.external_attr = 0x20
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
        z.comment = comment
    return buf.getvalue()


def package(root_children, entries, zip_bytes=None, header=None):
    parts = []
    tree(('', root_children), parts)
    t = b''.join(parts)
    z = zip_part(entries) if zip_bytes is None else zip_bytes
    zip_offset = 16 + len(t)
    total = zip_offset + len(z)
    magic, zero = MAGIC, 0
    if header:
        magic, zero, total, zip_offset = header(magic, zero, total, zip_offset)
    return struct.pack('<IIII', magic, zero, total, zip_offset) + t + z


def stored_zip_with_lying_size(name, data, claimed):
    """A stored entry whose headers claim fewer bytes than it holds."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_STORED) as z:
        info = zipfile.ZipInfo(name, date_time=(2024, 5, 6, 7, 8, 10))
        info.external_attr = 0x20
        z.writestr(info, data)
    b = bytearray(buf.getvalue())
    real = struct.pack('<I', len(data))
    # Uncompressed size: local header at 22, central header at 24.
    assert b[22:26] == real
    b[22:26] = struct.pack('<I', claimed)
    cd = b.find(b'PK\x01\x02')
    assert b[cd + 24:cd + 28] == real
    b[cd + 24:cd + 28] = struct.pack('<I', claimed)
    return bytes(b)


def central_directory_emptied(entries):
    """The local records of entries, then an end record that lists none."""
    z = zip_part(entries)
    cd = z.find(b'PK\x01\x02')
    return z[:cd] + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0, 0, 0, cd, 0)


def cases():
    ten = b'0123456789'
    good_tree = [('a.txt', 10)]
    good_zip = [('a.txt', ten)]
    yield 'control', package([('docs', [('a.txt', 10), ('empty', [])]), ('b.txt', 3)],
                             [('docs', None), ('docs\\a.txt', ten), ('docs\\empty', None), ('b.txt', b'abc')]), \
        OK, 'docs,docs\\a.txt,docs\\empty,b.txt'

    # Each name rule, in the tree.
    bad_names = {
        'dotdot': '..', 'dot': '.', 'empty': '', 'backslash': 'a\\b', 'slash': 'a/b', 'colon': 'a:b',
        'control': 'a\x01b', 'lt': 'a<b', 'gt': 'a>b', 'quote': 'a"b', 'pipe': 'a|b', 'question': 'a?b',
        'star': 'a*b', 'trailing_dot': 'name.', 'trailing_space': 'name ', 'con': 'CON', 'prn_ext': 'prn.txt',
        'aux': 'Aux', 'nul': 'nul', 'com1': 'COM1', 'lpt9_ext': 'lpt9.doc', 'conin': 'CONIN$',
        'conout_ext': 'CONOUT$.txt', 'name261': 'n' * 261,
    }
    for key, name in bad_names.items():
        yield 'tree_' + key, package([(name, 10)], [('x', ten)]), BAD_NAME, '-'
    # Name rules in the zip entries of a sound tree.
    for key, entry in {'parent': '..\\a.txt', 'parent_slash': '../a.txt', 'absolute': '\\a.txt',
                       'absolute_slash': '/a.txt', 'drive': 'C:\\a.txt', 'drive_relative': 'c:a.txt',
                       'inner_parent': 'docs\\..\\..\\a.txt', 'device': 'docs\\con', 'entry261': 'e' * 261,
                       'trailing_dot': 'a.txt.'}.items():
        yield 'entry_' + key, package(good_tree, [(entry, ten)]), BAD_NAME, '-'
    # Full target path of 260 characters or more.
    yield 'path_too_long', package([('d' * 200, [('f' * 200, 1)])], [('d' * 200, None), ('d' * 200 + '\\' + 'f' * 200, b'x')]), \
        PATH_TOO_LONG, '-'
    # Names twice in one folder, without case (the code page's letters too).
    yield 'dup_case', package([('Name.txt', 1), ('NAME.TXT', 1)], [('Name.txt', b'x')]), DUPLICATE, '-'
    yield 'dup_file_folder', package([('Same', 1), ('same', [])], [('Same', b'x')]), DUPLICATE, '-'
    yield 'dup_cyrillic', package([('Файл', 1), ('ФАЙЛ', 1)], [(ansi('Файл'), b'x')]), DUPLICATE, '-'
    yield 'dup_entry', package([('a.txt', 10), ('b.txt', 10)], [('a.txt', ten), ('a.txt', ten)]), DUPLICATE, 'a.txt'
    # Entries that are no node of the tree.
    yield 'not_in_tree', package(good_tree, [('b.txt', ten)]), NOT_IN_TREE, '-'
    yield 'other_case', package(good_tree, [('A.TXT', ten)]), NOT_IN_TREE, '-'
    yield 'extra_entry', package(good_tree, [('a.txt', ten), ('b.txt', ten)]), NOT_IN_TREE, '-'
    yield 'under_a_file', package([('a.txt', 10), ('b', 1)], [('a.txt\\b', b'x'), ('b', b'x')]), NOT_IN_TREE, '-'
    # Lying sizes.
    yield 'larger_entry', package(good_tree, [('a.txt', ten * 2)]), SIZE_MISMATCH, '-'
    yield 'larger_second_entry', package([('a.txt', 10), ('b.txt', 10)], [('a.txt', ten), ('b.txt', ten * 2)]), \
        SIZE_MISMATCH, '-'
    yield 'swapped_sizes', package([('a.txt', 10), ('b.txt', 20)], [('a.txt', ten * 2), ('b.txt', ten)]), \
        SIZE_MISMATCH, '-'
    yield 'smaller_entry', package([('a.txt', 20), ('b.txt', 1)], [('a.txt', ten), ('b.txt', b'0123456789x')]), SIZE_MISMATCH, '-'
    yield 'lying_headers', package(good_tree, None, zip_bytes=stored_zip_with_lying_size('a.txt', ten * 3, 10)), \
        ZIP_DAMAGED, '-'
    yield 'folder_with_data', package([('d', []), ('f', 3)], [('d', b'xyz')]), TYPE_MISMATCH, '-'
    yield 'file_as_folder', package(good_tree, [('a.txt', None)]), TYPE_MISMATCH, '-'
    yield 'missing_entry', package([('a.txt', 10), ('b.txt', 10)], [('a.txt', ten)]), MISSING_ENTRY, 'a.txt'
    # The zip part bounded by the tree: a tree of 10 bytes with 2 MiB behind it.
    yield 'data_part_too_large', package(good_tree, [('a.txt', ten), ('junk', os.urandom(2 << 20))]), TOO_LARGE, '-'
    # Deep and huge trees, a tree past 4 GiB - 1.
    deep = ('f', 1)
    for i in range(65):
        deep = ('d', [deep])
    yield 'deep', package([deep], good_zip), TOO_DEEP, '-'
    yield 'huge', package([('f%d' % i, 0) for i in range(65536)], good_zip), TOO_MANY, '-'
    yield 'tree_past_4g', package([('a', 0xFFFFFFFF), ('b', 1)], good_zip), TOO_LARGE, '-'
    # Headers.
    yield 'bad_magic', package(good_tree, good_zip, header=lambda m, z, t, o: (0x04030201, z, t, o)), BAD_HEADER, '-'
    yield 'zero_field', package(good_tree, good_zip, header=lambda m, z, t, o: (m, 7, t, o)), BAD_HEADER, '-'
    yield 'total_lies', package(good_tree, good_zip, header=lambda m, z, t, o: (m, z, t + 1, o)), BAD_HEADER, '-'
    yield 'zip_offset_inside_tree', package(good_tree, good_zip, header=lambda m, z, t, o: (m, z, t, o - 1)), BAD_TREE, '-'
    yield 'no_entries', package(good_tree, None, zip_bytes=central_directory_emptied(good_zip)), NO_ENTRIES, '-'
    yield 'empty_root', package([], []), NO_ENTRIES, '-'
    yield 'zip_garbage', package(good_tree, None, zip_bytes=os.urandom(300)), ZIP_DAMAGED, '-'


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, data, fault, allowed in cases():
        with open(os.path.join(out, name + '.vtp'), 'wb') as f:
            f.write(data)
        lines.append('%s\t%d\t%s\n' % (name, fault, allowed))
    with open(os.path.join(out, 'manifest.txt'), 'w') as f:
        f.writelines(lines)


if __name__ == '__main__':
    main()
