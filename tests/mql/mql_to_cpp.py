#!/usr/bin/env python3
"""Translates an MQL program (a script and the headers it includes) into C++ that runs against the
model of the MQL built-ins in mql_runtime.h, so that the package's headers and samples execute
against the real libraries under Wine.

It knows exactly the part of MQL that the package's files are written in, and refuses anything
else with the file and line, rather than guess what an unknown construct means:
  - directives: #include <...>, #define NAME [text] (no parameters), #ifdef, #ifndef, #else,
    #endif, #property (strict, script_show_inputs, script_show_confirm, an indicator's window, buffers and plots), and #import blocks of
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
# Includes nest at most this deep: the package's go three levels down; a loop would go on forever.
MAX_INCLUDE_DEPTH = 8
# Macro expansion passes over one token: a macro that expands into itself would never end.
MAX_EXPANSION_DEPTH = 16

PUNCTUATORS = ["::", "&&", "||", "==", "!=", "<=", ">=", "+=", "++",
               "(", ")", "{", "}", "[", "]", ";", ",", "=", "<", ">", "+", "-", "*", "/", "%", "!", "&"]
STRING_ESCAPES = {"\\\\", '\\"', "\\'", "\\n", "\\t", "\\r"}


class Refused(Exception):
    """A construct this translator does not know, at a file and line."""

    def __init__(self, where, what):
        super().__init__(f"{where[0]}:{where[1]}: {what}")


class Token:
    def __init__(self, kind, text, where):
        self.kind = kind  # name, number, string, char, punct, import, import_end
        self.text = text
        self.where = where  # (file, line)

    def __repr__(self):
        return f"{self.kind}:{self.text}"


def tokenize_line(text, where):
    tokens = []
    i = 0
    while i < len(text):
        c = text[i]
        if c in " \t\r":
            i += 1
            continue
        if text.startswith("//", i):
            break
        if text.startswith("/*", i):
            raise Refused(where, "block comments are beyond this translator")
        m = re.match(r"[A-Za-z_][A-Za-z0-9_]*", text[i:])
        if m:
            tokens.append(Token("name", m.group(0), where))
            i += len(m.group(0))
            continue
        m = re.match(r"\d+\.\d+|\d+", text[i:])
        if m:
            after = text[i + len(m.group(0)):i + len(m.group(0)) + 1]
            if after and (after.isalnum() or after in "._"):
                raise Refused(where, f"a number of a form beyond this translator: {text[i:].split()[0]}")
            tokens.append(Token("number", m.group(0), where))
            i += len(m.group(0))
            continue
        if c in "\"'":
            j = i + 1
            while j < len(text) and text[j] != c:
                if text[j] == "\\":
                    if text[j:j + 2] not in STRING_ESCAPES:
                        raise Refused(where, f"the escape {text[j:j + 2]} is beyond this translator")
                    j += 1
                j += 1
            if j >= len(text):
                raise Refused(where, "a literal that does not end on its line")
            body = text[i + 1:j]
            if c == "'" and len(body.replace("\\", "")) != 1:
                raise Refused(where, f"a character literal of other than one character: {text[i:j + 1]}")
            tokens.append(Token("string" if c == '"' else "char", body, where))
            i = j + 1
            continue
        for p in PUNCTUATORS:
            if text.startswith(p, i):
                tokens.append(Token("punct", p, where))
                i += len(p)
                break
        else:
            raise Refused(where, f"the character {c!r} is beyond this translator")
    return tokens


class Preprocessor:
    """Directives, includes and object-like macros, the way an MQL compiler reads them."""

    def __init__(self, include_dir, terminal):
        self.include_dir = include_dir
        self.macros = {f"__{terminal}__": []}
        self.properties = []
        self.tokens = []

    def run(self, path, display, depth=0):
        if depth > MAX_INCLUDE_DEPTH:
            raise Refused((display, 1), f"includes nest deeper than {MAX_INCLUDE_DEPTH}")
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        active = [True]  # one entry per open #ifdef: whether its current branch is read
        taken = []
        for number, line in enumerate(lines, 1):
            where = (display, number)
            stripped = line.strip()
            if stripped.startswith("#"):
                self.directive(stripped[1:].strip(), where, active, taken, depth)
                continue
            if all(active):
                for token in tokenize_line(line, where):
                    self.tokens.extend(self.expand(token, 0))
        if len(active) != 1:
            raise Refused((display, len(lines)), "an #ifdef or #ifndef is not closed in its file")

    def directive(self, text, where, active, taken, depth):
        keyword, _, rest = text.partition(" ")
        rest = re.sub(r"\s*//.*$", "", rest).strip()
        if keyword in ("ifdef", "ifndef"):
            if not re.fullmatch(r"[A-Za-z_]\w*", rest):
                raise Refused(where, f"#{keyword} of other than one name")
            holds = (rest in self.macros) == (keyword == "ifdef")
            active.append(all(active) and holds)
            taken.append(holds)
            return
        if keyword == "else":
            if len(active) == 1:
                raise Refused(where, "#else without its #ifdef")
            active[-1] = all(active[:-1]) and not taken[-1]
            return
        if keyword == "endif":
            if len(active) == 1:
                raise Refused(where, "#endif without its #ifdef")
            active.pop()
            taken.pop()
            return
        if not all(active):
            return
        if keyword == "define":
            m = re.fullmatch(r"([A-Za-z_]\w*)(\(?)\s*(.*)", rest)
            if not m:
                raise Refused(where, "#define without a name")
            if m.group(2):
                raise Refused(where, f"a macro with parameters is beyond this translator: {m.group(1)}")
            self.macros[m.group(1)] = tokenize_line(m.group(3), where)
        elif keyword == "include":
            m = re.fullmatch(r"<([^>]+)>", rest)
            if not m:
                raise Refused(where, f"#include of other than <file>: {rest}")
            name = m.group(1).replace("\\", "/")
            path = os.path.join(self.include_dir, name)
            if not os.path.isfile(path):
                raise Refused(where, f"no include file {m.group(1)}")
            self.run(path, m.group(1), depth + 1)
        elif keyword == "property":
            name = rest.split()[0] if rest else ""
            if name not in PROPERTIES:
                raise Refused(where, f"#property {name} is beyond this translator")
            self.properties.append(name)
        elif keyword == "import":
            if rest == "":
                self.tokens.append(Token("import_end", "", where))
            else:
                m = re.fullmatch(r'"([A-Za-z0-9_]+)\.dll"', rest)
                if not m:
                    raise Refused(where, f"#import of other than a \"NAME.dll\": {rest}")
                self.tokens.append(Token("import", m.group(1), where))
        else:
            raise Refused(where, f"the directive #{keyword} is beyond this translator")

    def expand(self, token, depth):
        if token.kind != "name" or token.text not in self.macros:
            return [token]
        if depth >= MAX_EXPANSION_DEPTH:
            raise Refused(token.where, f"the macro {token.text} expands into itself")
        out = []
        for t in self.macros[token.text]:
            # An expansion keeps the place of the token it replaced, where the reader looks.
            out.extend(self.expand(Token(t.kind, t.text, token.where), depth + 1))
        return out


class Translator:
    """Reads the preprocessed tokens and writes C++ as it goes."""

    def __init__(self, tokens):
        self.tokens = tokens
        self.i = 0
        self.functions = {}  # name -> [(return type, parameters)], one per overload
        self.imports = {}  # library -> {name: (return type, parameters)}
        self.globals = {}  # input name -> type
        self.libraries = []  # the import blocks, as namespaces
        self.import_rows = []  # (library file, function, signature as MetaTrader 5 writes it)
        self.inputs = []
        self.prototypes = []
        self.bodies = []
        self.scopes = []

    # --- reading

    def peek(self, offset=0):
        j = self.i + offset
        return self.tokens[j] if j < len(self.tokens) else None

    def where(self):
        token = self.peek() or (self.tokens[-1] if self.tokens else None)
        return token.where if token else ("<program>", 1)

    def take(self, text=None, kind=None):
        token = self.peek()
        if token is None:
            raise Refused(self.where(), f"the program ends where {text or kind} was expected")
        if (text is not None and token.text != text) or (kind is not None and token.kind != kind) or \
                (text is not None and token.kind not in ("punct", "name")):
            raise Refused(token.where, f"{text or kind} expected, not {token.text!r}")
        self.i += 1
        return token

    def at(self, text):
        token = self.peek()
        return token is not None and token.kind in ("punct", "name") and token.text == text

    # --- the program

    def translate(self):
        self.collect()
        self.i = 0
        while self.peek() is not None:
            token = self.peek()
            if token.kind == "import":
                self.import_block()
            elif token.kind == "name" and token.text == "input":
                self.input_variable()
            elif token.kind == "name" and token.text in TYPES:
                self.function()
            else:
                raise Refused(token.where, f"{token.text!r} at the top level is beyond this translator")

    def collect(self):
        """Every function's and import's signature first: MQL calls functions defined further on."""
        while self.peek() is not None:
            token = self.peek()
            if token.kind == "import":
                self.i += 1
                library = self.imports.setdefault(token.text, {})
                while self.peek() is not None and self.peek().kind != "import_end":
                    result, name, parameters = self.signature()
                    self.take(";")
                    library[name] = (result, parameters)
                self.take(kind="import_end")
            elif token.kind == "name" and token.text == "input":
                self.i += 1
                kind = self.type_name()
                name = self.take(kind="name").text
                self.globals[name] = kind
                while not self.at(";"):
                    self.i += 1
                self.i += 1
            elif token.kind == "name" and token.text in TYPES:
                result, name, parameters = self.signature()
                # Overloads, as MQL has them: one name, different parameter lists (C++ tells them apart
                # the same way).
                if parameters in [known for _, known in self.functions.get(name, [])]:
                    raise Refused(token.where, f"{name} is defined twice")
                self.functions.setdefault(name, []).append((result, parameters))
                self.skip_block()
            else:
                raise Refused(token.where, f"{token.text!r} at the top level is beyond this translator")

    def skip_block(self):
        self.take("{")
        depth = 1
        while depth:
            token = self.peek()
            if token is None:
                raise Refused(self.where(), "a function body is not closed")
            if token.kind == "punct" and token.text in "{}":
                depth += 1 if token.text == "{" else -1
            self.i += 1

    def type_name(self):
        token = self.take(kind="name")
        if token.text not in TYPES:
            raise Refused(token.where, f"the type {token.text} is beyond this translator")
        return token.text

    def signature(self):
        result = self.type_name()
        name = self.take(kind="name").text
        self.take("(")
        parameters = []
        while not self.at(")"):
            if parameters:
                self.take(",")
            parameters.append(self.parameter())
        self.take(")")
        return result, name, parameters

    def parameter(self):
        where = self.where()
        const = False
        if self.at("const"):
            self.take("const")
            const = True
        kind = self.type_name()
        if kind == "void":
            raise Refused(where, "a void parameter")
        reference = False
        if self.at("&"):
            self.take("&")
            reference = True
        name = self.take(kind="name").text
        array = False
        if self.at("["):
            self.take("[")
            self.take("]")
            array = True
            if not reference:
                raise Refused(where, f"the array parameter {name} is not passed by reference")
        default = None
        if self.at("="):
            self.take("=")
            default = self.expression()
        return {"const": const, "type": kind, "reference": reference, "name": name, "array": array,
                "default": default, "where": where}

    def cpp_parameter(self, p, with_default):
        kind = f"mql::array<{TYPES[p['type']]}>" if p["array"] else TYPES[p["type"]]
        text = ("const " if p["const"] else "") + kind + ("&" if p["reference"] else "") + " " + p["name"]
        if with_default and p["default"] is not None:
            text += " = " + p["default"][0]
        return text

    def import_block(self):
        library = self.take(kind="import").text
        lines = [f"namespace {library} {{"]
        while self.peek().kind != "import_end":
            result, name, parameters = self.signature()
            self.take(";")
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
        self.take(kind="import_end")
        lines.append(f"}}  // namespace {library}")
        self.libraries.append("\n".join(lines))

    def input_variable(self):
        self.take("input")
        kind = self.type_name()
        name = self.take(kind="name").text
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

    def function(self):
        result, name, parameters = self.signature()
        self.prototypes.append(f"inline {TYPES[result]} {name}("
                               + ", ".join(self.cpp_parameter(p, True) for p in parameters) + ");")
        self.scopes = [{p["name"]: p for p in parameters}]
        self.result = result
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
    preprocessor = Preprocessor(include_dir, terminal)
    preprocessor.run(program, os.path.basename(program))
    translator = Translator(preprocessor.tokens)
    translator.translate()
    macros = []
    for name, tokens in sorted(preprocessor.macros.items()):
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
        "inline const char* const kProperties[] = {" + ", ".join(f'"{p}"' for p in preprocessor.properties)
        + (", " if preprocessor.properties else "") + "nullptr};",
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
