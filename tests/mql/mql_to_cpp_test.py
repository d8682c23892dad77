#!/usr/bin/env python3
"""The translator's refusals: each construct beyond the package's part of MQL is refused with the
file and line where it stands, never translated by a guess. And the sources in mql/ translate for
both terminals as they are, without a package around them (KelpaBuild.mqh included)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mql_to_cpp  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "mql")

REFUSALS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mql_to_cpp_refusals.txt")


def refusals():
    """(name, the program's text, other files below Include by path, the refusal) of each case of
    mql_to_cpp_refusals.txt."""
    with open(REFUSALS_FILE, encoding="utf-8") as f:
        lines = f.read().split("\n")
    cases = []
    for line in lines:
        if line.startswith("== "):
            cases.append([line[3:], []])
        elif cases:
            cases[-1][1].append(line)
    rows = []
    for name, body in cases:
        parts = {"program": []}
        current = parts["program"]
        for line in body:
            if line.startswith("-- file "):
                current = parts.setdefault(line[len("-- file "):], [])
            elif line == "-- refused":
                current = parts.setdefault("-- refused", [])
            else:
                current.append(line)
        refusal = parts.pop("-- refused")[0]
        program = parts.pop("program")
        rows.append((name, "\n".join(program) + "\n", {path: "\n".join(text) + "\n" for path, text in parts.items()},
                     refusal))
    return rows


class Refusals(unittest.TestCase):
    def test_each_refusal_names_the_file_and_line(self):
        for name, program, others, refusal in refusals():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                for path, text in others.items():
                    os.makedirs(os.path.join(folder, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(folder, path), "w", encoding="utf-8") as f:
                        f.write(text)
                main = os.path.join(folder, "prog.mq5")
                with open(main, "w", encoding="utf-8") as f:
                    f.write(program)
                with self.assertRaises(mql_to_cpp.Refused) as caught:
                    mql_to_cpp.translate(main, folder, "MQL5", "program")
                self.assertEqual(str(caught.exception), refusal)


class SourceTree(unittest.TestCase):
    def test_every_program_translates_from_the_sources_for_both_terminals(self):
        scripts = os.path.join("Scripts", "Kelpa")
        samples = sorted(name for name in os.listdir(os.path.join(SOURCE, scripts)) if name.endswith("_Sample.mq4"))
        self.assertEqual(len(samples), 6)
        # (the program's path below mql/, a handler the terminal calls, a macro of the build header of
        # the sources, which names no build)
        programs = [(os.path.join(scripts, sample), "OnStart()", '{"KELPA_BUILD_VERSION", "\\"source tree\\""}')
                    for sample in samples]
        programs += [(os.path.join("Experts", "Kelpa", "KelpaExpertSample.mq4"), "OnTimer()",
                      '{"KELPA_BUILD_VERSION_NUMBER", "0"}'),
                     (os.path.join("Indicators", "Kelpa", "KelpaIndicatorSample.mq4"), "OnCalculate(",
                      '{"KELPA_BUILD_VERSION_NUMBER", "0"}')]
        for terminal in ("MQL4", "MQL5"):
            for path, handler, macro in programs:
                with self.subTest(f"{terminal} {path}"):
                    text = mql_to_cpp.translate(os.path.join(SOURCE, path), os.path.join(SOURCE, "Include"),
                                                terminal, "program")
                    self.assertIn(handler, text)
                    self.assertIn(macro, text)


if __name__ == "__main__":
    unittest.main()
