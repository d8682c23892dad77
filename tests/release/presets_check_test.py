#!/usr/bin/env python3
"""The presets check (presets_check.py): the project's own presets and edition table agree, and each
row below, the project's presets changed in one way, gives exactly the disagreements listed."""
import copy
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from presets_check import SOURCE, edition_table, problems  # noqa: E402

with open(os.path.join(SOURCE, "CMakePresets.json"), encoding="utf-8") as f:
    PRESETS = json.load(f)
EDITIONS = edition_table.editions()


def preset(presets, kind, name):
    return next(p for p in presets[kind + "Presets"] if p["name"] == name)


def remove(kind, name):
    def change(presets):
        presets[kind + "Presets"] = [p for p in presets[kind + "Presets"] if p["name"] != name]
    return change


def set_key(kind, name, key, value):
    def change(presets):
        preset(presets, kind, name)[key] = value
    return change


def set_cache(name, variable, value):
    def change(presets):
        preset(presets, "configure", name).setdefault("cacheVariables", {})[variable] = value
    return change


# name, a change of the project's presets, the disagreements reported
CASES = [
    ("the project's presets", lambda presets: None, []),
    ("no shipping preset", remove("configure", "win64"),
     ["edition win64 has no configure preset win64"]),
    ("no test preset", remove("configure", "win32-test"),
     ["edition win32 has no configure preset win32-test"]),
    ("no build preset", remove("build", "win64-test"),
     ["edition win64 has no build preset win64-test"]),
    ("no test run", remove("test", "win32-test"),
     ["edition win32 has no test preset win32-test"]),
    ("a setting of the row in the preset", set_cache("win32", "KELPA_CALL_NAME", "kelpa-call"),
     ["configure preset win32 sets {'KELPA_EDITION': 'win32', 'KELPA_CALL_NAME': 'kelpa-call'}, "
      "not KELPA_EDITION=win32 alone"]),
    ("another edition's name", set_cache("win64", "KELPA_EDITION", "win32"),
     ["configure preset win64 sets {'KELPA_EDITION': 'win32'}, not KELPA_EDITION=win64 alone"]),
    ("a toolchain file per edition", set_key("configure", "win64", "toolchainFile",
                                            "${sourceDir}/cmake/x86_64-w64-mingw32.cmake"),
     ["configure preset win64 takes the toolchain ${sourceDir}/cmake/x86_64-w64-mingw32.cmake, "
      "not ${sourceDir}/cmake/mingw-cross.cmake"]),
    ("another binary folder", set_key("configure", "win32", "binaryDir", "${sourceDir}/build/w32"),
     ["configure preset win32 builds in ${sourceDir}/build/w32, not ${sourceDir}/build/win32"]),
    ("a test preset of its own", set_key("configure", "win64-test", "inherits", ["windows-test", "win32"]),
     ["configure preset win64-test does not inherit win64"]),
    ("a test preset with settings", set_cache("win32-test", "KELPA_TEST_LIBRARY_DIR", "${sourceDir}/build/t"),
     ["configure preset win32-test holds cacheVariables: only binaryDir, inherits, name"]),
    ("a test run of its own", set_key("test", "win64-test", "execution", {"timeout": 60}),
     ["test preset win64-test holds execution: only configurePreset, inherits, name"]),
    ("a build preset of another tree", set_key("build", "win32", "configurePreset", "win64"),
     ["build preset win32 configures win64, not win32"]),
    ("an edition's folder in a shared preset", set_cache("native", "KELPA_PACKAGE_DIR", "${sourceDir}/dist/MQL4"),
     ["configure preset native says MQL4 (edition win32), and is no edition's block"]),
    ("an edition's caller in a shared preset", set_key("configure", "windows", "displayName", "with kelpa-call64"),
     ["configure preset windows says kelpa-call (edition win32), and is no edition's block",
      "configure preset windows says kelpa-call64 (edition win64), and is no edition's block"]),
    ("the edition in a shared preset", set_cache("windows-test", "KELPA_EDITION", "win32"),
     ["configure preset windows-test names an edition or its toolchain, and is no edition's block "
      "(an edition's row is missing, or the preset is left over)"]),
]


class PresetsAgainstTable(unittest.TestCase):
    def test_cases(self):
        for name, change, expected in CASES:
            with self.subTest(name):
                presets = copy.deepcopy(PRESETS)
                change(presets)
                self.assertEqual(problems(presets, EDITIONS), expected)

    def test_a_row_without_presets(self):
        # A new edition's row before its presets are written: each missing block is named, and
        # nothing else.
        row = dict(EDITIONS[-1], edition="winriscv64", triple="riscv64-w64-mingw32", terminal="MQLRV",
                   caller="kelpa-call-riscv64")
        self.assertEqual(problems(PRESETS, EDITIONS + [row]), [
            "edition winriscv64 has no configure preset winriscv64",
            "edition winriscv64 has no configure preset winriscv64-test",
            "edition winriscv64 has no build preset winriscv64",
            "edition winriscv64 has no build preset winriscv64-test",
            "edition winriscv64 has no test preset winriscv64-test",
        ])

    def test_presets_of_a_removed_row(self):
        # The presets of an edition whose row is gone are left over: each of its blocks says so.
        self.assertEqual(problems(PRESETS, EDITIONS[1:]), [
            "configure preset win32 names an edition or its toolchain, and is no edition's block "
            "(an edition's row is missing, or the preset is left over)",
            "configure preset win32-test is made from the left-over preset win32",
            "build preset win32 is made from the left-over preset win32",
            "build preset win32-test is made from the left-over preset win32-test",
            "test preset win32-test is made from the left-over preset win32-test",
        ])


if __name__ == "__main__":
    unittest.main()
