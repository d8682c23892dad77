"""The edition table (cmake/editions.table) as the scripts and tests in Python read it.

    editions()            every edition, in the table's order, each a dict of its fields
    edition(name)         the one named `name`

Run as a program it prints one field of every edition, or of one:
    python3 tools/editions.py FIELD [EDITION]
"""
import os
import sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "editions.table")
FIELDS = ("edition", "triple", "processor", "compiler_package", "arch_flags", "image_format", "architecture", "pe_kind", "stdcall",
          "terminal", "script_suffix", "caller", "runner", "description", "image_base", "shares_store_with")


def editions(table=TABLE):
    rows = []
    with open(table, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if line.startswith("#") and line[1:].split("|")[0].strip() == "edition":
                # The heading line, from which cmake/editions.cmake takes the field names.
                heading = tuple(name.strip() for name in line[1:].split("|"))
                if heading != FIELDS:
                    raise ValueError(f"{table}:{number}: the heading names {heading}, the reader {FIELDS}")
                continue
            if not line or line.startswith("#"):
                continue
            values = [value.strip() for value in line.split("|")]
            if len(values) != len(FIELDS):
                raise ValueError(f"{table}:{number}: {len(values)} fields, the table has {len(FIELDS)}")
            rows.append(dict(zip(FIELDS, values)))
    return rows


def edition(name, table=TABLE):
    for row in editions(table):
        if row["edition"] == name:
            return row
    raise KeyError(f"no edition {name} in {table}")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or sys.argv[1] not in FIELDS:
        sys.exit(f"usage: {sys.argv[0]} FIELD [EDITION]   (FIELD one of: {', '.join(FIELDS)})")
    chosen = [edition(sys.argv[2])] if len(sys.argv) == 3 else editions()
    for row in chosen:
        print(row[sys.argv[1]])
