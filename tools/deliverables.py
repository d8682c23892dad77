"""The deliverable table of the export contract (frame/exports.h) as the scripts and tests in Python
read it: the rows of KELPA_DELIVERABLE_TABLE, DELIVERABLE(name, what it carries, deletes, web
client, download, rules), read the way the build reads them (cmake/contract_tables.cmake).

    deliverables()   every deliverable, in the table's order, each a dict of its fields: name,
                     carries, deletes_take_store_lock and web_client (booleans), download and rules
                     (the table's words)
    names()          their names, in the same order

Run as a program it prints the names, one a line.
"""
import os
import re
import sys

CONTRACT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frame", "exports.h")
# A row from its first line to its closing parenthesis, continued lines included.
ROW = re.compile(r'^ *DELIVERABLE\((\w+),\s*"([^"]*)",\s*(\w+),\s*(\w+),\s*(\w+),\s*(\w+)\)', re.MULTILINE)
DELETES = {"LOCKED_DELETES": True, "UNLOCKED_DELETES": False}
WEB_CLIENT = {"WEB_CLIENT": True, "NO_WEB_CLIENT": False}
DOWNLOADS = ("NO_DOWNLOAD", "GRID_SETTINGS", "MEMBER_DOCUMENT")
RULES = ("NO_RULES", "LATTICE", "RIPTIDE", "UNDERTOW", "LADDER")


def deliverables(contract=CONTRACT):
    with open(contract, encoding="utf-8") as f:
        # The line-continuing backslashes go, as the preprocessor takes them.
        text = re.sub(r"[ \t]*\\\n[ \t]*", "\n", f.read())
    rows = []
    for name, carries, deletes, web_client, download, rules in ROW.findall(text):
        if deletes not in DELETES or web_client not in WEB_CLIENT or download not in DOWNLOADS or rules not in RULES:
            raise ValueError(f"{contract}: cannot read the deliverable table row of {name}")
        rows.append({"name": name, "carries": carries, "deletes_take_store_lock": DELETES[deletes],
                     "web_client": WEB_CLIENT[web_client], "download": download, "rules": rules})
    if not rows or len(rows) != len(re.findall(r"^ *DELIVERABLE\(", text, re.MULTILINE)):
        raise ValueError(f"{contract}: cannot read the deliverable table")
    return rows


def names(contract=CONTRACT):
    return [row["name"] for row in deliverables(contract)]


if __name__ == "__main__":
    if len(sys.argv) != 1:
        sys.exit(f"usage: {sys.argv[0]}   (prints the deliverables' names, one a line)")
    print("\n".join(names()))
