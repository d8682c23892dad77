#!/usr/bin/env python3
"""The package check's MQL part on made-up packages: the build information and the build headers it
must agree with, each row a package a build could leave and the problems the check must report."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package_mql import build_header, check_generated  # noqa: E402

PLACEHOLDER_INFO = (
    "version: 1.0.0\n"
    "grid settings host: grid.kelpa.example (a placeholder that never resolves: grabWeb of this build"
    " reaches no server)\n"
    "member area host: members.kelpa.example (a placeholder that never resolves: COURIER1 of this build"
    " reaches no server)\n"
    "compiler (win32): i686-w64-mingw32-g++ (GCC) 12-win32\n")
NAMED_INFO = ("version: 1.0.0\ngrid settings host: grid.example.net\nmember area host: members.example.net\n"
              "compiler (win32): i686-w64-mingw32-g++ (GCC) 12-win32\n")
PLACEHOLDER_HEADER = build_header("1.0.0", "grid.kelpa.example", "members.kelpa.example")
NAMED_HEADER = build_header("1.0.0", "grid.example.net", "members.example.net")

# name, BUILD-INFO.txt, the MQL4 build header, the MQL5 one, the problems reported
CASES = [
    ("placeholder hosts", PLACEHOLDER_INFO, PLACEHOLDER_HEADER, PLACEHOLDER_HEADER, []),
    ("named hosts", NAMED_INFO, NAMED_HEADER, NAMED_HEADER, []),
    ("header of another build", NAMED_INFO, NAMED_HEADER, PLACEHOLDER_HEADER,
     ["MQL5/Include/Kelpa/KelpaBuild.mqh does not match BUILD-INFO.txt"]),
    ("placeholder not said", PLACEHOLDER_INFO.replace("COURIER1 of this build reaches no server", "unused"),
     PLACEHOLDER_HEADER, PLACEHOLDER_HEADER,
     ["BUILD-INFO.txt: members.kelpa.example is not called a placeholder"]),
    ("other version", PLACEHOLDER_INFO.replace("1.0.0", "0.9.0"), PLACEHOLDER_HEADER, PLACEHOLDER_HEADER,
     ["BUILD-INFO.txt names version 0.9.0, not 1.0.0"]),
    ("no compiler", NAMED_INFO.replace("compiler (win32)", "built by"), NAMED_HEADER, NAMED_HEADER,
     ["BUILD-INFO.txt names no compiler"]),
    ("no build information", None, NAMED_HEADER, NAMED_HEADER, ["BUILD-INFO.txt is missing"]),
]


class CheckGenerated(unittest.TestCase):
    def test_cases(self):
        for name, info, mql4, mql5, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as dist:
                if info is not None:
                    with open(os.path.join(dist, "BUILD-INFO.txt"), "w", encoding="utf-8") as f:
                        f.write(info)
                for terminal, header in (("MQL4", mql4), ("MQL5", mql5)):
                    folder = os.path.join(dist, terminal, "Include", "Kelpa")
                    os.makedirs(folder)
                    with open(os.path.join(folder, "KelpaBuild.mqh"), "w", encoding="utf-8") as f:
                        f.write(header)
                self.assertEqual(check_generated(dist, "1.0.0"), expected)

    def test_header_marks_each_placeholder_host(self):
        header = build_header("1.0.0", "grid.example.net", "members.kelpa.example")
        self.assertNotIn("#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER\n", header)
        self.assertIn("#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER\n", header)
        self.assertIn('#define KELPA_BUILD_MEMBER_AREA_HOST "members.kelpa.example"\n', header)


if __name__ == "__main__":
    unittest.main()
