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
# The words of a field: FIELD(field, words...), the table's own list of them.
FIELD = re.compile(r"^ *FIELD\((\w+),\s*([\w\s,]+)\)", re.MULTILINE)


def field_words(text):
    """Each field's words, in the order of the table's fields."""
    return [[word.strip() for word in words.split(",")] for _, words in FIELD.findall(text)]


def header_text(path=CONTRACT):
    """A header of the contract with its line-continuing backslashes gone, as the preprocessor takes
    them (the export table's reader reads it so too)."""
    with open(path, encoding="utf-8") as f:
        return re.sub(r"[ \t]*\\\n[ \t]*", "\n", f.read())


def deliverables(contract=CONTRACT):
    text = header_text(contract)
    fields = field_words(text)
    if len(fields) != 4:
        raise ValueError(f"{contract}: cannot read the words of the deliverable table's four fields")
    rows = []
    for name, carries, *words in ROW.findall(text):
        if any(word not in allowed for word, allowed in zip(words, fields)):
            raise ValueError(f"{contract}: cannot read the deliverable table row of {name}")
        deletes, web_client, download, rules = words
        # A field of two words is a yes or a no: its first word says yes.
        rows.append({"name": name, "carries": carries, "deletes_take_store_lock": deletes == fields[0][0],
                     "web_client": web_client == fields[1][0], "download": download, "rules": rules})
    if not rows or len(rows) != len(re.findall(r"^ *DELIVERABLE\(", text, re.MULTILINE)):
        raise ValueError(f"{contract}: cannot read the deliverable table")
    return rows


def names(contract=CONTRACT):
    return [row["name"] for row in deliverables(contract)]


if __name__ == "__main__":
    if len(sys.argv) != 1:
        sys.exit(f"usage: {sys.argv[0]}   (prints the deliverables' names, one a line)")
    print("\n".join(names()))
