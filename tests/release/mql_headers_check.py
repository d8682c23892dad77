#!/usr/bin/env python3
"""The six Kelpa headers and their sample scripts as both terminals' compilers would read them, read
with the one reader of MQL source (tests/mql/mql_reader.py), against the export table of
frame/exports.h (read by tools/export_table.py):
  - each header's #import block declares every export of its DLL and nothing else, with the
    parameter kinds and the result the DLL has, each array const exactly when the DLL only reads
    it; a text parameter is a uchar array (the terminal passes a string as UTF-16 otherwise); the
    shared headers import nothing;
  - any one, two or three headers in any order make a program with every function defined once and
    every import called with its library's scope; the shared wrappers call the library of the first
    header;
  - the wrappers never hand a library an array whose sizing was not checked, and name the code page
    of every conversion;
  - a sample calls each wrapper of its header once, every import its wrappers leave to the caller
    once with the library's scope, and keeps to a key of its own;
and the same checks on headers made wrong on purpose, which they must fail with the exact problem.

usage: mql_headers_check.py [--junit REPORT]"""
import itertools
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
for folder in (os.path.join(ROOT, "tests", "mql"), os.path.join(ROOT, "tests", "common"), os.path.join(ROOT, "tools")):
    sys.path.insert(0, folder)
import deliverables  # noqa: E402
import export_table  # noqa: E402
import mql_reader  # noqa: E402
from case_report import Cases, check  # noqa: E402

INCLUDE = os.path.join(ROOT, "mql", "Include", "Kelpa")
SCRIPTS = os.path.join(ROOT, "mql", "Scripts", "Kelpa")
TERMINALS = ("__MQL4__", "__MQL5__")
SHARED_HEADERS = ("KelpaCommon.mqh", "KelpaStore.mqh", "KelpaWeb.mqh")

# The wrappers of the variable store: a sample must keep to its own key with each.
STORE_WRAPPERS = {"KelpaSetInteger", "KelpaGetInteger", "KelpaSetDouble", "KelpaGetDouble", "KelpaSetString",
                  "KelpaGetString", "KelpaDeleteVar", "KelpaDeleteKey",
                  # The store's queries and atomic updates.
                  "KelpaVariableExists", "KelpaStoreKeyExists", "KelpaListNames", "KelpaAddTo",
                  "KelpaSetIntegerOnCondition"}
# What the wrappers call themselves: converting, sizing, the tester's key and the indicator guard.
WRAPPER_HELPERS = {"KelpaTextToBytes", "KelpaMakeBuffer", "KelpaTesterKey", "KelpaStorePath", "KelpaWebMayBlockHere"}

# The build information header tools/package.py writes beside the others, in its two forms.
PLACEHOLDER_BUILD = ('#define KELPA_BUILD_VERSION "1.0.0"\n#define KELPA_BUILD_VERSION_NUMBER 1000000\n'
                     '#define KELPA_BUILD_GRID_SETTINGS_HOST "grid.kelpa.example"\n'
                     '#define KELPA_BUILD_MEMBER_AREA_HOST "members.kelpa.example"\n'
                     "#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER\n#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER\n")
NAMED_HOSTS_BUILD = ('#define KELPA_BUILD_VERSION "1.0.0"\n#define KELPA_BUILD_VERSION_NUMBER 1000000\n'
                     '#define KELPA_BUILD_GRID_SETTINGS_HOST "grid.example.net"\n'
                     '#define KELPA_BUILD_MEMBER_AREA_HOST "members.example.net"\n')

EXPORTS = export_table.exports()
ROLE = export_table.role_letters()
# The roles of text the export only reads (a const array), and of arrays it writes or cuts (not const).
READ_ROLES = {ROLE[name] for name in ("kText", "kPathRead", "kMethodName", "kBytes")}
WRITE_ROLES = {ROLE[name] for name in ("kPathCutInPlace", "kCallerBuffer", "kBufferOfGivenLength")}
WEB_CLIENT = {row["name"]: row["web_client"] for row in deliverables.deliverables()}


def read_file(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def loader(build_header="", replaced=None):
    """#include <Kelpa\\NAME> from mql/Include/Kelpa, KelpaBuild.mqh as `build_header`, and the
    files of `replaced` (by file name) with the text given there."""
    replaced = replaced or {}

    def load(name, quoted, including):
        if not name.startswith("Kelpa\\"):
            return None
        file = name[len("Kelpa\\"):]
        if file == "KelpaBuild.mqh":
            return name, name, build_header
        if file in replaced:
            return name, name, replaced[file]
        path = os.path.join(INCLUDE, file)
        return (name, name, read_file(path)) if os.path.isfile(path) else None

    return load


def build(main, terminal, build_header="", replaced=None):
    return mql_reader.read_program(main, loader(build_header, replaced), [terminal], "main.mq5")


def includes(libraries):
    return "".join(f"#include <Kelpa\\{library}.mqh>\n" for library in libraries)


def calls_to(program, name):
    return [call for call in program.calls if call.name == name]


def definitions(program, name):
    return sum(1 for d in program.definitions if d.name == name)


def contract_row(name):
    """The row of the import `name` as the contract has it (one parameter list in every deliverable)."""
    return next((row for row in EXPORTS if row["name"] == name), None)


# --- the #import blocks against the export table

def kind_of(p):
    """The export table's parameter kind an import's parameter passes, or '?' for none of them."""
    if p.default is not None:
        return "?"
    if p.type == "uchar" and p.reference and p.array:
        return "s"
    if p.const or p.array:
        return "?"
    return {("int", False): "i", ("double", False): "d", ("int", True): "o"}.get((p.type, p.reference), "?")


def access_of(p):
    """'r' a const array (only read), 'w' an array the DLL may write or cut, '-' a value."""
    return ("r" if p.const else "w") if p.array else "-"


def access_of_roles(roles):
    return "".join("r" if role in READ_ROLES else "w" if role in WRITE_ROLES else "-" for role in roles)


def import_problems(deliverable, replaced=None):
    """What the header of `deliverable` declares otherwise than the DLL exports."""
    program = build(includes([deliverable]), "__MQL5__", replaced=replaced)
    problems = list(program.problems)
    files = [item.file for item in program.items if isinstance(item, mql_reader.ImportBlock)]
    if files != [f"{deliverable}.dll"]:
        problems.append(f"the #import blocks are {files}, not one of {deliverable}.dll")
    declared = {}
    for declaration in program.imports:
        declared.setdefault(declaration.name, []).append(declaration)
    rows = [row for row in EXPORTS if row["deliverable"] == deliverable]
    for row in rows:
        found = declared.get(row["name"], [])
        if not found:
            problems.append(f"{deliverable}.mqh does not declare {row['name']}")
            continue
        if len(found) > 1:
            problems.append(f"{row['name']} declared {len(found)} times")
        d = found[0]
        kinds = "".join(kind_of(p) for p in d.parameters)
        access = "".join(access_of(p) for p in d.parameters)
        result = "double" if row["returns_double"] else "int"
        if kinds != row["parameters"]:
            problems.append(f"{row['name']} takes {kinds!r}, the DLL {row['parameters']!r}")
        if access != access_of_roles(row["roles"]):
            asked = access_of_roles(row["roles"])
            problems.append(f"{row['name']} has access {access!r}, the DLL's roles ask {asked!r}")
        if d.result != result:
            problems.append(f"{row['name']} returns {d.result}, the DLL {result}")
    exported = {row["name"] for row in rows}
    for name in declared:
        if name not in exported:
            problems.append(f"{deliverable}.mqh declares {name}, which {deliverable}.dll does not export")
    return problems


def shared_header_imports_nothing(file):
    def run():
        program = mql_reader.read_program(read_file(os.path.join(INCLUDE, file)), loader(), ["__MQL5__"], file)
        check.assertEqual(program.problems, [])
        check.assertEqual([item.file for item in program.items if isinstance(item, mql_reader.ImportBlock)], [])
    return run


def import_reader_reads_kinds_and_refuses_a_string_parameter():
    """A declaration the check would misread must not pass as a match."""
    program = mql_reader.read_program(
        '#import "X.dll"\nint    A(const uchar &path[], uchar &buffer[],\r\n      int length); // note\n'
        "double B(uchar &path[]);\nint    C(string path, double value);\nint D(int &out, int v = 1);\n#import\n",
        loader(), [], "X.mqh")
    check.assertEqual(program.problems, [])
    check.assertEqual([(d.library, d.name, d.result, "".join(kind_of(p) for p in d.parameters),
                        "".join(access_of(p) for p in d.parameters)) for d in program.imports],
                      [("X", "A", "int", "ssi", "rw-"), ("X", "B", "double", "s", "w"), ("X", "C", "int", "?d", "--"),
                       ("X", "D", "int", "o?", "--")])


# --- the headers together

def selections():
    """Every ordered choice of one, two and three different libraries."""
    names = deliverables.names()
    return [list(chosen) for count in (1, 2, 3) for chosen in itertools.permutations(names, count)]


def any_one_two_or_three_in_any_order_make_one_program(terminal):
    def run():
        chosen = selections()
        check.assertEqual(len(chosen), 6 + 6 * 5 + 6 * 5 * 4)
        for selection in chosen:
            main = includes(selection)
            program = build(main, terminal)
            check.assertEqual(program.problems, [], main)
            check.assertEqual(mql_reader.conflicts(program), [], main)
            check.assertEqual(mql_reader.unscoped_import_calls(program), [], main)
            # The shared wrappers exist once, and call the first header's library (for the web, the
            # first header that has the web client).
            check.assertEqual(definitions(program, "KelpaSetInteger"), 1, main)
            check.assertEqual([c.scope for c in calls_to(program, "PeltoSetInteger")], [selection[0]], main)
            web = [library for library in selection if WEB_CLIENT[library]][:1]
            # KelpaWebRequest in its four forms: the request, and the general call with uchar bytes, with
            # the char bytes of the terminal's own WebRequest, and with text.
            check.assertEqual(definitions(program, "KelpaWebRequest"), 4 if web else 0, main)
            check.assertEqual([c.scope for c in calls_to(program, "PeltoWebRequest")], web, main)
    return run


def sizing_problems(program):
    """Every array a wrapper hands a library's buffer parameter is sized and tested before the call in
    the same function: as large as the contract's room for it, or, when the export is told its
    length, as large as the length passed. Every export with a buffer is called by a wrapper."""
    problems = []
    for call in calls_to(program, "ArrayResize"):
        if call.followed_by not in ("!=", "=="):
            problems.append(f"{call.function} does not test the result of ArrayResize")
    for call in calls_to(program, "KelpaMakeBuffer"):
        if call.preceded_by != "!":
            problems.append(f"{call.function} does not test the result of KelpaMakeBuffer")
    writing = set()
    for call in program.calls:
        row = contract_row(call.name)
        if row is None or row["buffer_index"] < 0:
            continue
        writing.add(call.name)
        if len(call.arguments) != len(row["roles"]):
            problems.append(f"{call.function} calls {call.name} with {len(call.arguments)} arguments")
            continue
        length_at = row["roles"].find(ROLE["kBufferLength"])
        size = str(row["buffer_bytes"]) if length_at < 0 else call.arguments[length_at]
        buffer = call.arguments[row["buffer_index"]]
        if not any(make.function == call.function and make.position < call.position and make.arguments == [buffer, size]
                   for make in calls_to(program, "KelpaMakeBuffer")):
            problems.append(f"{call.function} hands {call.name} an array it did not size to {size} bytes")
    with_buffer = {row["name"] for row in EXPORTS if row["buffer_index"] >= 0}
    for name in sorted(with_buffer - writing):
        problems.append(f"no wrapper calls {name}")
    return problems


def code_pages(program):
    """The code pages each function converts in."""
    pages = {}
    for name, count in (("StringToCharArray", 5), ("CharArrayToString", 4), ("KelpaTextToBytes", 3)):
        for call in calls_to(program, name):
            check.assertEqual(len(call.arguments), count, f"{call.function}: {name} without a code page")
            pages.setdefault(call.function, set()).add(call.arguments[count - 1])
    return pages


EXPECTED_PAGES = {
    "KelpaTextToBytes": {"code_page"},
    **{wrapper: {"CP_ACP"} for wrapper in STORE_WRAPPERS},
    # The request in the caller's pages; the general call's method, address, headers, JSON text
    # and answer in UTF-8, as HTTP/1.1 services take and give them (one name, three forms).
    "KelpaWebRequest": {"request_code_page", "body_code_page", "CP_UTF8"},
    "KelpaGrabWeb": {"request_code_page", "body_code_page"},
    "KelpaCourierDocument": {"request_code_page", "body_code_page"},
    # Escapes the UTF-8 bytes of a value, whatever page the request goes out in.
    "KelpaUrlEncode": {"CP_UTF8"},
    # The code is plain letters; the signs come back as Windows-1252 bytes.
    "KelpaCurrencyDisplay": {"CP_ACP", "1252"},
    # The library's reasons are plain English.
    "KelpaWebErrorText": {"CP_ACP"},
    # So is the library's version text.
    "KelpaCheckVersion": {"CP_ACP"},
}


def wrappers_check_every_sizing_and_name_every_code_page(terminal):
    def run():
        program = build(includes(deliverables.names()), terminal)
        check.assertEqual(program.problems, [])
        check.assertNotEqual(calls_to(program, "ArrayResize"), [])
        check.assertEqual(sizing_problems(program), [])
        check.assertEqual(code_pages(program), EXPECTED_PAGES)
        # The web wrappers default to UTF-8 for what they send and what they read.
        check.assertEqual(mql_reader.joined(program.macros["KELPA_WEB_CODE_PAGE"]), "CP_UTF8")
        # KelpaGetString gives PeltoGetString, by default, room for the most it writes.
        room = str(contract_row("PeltoGetString")["buffer_bytes"])
        check.assertEqual(mql_reader.joined(program.macros["KELPA_TEXT_BUFFER"]), room)
        [get_string] = [d for d in program.definitions if d.name == "KelpaGetString"]
        check.assertEqual([(p.type, p.name, p.default and mql_reader.joined(program.tokens[p.default[0]:p.default[1]]))
                           for p in get_string.parameters], [("string", "var_path", None), ("int", "buffer_len", room)])
    return run


# --- the samples

def takes_text(row):
    """Whether the export takes text in any form: the wrappers take and give MQL strings for these; an
    import that takes no text (an entry rule) is called directly."""
    return any(role in READ_ROLES or role in WRITE_ROLES for role in row["roles"])


def sample_calls_every_wrapper_once_in_its_own_key(library, terminal, placeholder_hosts):
    def run():
        source = read_file(os.path.join(SCRIPTS, f"{library}_Sample.mq4"))
        program = build(source, terminal, PLACEHOLDER_BUILD if placeholder_hosts else NAMED_HOSTS_BUILD)
        check.assertEqual(program.problems, [])
        check.assertEqual(mql_reader.conflicts(program), [])
        check.assertEqual(mql_reader.unscoped_import_calls(program), [])
        check.assertEqual(definitions(program, "OnStart"), 1)
        check.assertEqual(definitions(program, "OnInit"), 0)
        # The header's own wrappers, from the header alone.
        wrappers = {d.name for d in build(includes([library]), terminal).definitions} - WRAPPER_HELPERS
        # With placeholder hosts the sample downloads nothing: only from hosts that exist.
        downloads = {"KelpaGrabWeb", "KelpaCourierDocument"} if placeholder_hosts else set()
        called = {}
        for call in program.calls:
            if call.function != "OnStart":
                continue
            name = f"{call.scope}::{call.name}" if call.scope else call.name
            called[name] = called.get(name, 0) + 1
            if call.name in STORE_WRAPPERS:
                check.assertTrue(call.arguments and call.arguments[0].startswith('"Kelpa_Sample'),
                                 f"{call.name} works outside the key Kelpa_Sample: {call.arguments}")
        check.assertEqual({w: called.get(w, 0) for w in wrappers}, {w: 0 if w in downloads else 1 for w in wrappers})
        direct = [f"{library}::{row['name']}" for row in EXPORTS
                  if row["deliverable"] == library and not takes_text(row)]
        check.assertEqual({name: called.get(name, 0) for name in direct}, {name: 1 for name in direct})
    return run


# --- headers made wrong on purpose: the checks above must find each fault, in these words

def edited(file, old, new):
    text = read_file(os.path.join(INCLUDE, file))
    check.assertTrue(old in text, f"{file} has no {old!r} to change")
    return {file: text.replace(old, new, 1)}


WRONG_HEADERS = [
    ("ImportMissing", "KELPA_BASE",
     ("KELPA_BASE.mqh", "int    PeltoSetString(uchar &var_path[], const uchar &text[]);\n", ""),
     ["KELPA_BASE.mqh does not declare PeltoSetString"]),
    ("WrongParameterKind", "KELPA_BASE", ("KELPA_BASE.mqh", "PeltoSetInteger(uchar &var_path[], int value)",
                                          "PeltoSetInteger(uchar &var_path[], double value)"),
     ["PeltoSetInteger takes 'sd', the DLL 'si'"]),
    ("TextAsAString", "KELPA_RIPTIDE", ("KELPA_RIPTIDE.mqh", "PeltoDeleteKey(const uchar &key_name[])",
                                        "PeltoDeleteKey(string key_name)"),
     ["PeltoDeleteKey takes '?', the DLL 's'", "PeltoDeleteKey has access '-', the DLL's roles ask 'r'"]),
    ("ReadOnlyTextNotConst", "KELPA_COURIER",
     ("KELPA_COURIER.mqh", "PeltoSetString(uchar &var_path[], const uchar &text[])",
      "PeltoSetString(uchar &var_path[], uchar &text[])"),
     ["PeltoSetString has access 'ww', the DLL's roles ask 'wr'"]),
    ("WrongResult", "KELPA_LADDER2", ("KELPA_LADDER2.mqh", "double PeltoGetDouble(", "int    PeltoGetDouble("),
     ["PeltoGetDouble returns int, the DLL double"]),
    ("ImportTheDllLacks", "KELPA_UNDERTOW",
     ("KELPA_UNDERTOW.mqh", "#import\n", "int    RIPTIDE1(int direction);\n#import\n"),
     ["KELPA_UNDERTOW.mqh declares RIPTIDE1, which KELPA_UNDERTOW.dll does not export"]),
]


def wrong_header_case(deliverable, edit, expected):
    def run():
        check.assertEqual(import_problems(deliverable, edited(*edit)), expected)
    return run


WRAPPER_TWICE = "int KelpaSetInteger(string var_path, int value)\n"


def wrapper_defined_twice():
    """A store wrapper written a second time outside the header's guard: two definitions of one name
    and parameter list, which a compiler refuses."""
    store = read_file(os.path.join(INCLUDE, "KelpaStore.mqh"))
    head = store.index(WRAPPER_TWICE)
    body_end = store.index("\n  }\n", head) + len("\n  }\n")
    replaced = {"KelpaStore.mqh": store + store[head:body_end]}
    program = build(includes(["KELPA_BASE", "KELPA_RIPTIDE"]), "__MQL5__", replaced=replaced)
    check.assertEqual(program.problems, [])
    check.assertEqual(mql_reader.conflicts(program), ["KelpaSetInteger(string, int) is defined twice"])


def unsized_buffer():
    """A wrapper that hands PeltoGetString an array sized to other than the length it passes."""
    replaced = edited("KelpaStore.mqh", "KelpaMakeBuffer(text, buffer_len)", "KelpaMakeBuffer(text, 16)")
    program = build(includes(["KELPA_BASE"]), "__MQL5__", replaced=replaced)
    check.assertEqual(program.problems, [])
    check.assertEqual(sizing_problems(program), [
        "KelpaGetString hands PeltoGetString an array it did not size to buffer_len bytes",
        "no wrapper calls COURIER1", "no wrapper calls LATTICE1", "no wrapper calls grabWeb"])


def main():
    cases = Cases()
    for deliverable in deliverables.names():
        cases.add("MqlImports", deliverable,
                  lambda deliverable=deliverable: check.assertEqual(import_problems(deliverable), []))
    for file in SHARED_HEADERS:
        cases.add("SharedHeaders", file.split(".")[0], shared_header_imports_nothing(file))
    cases.add("MqlImportReader", "ReadsKindsAndRefusesAStringParameter",
              import_reader_reads_kinds_and_refuses_a_string_parameter)
    for terminal in TERMINALS:
        short = terminal.strip("_")
        cases.add("Headers", f"AnyOneTwoOrThreeInAnyOrderMakeOneProgram/{short}",
                  any_one_two_or_three_in_any_order_make_one_program(terminal))
        cases.add("Headers", f"WrappersCheckEverySizingAndNameEveryCodePage/{short}",
                  wrappers_check_every_sizing_and_name_every_code_page(terminal))
    for library in deliverables.names():
        for terminal in TERMINALS:
            for placeholder in (True, False):
                hosts = "PlaceholderHosts" if placeholder else "NamedHosts"
                cases.add("Samples", f"{library}_{terminal.strip('_')}_{hosts}",
                          sample_calls_every_wrapper_once_in_its_own_key(library, terminal, placeholder))
    for name, deliverable, edit, expected in WRONG_HEADERS:
        cases.add("WrongHeaders", name, wrong_header_case(deliverable, edit, expected))
    cases.add("WrongHeaders", "WrapperDefinedTwice", wrapper_defined_twice)
    cases.add("WrongHeaders", "UnsizedBuffer", unsized_buffer)
    return cases.run()


if __name__ == "__main__":
    sys.exit(main())
