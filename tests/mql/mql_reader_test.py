#!/usr/bin/env python3
"""The reader of MQL source on small made-up headers: each row is a program that an MQL compiler
would build, or one it would refuse (or build with a call meaning another library), and what the
reader and its checks must say about it; then what it reads of imports, definitions, calls,
properties and inputs.

usage: mql_reader_test.py [--junit REPORT]"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import mql_reader  # noqa: E402
from case_report import Cases, check  # noqa: E402

GUARDED_A = ('#ifndef A_MQH\n#define A_MQH\n#import "A.dll"\nint Get(uchar &path[]);\n#import\n'
             "int Wrap(string path)\n  {\n   uchar bytes[];\n   return(A::Get(bytes));\n  }\n#endif\n")
UNGUARDED_A = ('#import "A.dll"\nint Get(uchar &path[]);\n#import\n'
               "int Wrap(string path) { uchar bytes[]; return(A::Get(bytes)); }\n")
IMPORT_B = '#import "B.dll"\nint Get(uchar &path[]);\n#import\n'
# Two libraries, each taking the shared wrapper's library only when no header before it did.
FIRST_WINS = ('#ifndef {0}_MQH\n#define {0}_MQH\n#import "{0}.dll"\nint Get(uchar &path[]);\n#import\n'
              "#ifndef LIB\n#define LIB {0}\n#endif\n#include <Shared.mqh>\n#endif\n")
SHARED = ("#ifndef SHARED_MQH\n#define SHARED_MQH\n"
          "int Wrap(string path) { uchar bytes[]; return(LIB::Get(bytes)); }  // LIB: see the headers\n"
          "#endif\n")
FIRST_WINS_FILES = {"A.mqh": FIRST_WINS.format("A"), "B.mqh": FIRST_WINS.format("B"), "Shared.mqh": SHARED}

# (name, files by the name written in #include, the main file, the problems, the conflicts, the
# unscoped import calls)
PROGRAMS = [
    ("GuardedHeaderIncludedTwice", {"Kelpa\\A.mqh": GUARDED_A}, "#include <Kelpa\\A.mqh>\n#include <Kelpa\\A.mqh>\n",
     [], [], []),
    ("UnguardedHeaderIncludedTwice", {"Kelpa\\A.mqh": UNGUARDED_A},
     "#include <Kelpa\\A.mqh>\n#include <Kelpa\\A.mqh>\n", [],
     ["Wrap(string) is defined twice", "A imports Get twice"], []),
    ("SameNameOtherParameters", {"X.mqh": "int Wrap(string path) { return(0); }\n",
                                 "Y.mqh": "int Wrap(string path, int value = 3) { return(value); }\n"},
     '#include "X.mqh"\n#include "Y.mqh"\n', [], [], []),
    ("SameParametersOtherNames", {"X.mqh": "int Wrap(const string path) { return(0); }\n",
                                  "Y.mqh": "int Wrap(const string text) { return(1); }\n"},
     '#include "X.mqh"\n#include "Y.mqh"\n', [], ["Wrap(const string) is defined twice"], []),
    ("UnscopedCallOfANameTwoLibrariesExport", {"A.mqh": GUARDED_A, "B.mqh": IMPORT_B},
     "#include <A.mqh>\n#include <B.mqh>\nvoid OnStart() { uchar p[]; Get(p); }\n", [],
     ["OnStart calls Get without a scope, and A, B all export it"], ["OnStart calls Get without a scope"]),
    ("UnscopedCallOfANameOneLibraryExports", {"A.mqh": GUARDED_A},
     "#include <A.mqh>\nvoid OnStart() { uchar p[]; Get(p); }\n", [], [], ["OnStart calls Get without a scope"]),
    ("ScopedCallsOfANameTwoLibrariesExport", {"A.mqh": GUARDED_A, "B.mqh": IMPORT_B},
     "#include <A.mqh>\n#include <B.mqh>\nvoid OnStart() { uchar p[]; A::Get(p); B::Get(p); }\n", [], [], []),
    ("ScopeOfALibraryNotImported", {"A.mqh": GUARDED_A},
     "#include <A.mqh>\nvoid OnStart() { uchar p[]; C::Get(p); }\n", [],
     ["OnStart calls C::Get, which no #import of C before it declares"], []),
    ("ScopedCallBeforeTheImport", {"B.mqh": IMPORT_B},
     "int Early() { uchar p[]; return(B::Get(p)); }\n#include <B.mqh>\n", [],
     ["Early calls B::Get, which no #import of B before it declares"], []),
    ("SharedWrapperServedByTheFirstHeader", FIRST_WINS_FILES, "#include <B.mqh>\n#include <A.mqh>\n", [], [], []),
    ("SharedWrapperWithoutItsGuard",
     {**FIRST_WINS_FILES, "Shared.mqh": "int Wrap(string path) { uchar bytes[]; return(LIB::Get(bytes)); }\n"},
     "#include <A.mqh>\n#include <B.mqh>\n", [], ["Wrap(string) is defined twice"], []),
    ("TerminalBranchesDefineOnce", {},
     "#ifdef __MQL5__\nint Edition() { return(5); }\n#else\nint Edition() { return(4); }\n#endif\n", [], [], []),
    ("TwoUnguardedBranches", {},
     "#ifdef __MQL5__\nint Edition() { return(5); }\n#endif\nint Edition() { return(0); }\n", [],
     ["Edition() is defined twice"], []),
    ("UndefEndsAMacro", {}, "#define LIB A\n#undef LIB\n#ifdef LIB\nint Edition() { return(5); }\n#endif\n"
     "int Edition() { return(0); }\n", [], [], []),
    ("GuardLeftOpen", {"A.mqh": "#ifndef A_MQH\n#define A_MQH\nint F() { return(1); }\n"}, "#include <A.mqh>\n",
     ["A.mqh:4: an #ifdef or #ifndef is not closed in its file"], [], []),
    ("MissingInclude", {}, "#include <Kelpa\\Nowhere.mqh>\n", ["main.mq5:1: no include file Kelpa\\Nowhere.mqh"],
     [], []),
    ("IncludeCycle", {"A.mqh": "#include <A.mqh>\n"}, "#include <A.mqh>\n",
     ["A.mqh:1: includes nest deeper than 8 at A.mqh"], [], []),
    ("ExpressionConditionsAreRefused", {}, "#if 1\n#endif\n",
     ["main.mq5:1: the directive #if is beyond this reader", "main.mq5:2: #endif without its #ifdef"], [], []),
    ("SecondElse", {}, "#ifdef X\n#else\n#else\n#endif\n", ["main.mq5:3: a second #else of one #ifdef"], [], []),
    ("MacroWithParameters", {}, "#define TWICE(x) x\n",
     ["main.mq5:1: a macro with parameters is beyond this reader: TWICE"], [], []),
    ("CommentedDirectiveAndMacroInAString", {},
     '#define LIB A\n/*\n#include <Nowhere.mqh>\n*/\nstring Name() { return("LIB::Get"); }\n', [], [], []),
    ("BodyNotClosed", {}, "int F() { if(true) { return(1); }\nint G() { return(2); }\n",
     ["main.mq5:1: this { is not closed"], [], []),
    ("ImportWithoutItsEnd", {}, '#import "A.dll"\nint Get(uchar &path[]);\n',
     ["main.mq5:1: the #import block of A is not closed"], [], []),
    ("DeclarationBeyondTheReader", {}, '#import "A.dll"\nint Get(uchar &path[]) const;\nint Put(int v);\n#import\n',
     ["main.mq5:2: ; expected, not 'const'"], [], []),
]


def read(main, files, predefined=("__MQL5__",)):
    return mql_reader.read_program(main, mql_reader.files_loader(files), predefined, "main.mq5")


def program_case(files, main, problems, conflicts, unscoped):
    def run():
        program = read(main, files)
        check.assertEqual(program.problems, problems)
        if not problems:
            check.assertEqual(mql_reader.conflicts(program), conflicts)
            check.assertEqual(mql_reader.unscoped_import_calls(program), unscoped)
    return run


def macro_scope_is_the_first_headers_library():
    """The shared wrapper takes the library of the header included first, whichever order the
    program chooses."""
    for main, scope in (("#include <A.mqh>\n#include <B.mqh>\n", "A"), ("#include <B.mqh>\n#include <A.mqh>\n", "B")):
        program = read(main, FIRST_WINS_FILES, ())
        check.assertEqual([(c.function, c.scope, c.name) for c in program.calls], [("Wrap", scope, "Get")], main)


def reads_call_arguments_and_neighbours():
    """What a call looks like to the checks: its arguments, and the tokens on either side."""
    program = read('#import "A.dll"\nint Get(uchar &path[], int size); // comment\n#import\n'
                   "bool Make(uchar &bytes[], const int size)\n  {\n"
                   "   if(size < 1 || ArrayResize(bytes, size) != size)\n      return(false);\n"
                   '   ArrayResize(bytes, f(1, 2));\n   Print("a, b", \'c\');\n   return(!A::Get(bytes, size));\n  }\n',
                   {})
    check.assertEqual(program.problems, [])
    check.assertEqual([(i.library, i.file, i.name, i.result, i.signature()) for i in program.imports],
                      [("A", "A.dll", "Get", "int", "uchar & [ ], int")])
    check.assertEqual([(d.name, d.result, d.signature()) for d in program.definitions],
                      [("Make", "bool", "uchar & [ ], const int")])
    check.assertEqual([(c.function, c.scope, c.name, c.arguments, c.preceded_by, c.followed_by, c.where)
                       for c in program.calls],
                      [("Make", "", "ArrayResize", ["bytes", "size"], "||", "!=", ("main.mq5", 6)),
                       ("Make", "", "ArrayResize", ["bytes", "f ( 1 , 2 )"], ";", ";", ("main.mq5", 8)),
                       ("Make", "", "f", ["1", "2"], ",", ")", ("main.mq5", 8)),
                       ("Make", "", "Print", ['"a, b"', "'c'"], ";", ";", ("main.mq5", 9)),
                       ("Make", "A", "Get", ["bytes", "size"], "!", ")", ("main.mq5", 10))])


def reads_parameters_properties_inputs_and_macros():
    program = read('#property strict\n#property indicator_buffers\t1 // one\n#define\tSIZE 4\n'
                   "input int Limit = -SIZE;\n"
                   '#include "Lib.mqh"\n'
                   "void Fill(const uchar &data[], int &count, double scale = 1.5, string name = \"x\") {}\n",
                   {"Lib.mqh": "#define NAME \"lib\"\n"})
    check.assertEqual(program.problems, [])
    check.assertEqual([(name, value, where) for name, value, where in program.properties],
                      [("strict", "", ("main.mq5", 1)), ("indicator_buffers", "1", ("main.mq5", 2))])
    check.assertEqual({name: mql_reader.joined(tokens) for name, tokens in program.macros.items()},
                      {"__MQL5__": "", "SIZE": "4", "NAME": '"lib"'})
    [limit] = program.inputs
    check.assertEqual((limit.type, limit.name, mql_reader.joined(program.tokens[limit.value[0]:limit.value[1]])),
                      ("int", "Limit", "= - 4"))
    [fill] = program.definitions
    check.assertEqual([(p.const, p.type, p.reference, p.name, p.array,
                        p.default and mql_reader.joined(program.tokens[p.default[0]:p.default[1]]))
                       for p in fill.parameters],
                      [(True, "uchar", True, "data", True, None), (False, "int", True, "count", False, None),
                       (False, "double", False, "scale", False, "1.5"), (False, "string", False, "name", False, '"x"')])
    check.assertEqual([type(item).__name__ for item in program.items], ["Input", "Definition"])


def main():
    cases = Cases()
    for name, files, main_text, problems, conflicts, unscoped in PROGRAMS:
        cases.add("ProgramCheck", name, program_case(files, main_text, problems, conflicts, unscoped))
    for function in (macro_scope_is_the_first_headers_library, reads_call_arguments_and_neighbours,
                     reads_parameters_properties_inputs_and_macros):
        cases.add("Reader", function.__name__, function)
    return cases.run()


if __name__ == "__main__":
    sys.exit(main())
