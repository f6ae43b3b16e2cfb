#!/usr/bin/env python3
"""The alignment check passes the build's bin/ and fails on what is not page-aligned.

    pe_alignment_test.py CHECK_SCRIPT BIN_DIR UNALIGNED_DLL
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

CHECK, BIN, UNALIGNED = sys.argv[1:4]


def check(*paths):
    return subprocess.run([sys.executable, CHECK, *paths], capture_output=True, text=True)


class AlignmentCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def copy(self, src, name):
        dst = os.path.join(self.dir, name)
        shutil.copy(src, dst)
        return dst

    def test_every_file_in_bin_is_page_aligned(self):
        r = check(BIN)
        self.assertEqual(r.returncode, 0, r.stderr)
        shipped = [n for n in os.listdir(BIN) if n.lower().endswith((".exe", ".dll"))]
        for name in ("Vantry.exe", "Tessel.dll", "vfc.dll", "libstdc++-6.dll", "libgcrypt-20.dll"):
            self.assertIn(name, shipped)

    def test_the_runtime_dlls_keep_their_debug_info(self):
        # Page alignment must not cost the names in stack traces.
        for name in ("libstdc++-6.dll", "Vantry.exe", "vfc.dll"):
            out = subprocess.run(["i686-w64-mingw32-objdump", "-h", os.path.join(BIN, name)], capture_output=True,
                                 text=True).stdout
            self.assertIn(".debug_info", out, name)

    def test_a_folder_with_one_unaligned_file_fails_and_names_it(self):
        for n in ("Vantry.exe", "vfc.dll"):
            self.copy(os.path.join(BIN, n), n)
        bad = self.copy(UNALIGNED, "late.dll")
        r = check(self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn("late.dll: FileAlignment 0x200", r.stderr)
        self.assertIn("1 of 3", r.stderr)
        self.assertNotIn("vfc.dll:", r.stderr)

    def test_broken_headers_fail(self):
        with open(os.path.join(BIN, "vfc.dll"), "rb") as f:
            good = f.read()
        (pe,) = struct.unpack_from("<I", good, 0x3C)
        cases = {
            "text.dll": b"not a PE file at all",
            "short.dll": good[:0x30],
            "cut.dll": good[:pe + 30],
            "far.dll": good[:0x3C] + struct.pack("<I", 0x7FFFFFFF) + good[0x40:0x200],
            "nosig.dll": good[:pe] + b"XX\0\0" + good[pe + 4:0x400],
        }
        for name, data in cases.items():
            with self.subTest(name):
                path = os.path.join(self.dir, name)
                with open(path, "wb") as f:
                    f.write(data)
                r = check(path)
                self.assertEqual(r.returncode, 1, name)
                self.assertIn("not a readable PE file", r.stderr)

    def test_no_argument_is_wrong_use(self):
        self.assertEqual(check().returncode, 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
