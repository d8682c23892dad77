"""The export table of the export contract (frame/exports.h) as the scripts and tests in Python read
it: the rows of KELPA_EXPORT_TABLE, ROW(name, ordinal, deliverables, roles), read the way the build
reads them (cmake/contract_tables.cmake), with each export's parameter kinds and result from its
declaration above the table, and the sizes of the buffer roles from frame/caller_sizes.h.

    exports()        one row per deliverable and export, the deliverables in the deliverable
                     table's order and each one's exports in the table's: a dict of deliverable,
                     ordinal, name, parameters (one letter per parameter: 's' a string pointer, 'i'
                     a 32-bit int, 'd' a double, 'o' a pointer to a 32-bit int), returns_double,
                     roles (one kelpa::contract::Role letter per parameter), buffer_index (the first
                     buffer's position, or -1) and buffer_bytes (its room, 0 without one; None for a
                     size the header computes rather than writes)
    role_letters()   each role's name (kText) and letter ('t'), from the Role enumeration

Run as a program it prints the rows, one a line.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deliverables  # noqa: E402

CONTRACT = deliverables.CONTRACT
SIZES = os.path.join(os.path.dirname(CONTRACT), "caller_sizes.h")
# A row from its first line to its closing parenthesis: a field may hold two levels of parentheses
# (the roles, one of them a call such as CallerBuffer(kBodyBufferBytes)).
ROW = re.compile(r"^ *ROW\(((?:[^()]|\((?:[^()]|\([^()]*\))*\))*)\)", re.MULTILINE)
DECLARATION = re.compile(r"^KELPA_EXPORT\s+(int|double)\s+WINAPI\s+(\w+)\(([^)]*)\)\s*noexcept;", re.MULTILINE)
# The kind letter of a declared parameter type (the contract's KindLetter).
KINDS = {"int": "i", "double": "d", "int*": "o", "char*": "s", "const char*": "s"}


def _split(text):
    """Fields at commas outside parentheses."""
    fields, depth, current = [], 0, ""
    for c in text:
        depth += (c == "(") - (c == ")")
        if c == "," and depth == 0:
            fields.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        fields.append(current.strip())
    return fields


def role_letters(text=None):
    text = deliverables.header_text(CONTRACT) if text is None else text
    body = re.search(r"enum class Role : char \{(.*?)\};", text, re.DOTALL)
    if body is None:
        raise ValueError(f"{CONTRACT}: cannot read the Role enumeration")
    return dict(re.findall(r"(k\w+) = '(.)'", body.group(1)))


def sizes(path=SIZES):
    """The buffer sizes the header writes as numbers (65536, std::size_t{64} << 20)."""
    found = {}
    for name, value in re.findall(r"constexpr std::size_t (k\w+) = ([^;]+);", deliverables.header_text(path)):
        literal = re.fullmatch(r"(\d+)|std::size_t\{(\d+)\} << (\d+)", value.strip())
        if literal:
            found[name] = int(literal.group(1)) if literal.group(1) else int(literal.group(2)) << int(literal.group(3))
    return found


def _parameters(text, list_text):
    macro = re.fullmatch(r"\w+_PARAMETERS", list_text.strip())
    if macro:
        # The macro's lines as written: each but its last continued with a backslash.
        with open(CONTRACT, encoding="utf-8") as f:
            found = re.search(rf"^#define {macro.group(0)}\s*\\\n((?:.*\\\n)*.*)", f.read(), re.MULTILINE)
        if found is None:
            raise ValueError(f"{CONTRACT}: no parameter list {macro.group(0)}")
        list_text = found.group(1).replace("\\", " ")
    kinds = ""
    for parameter in _split(list_text.replace("\n", " ")):
        declared = re.sub(r"\[\[\w+\]\]", "", parameter)
        type_ = re.sub(r"\s*\w+$", "", declared.strip()).replace(" *", "*").strip()
        if type_ not in KINDS:
            raise ValueError(f"{CONTRACT}: cannot read the parameter {parameter!r}")
        kinds += KINDS[type_]
    return kinds


def _roles(text, field, letters, byte_sizes):
    """(letters, bytes of each) of a row's roles field: (kText, Numbers(5), CallerBuffer(kX)) or a
    macro naming such a list."""
    if not field.startswith("("):
        found = re.search(rf"^#define {field}\s+(\(.*\))$", text, re.MULTILINE)
        if found is None:
            raise ValueError(f"{CONTRACT}: no roles {field}")
        field = found.group(1)
    roles, room = "", []
    for run in _split(field[1:-1]):
        call = re.fullmatch(r"(\w+)\((\w+)\)", run)
        if call and call.group(1) == "Numbers":
            roles += letters["kNumber"] * int(call.group(2))
            room += [0] * int(call.group(2))
        elif call:
            roles += letters["k" + call.group(1)]
            room.append(byte_sizes.get(call.group(2)))
        else:
            roles += letters[run]
            room.append(0)
    return roles, room


def exports(contract=CONTRACT, sizes_path=SIZES):
    text = deliverables.header_text(contract)
    letters = role_letters(text)
    byte_sizes = sizes(sizes_path)
    declared = {name: (result, _parameters(text, parameter_list))
                for result, name, parameter_list in DECLARATION.findall(text)}
    table = re.search(r"#define KELPA_EXPORT_TABLE\(ROW\)(.*?)\n// clang-format on", text, re.DOTALL)
    if table is None:
        raise ValueError(f"{contract}: cannot find the export table")
    rows = []
    for body in ROW.findall(table.group(1)):
        name, ordinal, carriers, roles_field = _split(body)
        result, kinds = declared[name]
        roles, room = _roles(text, roles_field, letters, byte_sizes)
        if len(roles) != len(kinds):
            raise ValueError(f"{contract}: {name} has {len(kinds)} parameters and {len(roles)} roles")
        buffers = [at for at, letter in enumerate(roles) if letter in (letters["kCallerBuffer"],
                                                                      letters["kBufferOfGivenLength"])]
        rows.append({"name": name, "ordinal": ordinal, "carriers": carriers.strip('"').split(),
                     "parameters": kinds, "returns_double": result == "double", "roles": roles,
                     "buffer_index": buffers[0] if buffers else -1,
                     "buffer_bytes": room[buffers[0]] if buffers else 0})
    if len(rows) != len(re.findall(r"^ *ROW\(", table.group(1), re.MULTILINE)):
        raise ValueError(f"{contract}: a row of the export table could not be read")
    expanded = []
    for deliverable in deliverables.names(contract):
        carried = 0
        for row in rows:
            if row["carriers"] == ["every"] or deliverable in row["carriers"]:
                carried += 1
                fields = {key: value for key, value in row.items() if key != "carriers"}
                fields["ordinal"] = carried if row["ordinal"] == "NEXT" else int(row["ordinal"])
                expanded.append({"deliverable": deliverable, **fields})
    return expanded


if __name__ == "__main__":
    if len(sys.argv) != 1:
        sys.exit(f"usage: {sys.argv[0]}   (prints the export table, one row per deliverable and export)")
    for row in exports():
        print(row)
