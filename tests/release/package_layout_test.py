#!/usr/bin/env python3
"""The package's layout (tools/package.layout) and the terminal's facts the package check keeps
beside it: the layout as written meets them, and a layout that strays from them one way each is
reported, as is a layout the reader cannot expand."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from package_check import terminal_problems  # noqa: E402  (it puts tools/ on the path)
import editions  # noqa: E402
import package_layout  # noqa: E402

FIRST, SECOND = editions.editions()[0], editions.editions()[-1]


def laid_out(text):
    """The package paths a layout of `text` gives."""
    with tempfile.TemporaryDirectory() as folder:
        layout = os.path.join(folder, "package.layout")
        with open(layout, "w", encoding="utf-8") as f:
            f.write(text)
        return set(package_layout.files(layout=layout))


with open(package_layout.LAYOUT, encoding="utf-8") as f:
    LAYOUT = f.read()


class TerminalFacts(unittest.TestCase):
    def test_the_layout_as_written_meets_them(self):
        self.assertEqual(terminal_problems(set(package_layout.files())), [])

    def test_a_layout_that_strays_is_reported(self):
        # (what changes, the layout changed so, a problem the check must report)
        cases = [
            ("libraries beside the package's top", LAYOUT.replace("{terminal}/Libraries/{library}.dll", "{library}.dll"),
             "KELPA_BASE.dll: a DLL outside a terminal's Libraries folder"),
            ("headers outside Include/Kelpa", LAYOUT.replace("{terminal}/Include/Kelpa/{library}.mqh",
                                                               "{terminal}/Include/{library}.mqh"),
             f"{FIRST['terminal']}/Include/KELPA_BASE.mqh: a header outside a terminal's Include/Kelpa folder"),
            ("samples of one suffix for both terminals",
             LAYOUT.replace("{library}_Sample.{script_suffix}", "{library}_Sample." + FIRST["script_suffix"]),
             f"MetaEditor of {SECOND['terminal']} lists no sample of KELPA_BASE "
             f"({SECOND['terminal']}/Scripts/.../*.{SECOND['script_suffix']})"),
            ("samples among the experts", LAYOUT.replace("{terminal}/Scripts/Kelpa/", "{terminal}/Experts/Kelpa/"),
             f"MetaEditor of {FIRST['terminal']} lists no sample of KELPA_BASE "
             f"({FIRST['terminal']}/Scripts/.../*.{FIRST['script_suffix']})"),
            ("the expert beside the headers", LAYOUT.replace("{terminal}/Experts/Kelpa/KelpaExpertSample",
                                                            "{terminal}/Include/Kelpa/KelpaExpertSample"),
             f"{FIRST['terminal']}/Include/Kelpa/KelpaExpertSample.{FIRST['script_suffix']}: "
             "a program outside its terminal's Scripts, Experts or Indicators folder"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertIn(expected, terminal_problems(laid_out(text)))

    def test_a_library_left_out_is_missed(self):
        present = set(package_layout.files()) - {f"{SECOND['terminal']}/Libraries/KELPA_LADDER2.dll"}
        self.assertEqual(terminal_problems(present),
                         [f"a terminal of {SECOND['terminal']} misses {SECOND['terminal']}/Libraries/KELPA_LADDER2.dll"])

    def test_a_layout_the_reader_cannot_expand_is_refused(self):
        for name, text in [("an unknown placeholder", LAYOUT + "{platform}/x.txt written\n"),
                           ("a line of three words", LAYOUT + "a b c\n")]:
            with self.subTest(name), self.assertRaises(ValueError):
                laid_out(text)


if __name__ == "__main__":
    unittest.main()
