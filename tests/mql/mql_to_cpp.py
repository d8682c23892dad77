#!/usr/bin/env python3
"""Translates an MQL program (a script and the headers it includes) into C++ that runs against the
model of the MQL built-ins in mql_runtime.h, so that the package's headers and samples execute
against the real libraries under Wine.

It reads the program with the one reader of MQL source (mql_reader.py), knows exactly the part of
MQL that the package's files are written in, and refuses anything else with the file and line,
rather than guess what an unknown construct means:
  - directives: what the reader takes (#include, object-like #define and #undef, #ifdef, #ifndef,
    #else, #endif), #property (strict, script_show_inputs, script_show_confirm, an indicator's window, buffers and plots), and #import blocks of
    function declarations;
  - at the top level: function definitions and `input` variables with a literal value;
  - statements: blocks, declarations (also of dynamic arrays, `T name[]`), if/else, for, return,
    expressions;
  - expressions: = += || && == != < > <= >= + - * / % unary ! and -, postfix ++, calls, calls of an
    import with its library's scope (LIB::name), array elements, parentheses, and literals;
  - the types int, uint, double, bool, string, char, uchar, datetime and void; every name must be
    declared, or be one of the built-ins the model has.

usage: mql_to_cpp.py --include DIR --terminal MQL4|MQL5 --namespace NAME --output FILE PROGRAM
The output is one C++ header: the program in the namespace NAME, its libraries as namespaces inside
it, and a table of the macros defined at the program's end (kMacros).
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mql_reader  # noqa: E402
from mql_reader import Refused  # noqa: E402

# The built-ins the model (mql_runtime.h) has, each written from the MQL4 and MQL5 references.
BUILTIN_FUNCTIONS = {
    "ArrayCopy", "ArrayFill", "ArrayFree", "ArrayGetAsSeries", "ArrayResize", "ArraySize", "CharArrayToString",
    "CharToString", "EventKillTimer", "EventSetTimer", "GetLastError", "MQLInfoInteger", "Print",
    "ResetLastError", "SetUserError", "StringLen", "StringSubstr", "StringToCharArray",
    "TerminalInfoString", "TimeLocal", "TimeToString",
}
# Built-ins the model gives another name: windows.h makes a macro of MessageBox.
BUILTIN_RENAMED = {"MessageBox": "TerminalMessageBox"}
# The constants, by the names the model gives them: windows.h, which the test programs see, makes
# macros of some of MQL's own names (CP_ACP, CP_UTF8).
BUILTIN_CONSTANTS = {"CP_ACP": "kCpAcp", "CP_UTF8": "kCpUtf8", "ERR_USER_ERROR_FIRST": "kErrUserErrorFirst",
                     "MQL_DLLS_ALLOWED": "kMqlDllsAllowed", "WHOLE_ARRAY": "kWholeArray",
                     "IDYES": "kIdYes", "IDNO": "kIdNo", "MB_YESNO": "kMbYesNo",
                     "MQL_TESTER": "kMqlTester", "MQL_OPTIMIZATION": "kMqlOptimization",
                     "MQL_PROGRAM_TYPE": "kMqlProgramType", "PROGRAM_INDICATOR": "kProgramIndicator",
                     "PROGRAM_EXPERT": "kProgramExpert", "PROGRAM_SCRIPT": "kProgramScript",
                     "INIT_SUCCEEDED": "kInitSucceeded", "INIT_FAILED": "kInitFailed",
                     "TERMINAL_DATA_PATH": "kTerminalDataPath"}
PROPERTIES = {"strict", "script_show_inputs", "script_show_confirm", "indicator_chart_window",
              "indicator_buffers", "indicator_plots"}
TYPES = {"int": "int", "uint": "mql::uint", "double": "double", "bool": "bool", "string": "mql::string",
         "char": "mql::schar", "uchar": "mql::uchar", "void": "void", "datetime": "mql::datetime"}
PUNCTUATORS = ["::", "&&", "||", "==", "!=", "<=", ">=", "+=", "++",
               "(", ")", "{", "}", "[", "]", ";", ",", "=", "<", ">", "+", "-", "*", "/", "%", "!", "&"]
STRING_ESCAPES = {"\\\\", '\\"', "\\'", "\\n", "\\t", "\\r"}



def check_tokens(tokens):
    """Refuses the literals and operators beyond the translation, before it starts."""
    for t in tokens:
        if t.kind == "number" and not re.fullmatch(r"\d+\.\d+|\d+", t.text):
            raise Refused(t.where, f"a number of a form beyond this translator: {t.text}")
        if t.kind in ("string", "char"):
            j = 0
            while j < len(t.text):
                if t.text[j] == "\\" and t.text[j:j + 2] not in STRING_ESCAPES:
                    raise Refused(t.where, f"the escape {t.text[j:j + 2]} is beyond this translator")
                j += 2 if t.text[j] == "\\" else 1
            if t.kind == "char" and len(t.text.replace("\\", "")) != 1:
                raise Refused(t.where, f"a character literal of other than one character: '{t.text}'")
        if t.kind == "punct" and t.text not in PUNCTUATORS:
            what = f"the character {t.text!r}" if len(t.text) == 1 else f"the operator {t.text}"
            raise Refused(t.where, f"{what} is beyond this translator")


class Translator(mql_reader.Reader):
    """Walks what the reader read and writes C++ as it goes."""

    def __init__(self, program):
        super().__init__(program.tokens)
        self.program = program
        self.functions = {}  # name -> [(return type, parameters)], one per overload
        self.imports = {}  # library -> {name: (return type, parameters)}
        self.globals = {}  # input name -> type
        self.libraries = []  # the import blocks, as namespaces
        self.import_rows = []  # (library file, function, signature as MetaTrader 5 writes it)
        self.inputs = []
        self.prototypes = []
        self.bodies = []
        self.scopes = []

    # --- the program

    def translate(self):
        self.collect()
        for item in self.program.items:
            if isinstance(item, mql_reader.ImportBlock):
                self.import_block(item)
            elif isinstance(item, mql_reader.Input):
                self.input_variable(item)
            else:
                self.function(item)

    def collect(self):
        """Every function's and import's signature first: MQL calls functions defined further on."""
        for item in self.program.items:
            if isinstance(item, mql_reader.ImportBlock):
                if not re.fullmatch(r"[A-Za-z0-9_]+\.dll", item.file):
                    raise Refused(item.where, f'#import of other than a "NAME.dll": "{item.file}"')
                library = self.imports.setdefault(item.library, {})
                for declaration in item.imports:
                    library[declaration.name] = (self.type_name(declaration.result, declaration.where),
                                                 declaration.parameters)
            elif isinstance(item, mql_reader.Input):
                self.globals[item.name] = self.type_name(item.type, item.where)
            else:
                if item.result not in TYPES:
                    raise Refused(item.where, f"{item.result!r} at the top level is beyond this translator")
                # Overloads, as MQL has them: one name, different parameter lists (C++ tells them apart
                # the same way).
                if item.signature() in [known.signature() for known in self.functions.get(item.name, [])]:
                    raise Refused(item.where, f"{item.name} is defined twice")
                self.functions.setdefault(item.name, []).append(item)

    def type_name(self, name=None, where=None):
        """The type `name`, or the one the next token names, if the translation knows it."""
        if name is None:
            token = self.take(kind="name")
            name, where = token.text, token.where
        if name not in TYPES:
            raise Refused(where, f"the type {name} is beyond this translator")
        return name

    def parameters(self, head):
        """The head's parameters as the translation needs them, each checked, defaults translated."""
        parameters = []
        for p in head.parameters:
            self.type_name(p.type, p.where)
            if p.type == "void":
                raise Refused(p.where, "a void parameter")
            if p.array and not p.reference:
                raise Refused(p.where, f"the array parameter {p.name} is not passed by reference")
            default = None
            if p.default is not None:
                self.i = p.default[0]
                self.scopes = []
                default = self.expression()
                if self.i != p.default[1]:
                    raise Refused(self.where(), f"{self.peek().text!r} in a default value is beyond this translator")
            parameters.append({"const": p.const, "type": p.type, "reference": p.reference, "name": p.name,
                               "array": p.array, "default": default, "where": p.where})
        return parameters

    def cpp_parameter(self, p, with_default):
        kind = f"mql::array<{TYPES[p['type']]}>" if p["array"] else TYPES[p["type"]]
        text = ("const " if p["const"] else "") + kind + ("&" if p["reference"] else "") + " " + p["name"]
        if with_default and p["default"] is not None:
            text += " = " + p["default"][0]
        return text

    def import_block(self, block):
        library = block.library
        lines = [f"namespace {library} {{"]
        for declaration in block.imports:
            result, name = declaration.result, declaration.name
            parameters = self.parameters(declaration)
            for p in parameters:
                if p["default"] is not None:
                    raise Refused(p["where"], "a default value in an import")
                if p["array"] and p["type"] != "uchar":
                    raise Refused(p["where"], f"an import's array of {p['type']} is beyond this translator")
                if p["reference"] and not p["array"] and p["type"] != "int":
                    raise Refused(p["where"], "an import's reference to other than an array or an int")
            kinds = ",".join(p["type"] + ("&" if p["reference"] else "") + ("[]" if p["array"] else "")
                             for p in parameters)
            self.import_rows.append((f"{library}.dll", name, f"{result} {library}::{name}({kinds})"))
            arguments = []
            for p in parameters:
                if p["array"]:
                    arguments.append(("mql::ReadOnlyBytes(" if p["const"] else "mql::WritableBytes(") + p["name"] + ")")
                elif p["type"] == "string":
                    arguments.append(f"mql::Utf16Text({p['name']})")
                elif p["reference"]:
                    # The library gets the int's address, and writes through it.
                    arguments.append(f"&{p['name']}")
                else:
                    arguments.append(p["name"])
            parameter_list = ", ".join(self.cpp_parameter(p, False) for p in parameters)
            lines.append(f"inline {TYPES[result]} {name}({parameter_list}) {{")
            lines.append(f'    return mql::CallImport<{TYPES[result]}>("{library}.dll", "{name}"'
                         + "".join(", " + a for a in arguments) + ");")
            lines.append("}")
        lines.append(f"}}  // namespace {library}")
        self.libraries.append("\n".join(lines))

    def input_variable(self, item):
        kind, name = item.type, item.name
        self.i = item.value[0]
        self.take("=")
        token = self.peek()
        negative = ""
        if self.at("-"):
            self.take("-")
            negative = "-"
            token = self.peek()
        if token.kind not in ("number", "string") and token.text not in ("true", "false"):
            raise Refused(token.where, f"the input {name} has a value other than a literal")
        value, _ = self.primary()
        self.take(";")
        # The settings window: the harness sets an input before the program starts, as a user does.
        self.inputs.append(f"inline {TYPES[kind]} {name} = {negative}{value};")

    def function(self, item):
        result, name = item.result, item.name
        parameters = self.parameters(item)
        self.prototypes.append(f"inline {TYPES[result]} {name}("
                               + ", ".join(self.cpp_parameter(p, True) for p in parameters) + ");")
        self.scopes = [{p["name"]: p for p in parameters}]
        self.result = result
        self.i = item.body[0]
        body = self.block(1)
        # An event handler takes what the terminal passes whether it reads it or not (OnCalculate's
        # begin): an unread parameter is MQL's choice, not a fault of the translation.
        self.bodies.append(f"inline {TYPES[result]} {name}("
                           + ", ".join("[[maybe_unused]] " + self.cpp_parameter(p, False) for p in parameters)
                           + ") " + body)

    # --- statements

    def block(self, depth):
        self.take("{")
        self.scopes.append({})
        lines = ["{"]
        while not self.at("}"):
            lines.append("    " * depth + self.statement(depth))
        self.take("}")
        self.scopes.pop()
        lines.append("    " * (depth - 1) + "}")
        return "\n".join(lines)

    def statement(self, depth):
        token = self.peek()
        if token is None:
            raise Refused(self.where(), "the program ends inside a function")
        if self.at("{"):
            return self.block(depth + 1)
        if self.at("if"):
            self.take("if")
            self.take("(")
            condition, _ = self.expression()
            self.take(")")
            text = f"if ({condition}) " + self.nested(depth)
            if self.at("else"):
                self.take("else")
                text += "\n" + "    " * depth + "else " + self.nested(depth)
            return text
        if self.at("for"):
            self.take("for")
            self.take("(")
            self.scopes.append({})
            start = self.declaration() if self.peek().text in TYPES else self.expression()[0]
            self.take(";")
            condition, _ = self.expression()
            self.take(";")
            step, _ = self.expression()
            self.take(")")
            body = self.nested(depth)
            self.scopes.pop()
            return f"for ({start}; {condition}; {step}) {body}"
        if self.at("return"):
            self.take("return")
            if self.at(";"):
                self.take(";")
                if self.result != "void":
                    raise Refused(token.where, "return without a value in a function that returns one")
                return "return;"
            value, _ = self.expression()
            self.take(";")
            return f"return {value};"
        if token.kind == "name" and token.text in TYPES or self.at("const"):
            text = self.declaration()
            self.take(";")
            return text + ";"
        if token.kind == "name" and token.text in ("while", "do", "switch", "break", "continue", "goto",
                                                   "static", "class", "struct", "enum", "delete", "new"):
            raise Refused(token.where, f"the statement {token.text} is beyond this translator")
        value, _ = self.expression()
        self.take(";")
        return value + ";"

    def nested(self, depth):
        if self.at("{"):
            return self.block(depth + 1)
        self.scopes.append({})
        text = "{ " + self.statement(depth + 1) + " }"
        self.scopes.pop()
        return text

    def declaration(self):
        where = self.where()
        if self.at("const"):
            raise Refused(where, "a const local is beyond this translator")
        kind = self.type_name()
        if kind == "void":
            raise Refused(where, "a void variable")
        parts = []
        while True:
            name_token = self.take(kind="name")
            name = name_token.text
            if name in self.scopes[-1]:
                raise Refused(name_token.where, f"{name} is declared twice")
            if self.at("["):
                self.take("[")
                if not self.at("]"):
                    raise Refused(name_token.where, f"the fixed-size array {name} is beyond this translator")
                self.take("]")
                self.scopes[-1][name] = {"type": kind, "array": True}
                parts.append(f"mql::array<{TYPES[kind]}> {name}")
            else:
                init = ""
                if self.at("="):
                    self.take("=")
                    value, _ = self.expression()
                    init = f" = {value}"
                self.scopes[-1][name] = {"type": kind, "array": False}
                # MQL gives a local without an initial value no defined value; here numbers start at
                # 0 and strings empty, so that a run never depends on stack garbage.
                parts.append(f"{TYPES[kind]} {name}{init if init else '{}'}")
            if not self.at(","):
                break
            self.take(",")
        return "; ".join(parts)

    # --- expressions, by precedence

    BINARY = [["||"], ["&&"], ["==", "!="], ["<", ">", "<=", ">="], ["+", "-"], ["*", "/", "%"]]

    def expression(self):
        left, where = self.binary(0)
        if self.at("=") or self.at("+="):
            op = self.take().text
            right, _ = self.expression()
            return f"{left} {op} {right}", where
        return left, where

    def binary(self, level):
        if level == len(self.BINARY):
            return self.unary()
        left, where = self.binary(level + 1)
        while self.peek() is not None and self.peek().kind == "punct" and self.peek().text in self.BINARY[level]:
            op = self.take().text
            right, _ = self.binary(level + 1)
            left = f"{left} {op} {right}"
        return left, where

    def unary(self):
        if self.at("!") or self.at("-"):
            op = self.take().text
            value, where = self.unary()
            return f"{op}{value}", where
        return self.postfix()

    def postfix(self):
        value, where = self.primary()
        while True:
            if self.at("["):
                self.take("[")
                index, _ = self.expression()
                self.take("]")
                value = f"{value}[{index}]"
            elif self.at("++"):
                self.take("++")
                value = f"{value}++"
            else:
                return value, where

    def arguments(self):
        self.take("(")
        arguments = []
        while not self.at(")"):
            if arguments:
                self.take(",")
            arguments.append(self.expression()[0])
        self.take(")")
        return arguments

    def lookup(self, name):
        for scope in reversed(self.scopes):
            if name in scope:
                return scope[name]
        return None

    def primary(self):
        token = self.peek()
        if token is None:
            raise Refused(self.where(), "the program ends inside an expression")
        self.i += 1
        if token.kind == "number":
            return token.text, token.where
        if token.kind == "string":
            return f'mql::string(u"{token.text}")', token.where
        if token.kind == "char":
            return f"u'{token.text}'", token.where
        if token.kind == "punct" and token.text == "(":
            value, _ = self.expression()
            self.take(")")
            return f"({value})", token.where
        if token.kind != "name":
            raise Refused(token.where, f"{token.text!r} is beyond this translator here")
        name = token.text
        if name in ("true", "false"):
            return name, token.where
        if self.at("::"):
            self.take("::")
            function = self.take(kind="name").text
            if name not in self.imports or function not in self.imports[name]:
                raise Refused(token.where, f"{name}::{function} is no import of this program")
            if not self.at("("):
                raise Refused(token.where, f"{name}::{function} is not called")
            return f"{name}::{function}(" + ", ".join(self.arguments()) + ")", token.where
        if self.at("("):
            if name in self.functions:
                return f"{name}(" + ", ".join(self.arguments()) + ")", token.where
            if name in BUILTIN_FUNCTIONS:
                return f"mql::{name}(" + ", ".join(self.arguments()) + ")", token.where
            if name in BUILTIN_RENAMED:
                return f"mql::{BUILTIN_RENAMED[name]}(" + ", ".join(self.arguments()) + ")", token.where
            if any(name in library for library in self.imports.values()):
                raise Refused(token.where, f"the import {name} is called without its library's scope")
            raise Refused(token.where, f"the function {name} is beyond this translator")
        if self.lookup(name) is not None or name in self.globals:
            return name, token.where
        if name in BUILTIN_CONSTANTS:
            return f"mql::{BUILTIN_CONSTANTS[name]}", token.where
        raise Refused(token.where, f"the name {name} is not declared, nor a built-in this translator knows")


def translate(program, include_dir, terminal, namespace):
    with open(program, encoding="utf-8") as f:
        text = f.read()
    read = mql_reader.read_program(text, mql_reader.folder_loader(include_dir), [f"__{terminal}__"],
                                   os.path.basename(program), program)
    # The reader's first problem, then the first construct beyond the translation.
    if read.problems:
        raise Refused(read.problems[0])
    for name, _, where in read.properties:
        if name not in PROPERTIES:
            raise Refused(where, f"#property {name} is beyond this translator")
    check_tokens(read.tokens)
    translator = Translator(read)
    translator.translate()
    properties = [name for name, _, _ in read.properties]
    macros = []
    for name, tokens in sorted(read.macros.items()):
        text = " ".join(('"' + t.text + '"') if t.kind == "string" else t.text for t in tokens)
        escaped = text.replace("\\", "\\\\").replace('"', '\\"')
        macros.append(f'    {{"{name}", "{escaped}"}},')
    return "\n".join([
        f"// Translated from {os.path.basename(program)} by tests/mql/mql_to_cpp.py: do not edit.",
        "#pragma once",
        '#include "mql_runtime.h"',
        f"namespace {namespace} {{",
        "",
        "// The object-like macros defined when the program ends, with their text.",
        "inline const mql::Macro kMacros[] = {",
        *macros,
        "};",
        "inline const char* const kProperties[] = {" + ", ".join(f'"{p}"' for p in properties)
        + (", " if properties else "") + "nullptr};",
        "",
        *translator.libraries,
        "",
        "// Every import of the program, as the terminal resolves them when it loads the program.",
        "inline const mql::Import kImports[] = {",
        *[f'    {{"{lib}", "{fn}", "{sig}"}},' for lib, fn, sig in translator.import_rows],
        "};",
        "",
        *translator.inputs,
        "",
        *translator.prototypes,
        "",
        *translator.bodies,
        "",
        f"}}  // namespace {namespace}",
        "",
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--include", required=True, help="the terminal's Include folder")
    parser.add_argument("--terminal", required=True, choices=["MQL4", "MQL5"])
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    try:
        text = translate(args.program, args.include, args.terminal, args.namespace)
    except Refused as refused:
        print(f"mql_to_cpp: {refused}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
