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

# A header with one import, for the rows that call it.
IMPORT_HEADER = """#import "KELPA_BASE.dll"
int PeltoGetInteger(uchar &var_path[]);
#import
"""

# (name, the program's text, other files below Include, the refusal)
REFUSALS = [
    ("UnknownDirective", "#pragma once\n", {}, "prog.mq5:1: the directive #pragma is beyond this reader"),
    ("MacroWithParameters", "#define TWICE(x) x\n", {},
     "prog.mq5:1: a macro with parameters is beyond this reader: TWICE"),
    ("QuotedIncludeNowhere", '#include "local.mqh"\n', {}, "prog.mq5:1: no include file local.mqh"),
    ("MissingInclude", "\n#include <Kelpa\\Nope.mqh>\n", {}, "prog.mq5:2: no include file Kelpa\\Nope.mqh"),
    ("UnknownProperty", "#property indicator_separate_window\n", {},
     "prog.mq5:1: #property indicator_separate_window is beyond this translator"),
    ("UnclosedIfdef", "#ifdef __MQL5__\nvoid OnStart() {}\n", {},
     "prog.mq5:3: an #ifdef or #ifndef is not closed in its file"),
    ("ErrorInAnIncludedFile", "#include <Kelpa\\Bad.mqh>\n", {"Kelpa/Bad.mqh": "// fine\n#pragma once\n"},
     "Kelpa\\Bad.mqh:2: the directive #pragma is beyond this reader"),
    ("WhileLoop", "void OnStart()\n  {\n   while(true) {}\n  }\n", {},
     "prog.mq5:3: the statement while is beyond this translator"),
    ("UnknownBuiltin", "void OnStart()\n  {\n   OrderSend(1);\n  }\n", {},
     "prog.mq5:3: the function OrderSend is beyond this translator"),
    ("UndeclaredName", "void OnStart()\n  {\n   counter = 1;\n  }\n", {},
     "prog.mq5:3: the name counter is not declared, nor a built-in this translator knows"),
    ("UnscopedImportCall", "#include <Kelpa\\Import.mqh>\nvoid OnStart()\n  {\n   uchar p[];\n"
     "   PeltoGetInteger(p);\n  }\n", {"Kelpa/Import.mqh": IMPORT_HEADER},
     "prog.mq5:5: the import PeltoGetInteger is called without its library's scope"),
    ("ImportOfAnotherLibrary", "#include <Kelpa\\Import.mqh>\nvoid OnStart()\n  {\n   uchar p[];\n"
     "   KELPA_LATTICE::PeltoGetInteger(p);\n  }\n", {"Kelpa/Import.mqh": IMPORT_HEADER},
     "prog.mq5:5: KELPA_LATTICE::PeltoGetInteger is no import of this program"),
    ("UnknownType", "long Twice()\n  {\n   return(2);\n  }\n", {},
     "prog.mq5:1: 'long' at the top level is beyond this translator"),
    ("FixedSizeArray", "void OnStart()\n  {\n   uchar buffer[16];\n  }\n", {},
     "prog.mq5:3: the fixed-size array buffer is beyond this translator"),
    ("Ternary", "int Pick(int a)\n  {\n   return(a > 0 ? 1 : 0);\n  }\n", {},
     "prog.mq5:3: the character '?' is beyond this translator"),
    ("UnclosedBlockComment", "/* a note\n", {}, "prog.mq5:2: a block comment does not end in its file"),
    ("HexEscape", 'string Letter()\n  {\n   return("\\x41");\n  }\n', {},
     "prog.mq5:3: the escape \\x is beyond this translator"),
    ("NumberWithExponent", "double Big()\n  {\n   return(1.5e3);\n  }\n", {},
     "prog.mq5:3: a number of a form beyond this translator: 1.5e3"),
    ("ImportTakesAStringByReference", '#import "KELPA_BASE.dll"\nint Take(string &text);\n#import\n', {},
     "prog.mq5:2: an import's reference to other than an array or an int"),
    ("ImportTakesAnIntArray", '#import "KELPA_BASE.dll"\nint Take(int &values[]);\n#import\n', {},
     "prog.mq5:2: an import's array of int is beyond this translator"),
    ("ImportOfOtherThanADll", '#import "helper.ex5"\n#import\n', {},
     'prog.mq5:1: #import of other than a "NAME.dll": "helper.ex5"'),
    ("MacroIntoItself", "#define LOOP LOOP\nint Value()\n  {\n   return(LOOP);\n  }\n", {},
     "prog.mq5:4: the macro LOOP expands into itself"),
    ("InputOfAnExpression", "input int Limit = 2 * 3;\n", {},
     "prog.mq5:1: ; expected, not '*'"),
    ("FunctionDefinedTwice", "void OnStart()\n  {\n  }\nvoid OnStart()\n  {\n  }\n", {},
     "prog.mq5:4: OnStart is defined twice"),
]


class Refusals(unittest.TestCase):
    def test_each_refusal_names_the_file_and_line(self):
        for name, program, others, refusal in REFUSALS:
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
    def test_every_sample_translates_from_the_sources_for_both_terminals(self):
        scripts = os.path.join(SOURCE, "Scripts", "Kelpa")
        samples = sorted(name for name in os.listdir(scripts) if name.endswith("_Sample.mq4"))
        self.assertEqual(len(samples), 6)
        for terminal in ("MQL4", "MQL5"):
            for sample in samples:
                with self.subTest(f"{terminal} {sample}"):
                    text = mql_to_cpp.translate(os.path.join(scripts, sample), os.path.join(SOURCE, "Include"),
                                                terminal, "program")
                    self.assertIn("OnStart()", text)
                    # The build header of the sources names no build.
                    self.assertIn('{"KELPA_BUILD_VERSION", "\\"source tree\\""}', text)


    def test_the_expert_and_the_indicator_translate_for_both_terminals(self):
        # (the program's path below mql/, a handler the terminal calls)
        programs = [(os.path.join("Experts", "Kelpa", "KelpaExpertSample.mq4"), "OnTimer()"),
                    (os.path.join("Indicators", "Kelpa", "KelpaIndicatorSample.mq4"), "OnCalculate(")]
        for terminal in ("MQL4", "MQL5"):
            for path, handler in programs:
                with self.subTest(f"{terminal} {path}"):
                    text = mql_to_cpp.translate(os.path.join(SOURCE, path), os.path.join(SOURCE, "Include"),
                                                terminal, "program")
                    self.assertIn(handler, text)
                    self.assertIn('{"KELPA_BUILD_VERSION_NUMBER", "0"}', text)

if __name__ == "__main__":
    unittest.main()
