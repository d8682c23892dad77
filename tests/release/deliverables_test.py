#!/usr/bin/env python3
"""tools/deliverables.py on made-up deliverable tables: the rows it reads, and the tables it refuses
rather than read a row wrongly or leave one out."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import deliverables  # noqa: E402

# The words of the fields, as the contract lists them; a field of two words says yes with its first.
FIELDS = ("#define KELPA_DELIVERABLE_FIELDS(FIELD) \\\n"
          "    FIELD(deletes,    LOCKED_DELETES, UNLOCKED_DELETES) \\\n"
          "    FIELD(web_client, WEB_CLIENT, NO_WEB_CLIENT) \\\n"
          "    FIELD(download,   NO_DOWNLOAD, GRID_SETTINGS, MEMBER_DOCUMENT) \\\n"
          "    FIELD(rules,      NO_RULES, LATTICE, RIPTIDE, UNDERTOW, LADDER)\n")
HEAD = FIELDS + "#define KELPA_DELIVERABLE_TABLE(DELIVERABLE) \\\n"
ONE_LINE = '    DELIVERABLE(KELPA_ONE, "variable store, web client", LOCKED_DELETES, WEB_CLIENT, NO_DOWNLOAD, NO_RULES)'
CONTINUED = ('    DELIVERABLE(KELPA_TWO,  "variable store, Ladder rule LADDER1",        \\\n'
             '                UNLOCKED_DELETES, NO_WEB_CLIENT, GRID_SETTINGS,   UNDERTOW)')
ONE = {"name": "KELPA_ONE", "carries": "variable store, web client", "deletes_take_store_lock": True,
       "web_client": True, "download": "NO_DOWNLOAD", "rules": "NO_RULES"}
TWO = {"name": "KELPA_TWO", "carries": "variable store, Ladder rule LADDER1", "deletes_take_store_lock": False,
       "web_client": False, "download": "GRID_SETTINGS", "rules": "UNDERTOW"}

# name, the table's text, the rows read (None: refused)
CASES = [
    ("a row on one line", HEAD + ONE_LINE + "\n", [ONE]),
    ("a row continued on the next line", HEAD + ONE_LINE + " \\\n" + CONTINUED + "\n", [ONE, TWO]),
    ("a word the table does not have", HEAD + ONE_LINE.replace("LOCKED_DELETES", "LOCKED") + "\n", None),
    ("a field missing", HEAD + ONE_LINE.replace(" NO_RULES)", ")").replace("NO_DOWNLOAD,", "NO_DOWNLOAD") + "\n",
     None),
    ("no table", FIELDS + "// nothing here\n", None),
    ("a word only another field has", HEAD + ONE_LINE.replace("NO_RULES", "NO_DOWNLOAD") + "\n", None),
    ("a word the fields' lines do not list", HEAD.replace(", LADDER)", ")") + CONTINUED.replace("UNDERTOW", "LADDER")
     + "\n", None),
    ("the fields' words missing", HEAD.replace(FIELDS, "") + ONE_LINE + "\n", None),
    ("the yes word is the first of its field", HEAD.replace("LOCKED_DELETES, UNLOCKED_DELETES",
                                                            "UNLOCKED_DELETES, LOCKED_DELETES") + ONE_LINE + "\n",
     [dict(ONE, deletes_take_store_lock=False)]),
]


class ReadTable(unittest.TestCase):
    def test_cases(self):
        for name, text, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                contract = os.path.join(folder, "exports.h")
                with open(contract, "w", encoding="utf-8") as f:
                    f.write(text)
                if expected is None:
                    with self.assertRaises(ValueError):
                        deliverables.deliverables(contract)
                else:
                    self.assertEqual(deliverables.deliverables(contract), expected)


if __name__ == "__main__":
    unittest.main()
