#!/usr/bin/env python3
"""The journal lines the user guide quotes in its troubleshooting table, against the wording table
the model of the terminals and the translated runs use (tests/mql/journal_wording.h).

Every line in `code` of the table's terminal columns must be a row of the wording table with its
placeholders filled in, of the column's terminal (or of the headers' own lines); and every row of
the wording table must be quoted in the guide at least once, so that a line the terminals or the
headers write is findable there. A rewording on either side fails here.

usage: guide_wording_test.py [GUIDE.md [journal_wording.h]]
"""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GUIDE = os.path.join(HERE, "..", "..", "docs", "guide.md")
WORDING = os.path.join(HERE, "journal_wording.h")
# The guide's troubleshooting table, and its columns of journal lines by terminal.
TABLE_HEADING = "### Journal lines, per terminal"
COLUMNS = {"MetaTrader 4 writes": "MQL4", "MetaTrader 5 writes": "MQL5"}
# A quoted line that is not a journal line: none in these columns (the words "the same" say that
# the other column's line holds).


def wording_rows(path=WORDING):
    """(terminal, situation, line) of every WORDING row."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for found in re.finditer(r'WORDING\((\w+),\s*(\w+),\s*"((?:[^"\\]|\\.)*)"\)', f.read()):
            rows.append((found.group(1), found.group(2), found.group(3).replace('\\"', '"')))
    return rows


def pattern(line):
    """The row's line as a pattern: each placeholder stands for some text."""
    parts = re.split(r"\{\w+\}", line)
    return re.compile(".+?".join(re.escape(part) for part in parts) + r"\Z")


def table_cells(guide_text):
    """(terminal, cell text) of each cell in the terminal columns of the troubleshooting table."""
    start = guide_text.index(TABLE_HEADING)
    lines = guide_text[start:].split("\n")
    header = None
    cells = []
    for line in lines[1:]:
        if line.startswith("#"):
            break
        if not line.startswith("|"):
            if header is not None and cells:
                break
            continue
        fields = [field.strip() for field in line.strip().strip("|").split(" | ")]
        if header is None:
            header = fields
            continue
        if set(line) <= set("|- "):
            continue
        for name, field in zip(header, fields):
            if name in COLUMNS:
                cells.append((COLUMNS[name], field))
    return cells


def quoted(cell):
    return re.findall(r"`([^`]+)`", cell)


class GuideWording(unittest.TestCase):
    guide = GUIDE
    wording = WORDING

    def setUp(self):
        with open(self.guide, encoding="utf-8") as f:
            self.text = f.read()
        self.rows = wording_rows(self.wording)
        self.cells = table_cells(self.text)

    def test_the_table_has_both_terminals(self):
        self.assertEqual({terminal for terminal, _ in self.cells}, {"MQL4", "MQL5"})

    def test_every_quoted_line_is_a_row_of_its_terminal(self):
        for terminal, cell in self.cells:
            for line in quoted(cell):
                with self.subTest(terminal=terminal, line=line):
                    matches = [row for row in self.rows
                               if row[0] in (terminal, "Kelpa") and pattern(row[2]).match(line)]
                    self.assertTrue(matches, f"no {terminal} or Kelpa row of {self.wording} reads {line!r}")

    def test_every_row_is_quoted_in_its_terminals_column(self):
        lines = {(terminal, line) for terminal, cell in self.cells for line in quoted(cell)}
        for terminal, situation, line in self.rows:
            with self.subTest(terminal=terminal, situation=situation):
                columns = ("MQL4", "MQL5") if terminal == "Kelpa" else (terminal,)
                self.assertTrue(any(pattern(line).match(quote) for column, quote in lines if column in columns),
                                f"the guide's table quotes no line of {terminal} {situation}: {line!r}")

    def test_a_reworded_line_is_caught(self):
        # The check itself: a line one word off matches no row.
        reworded = "Cannot call 'KELPA_BASE.dll::KelpaVersion', DLL is not permitted"
        self.assertFalse(any(pattern(row[2]).match(reworded) for row in self.rows))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        GuideWording.guide = sys.argv.pop(1)
    if len(sys.argv) > 1:
        GuideWording.wording = sys.argv.pop(1)
    unittest.main()
