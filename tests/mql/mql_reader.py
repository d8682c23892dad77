"""The one reader of MQL source that the test machinery shares: the translator (mql_to_cpp.py), the
wrapper checks (tests/release/mql_headers_check.py) and the package check read programs through it.

Two steps, as an MQL compiler takes them:
  - the preprocessor: #include <file> and #include "file", #define NAME [text] (object-like macros
    only), #undef, #ifdef, #ifndef, #else, #endif, #property and #import lines, /* */ and //
    comments; what it leaves is a list of tokens, each with the file and line it came from, the
    macros as the program's end leaves them and the properties;
  - the reader of what is left: #import blocks (each declaration's result and parameters with their
    const, reference and array marks), `input` variables, function definitions and the calls in
    them, with or without a library's scope.

Anything else (a macro with parameters, #if, a construct at the top level that is none of those) is
a problem, said with its file and line ("Kelpa\\KELPA_BASE.mqh:12: ..."); the reader goes on past
it where it can, so that one reading lists every problem. It does not judge types or statements:
the translator refuses what it cannot translate, the checks decide what is wrong with a program.

    preprocess(path_or_text, loader, predefined, display)  -> Preprocessed (tokens, macros, properties, problems)
    read(tokens)                                  -> Program (items, imports, definitions, calls, inputs, problems)
    read_program(...)                             both, the problems of each step together
    folder_loader(include_dir), files_loader(files)   where #include finds its files
"""
import functools
import os
import re

# Includes nest at most this deep: the package's go three levels down; an include that no guard
# stops would go on forever.
MAX_INCLUDE_DEPTH = 8
# Macro expansion passes over one token: a macro that expands into itself would never end.
MAX_EXPANSION_DEPTH = 16

# The punctuators of two characters; any other character outside names, numbers and literals is a
# punctuator of its own.
PAIRS = ["::", "&&", "||", "==", "!=", "<=", ">=", "+=", "-=", "*=", "/=", "++", "--"]
# A name, and a number (its digits, letters and points: 1.5, 0x1F, 10e3).
NAME = re.compile(r"\w+")
NUMBER = re.compile(r"[\w.]+")
# The names after which a parenthesis opens no call.
STATEMENT_KEYWORDS = {"if", "while", "for", "switch", "return", "sizeof", "else"}


class Refused(Exception):
    """A problem at a file and line, raised where a reader cannot go on."""

    def __init__(self, where, what=None):
        # Without `what`, `where` is a problem already said ("file:line: what").
        super().__init__(where if what is None else problem(where, what))


def problem(where, what):
    return f"{where[0]}:{where[1]}: {what}"


class Token:
    def __init__(self, kind, text, where):
        self.kind = kind  # name, number, string, char, punct, import, import_end
        self.text = text  # a literal's text without its quotes; an import's library file
        self.where = where  # (file, line)

    def source(self):
        """The token as the program writes it."""
        if self.kind == "string":
            return f'"{self.text}"'
        if self.kind == "char":
            return f"'{self.text}'"
        return self.text

    def __repr__(self):
        return f"{self.kind}:{self.text}"


def joined(tokens):
    """Tokens as text, one blank between each two."""
    return " ".join(t.source() for t in tokens)


def tokenize(text, where, problems, in_comment=False):
    """The tokens of one line, and whether a block comment is still open at its end."""
    tokens, in_comment, found = _tokenized_line(text, where, in_comment)
    problems.extend(found)
    return list(tokens), in_comment


# The checks read the same headers in hundreds of programs: each line is tokenized once. A line's
# tokens depend only on its text, its place and whether a comment is open before it, and no reader
# changes a token.
@functools.lru_cache(maxsize=None)
def _tokenized_line(text, where, in_comment):
    """tokenize's answer as a tuple of tokens, whether a comment is open, and a tuple of problems."""
    tokens = []
    problems = []
    i = 0
    while i < len(text):
        if in_comment:
            end = text.find("*/", i)
            if end < 0:
                return tuple(tokens), True, tuple(problems)
            i = end + 2
            in_comment = False
            continue
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif text.startswith("//", i):
            break
        elif text.startswith("/*", i):
            in_comment = True
            i += 2
        elif c.isalpha() or c == "_":
            m = NAME.match(text, i)
            tokens.append(Token("name", m.group(0), where))
            i += len(m.group(0))
        elif c.isdigit():
            m = NUMBER.match(text, i)
            tokens.append(Token("number", m.group(0), where))
            i += len(m.group(0))
        elif c in "\"'":
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            if j >= len(text):
                problems.append(problem(where, "a literal that does not end on its line"))
                return tuple(tokens), False, tuple(problems)
            tokens.append(Token("string" if c == '"' else "char", text[i + 1:j], where))
            i = j + 1
        else:
            pair = text[i:i + 2]
            p = pair if pair in PAIRS else c
            tokens.append(Token("punct", p, where))
            i += len(p)
    return tuple(tokens), in_comment, tuple(problems)


def without_line_comment(text):
    """A directive's text without a // comment at its end (outside quotes)."""
    quoted = False
    for i, c in enumerate(text):
        if c == '"':
            quoted = not quoted
        elif not quoted and text.startswith("//", i):
            return text[:i]
    return text


def folder_loader(include_dir):
    """#include <name> from the terminal's Include folder; #include "name" beside the file that
    includes it first, then from the Include folder. The loader answers (key, name shown, text)."""

    def load(name, quoted, including):
        relative = name.replace("\\", "/")
        candidates = [os.path.join(include_dir, relative)]
        if quoted and including is not None:
            candidates.insert(0, os.path.join(os.path.dirname(including), relative))
        for path in candidates:
            if os.path.isfile(path):
                with open(path, encoding="utf-8") as f:
                    return path, name, f.read()
        return None

    return load


def files_loader(files):
    """#include of either form from a dict of texts by the name written in the directive."""

    def load(name, quoted, including):
        return (name, name, files[name]) if name in files else None

    return load


class Preprocessed:
    def __init__(self):
        self.tokens = []
        self.macros = {}  # name -> tokens, as the program's end leaves them
        self.properties = []  # (name, the rest of the line, where)
        self.problems = []


class Preprocessor:
    """Directives, includes and object-like macros, the way an MQL compiler reads them."""

    def __init__(self, loader, predefined):
        self.loader = loader
        self.out = Preprocessed()
        self.out.macros = {name: [] for name in predefined}

    def run(self, key, display, text, depth=0):
        lines = text.split("\n")
        # One entry per open #ifdef of this file: whether its branch is read, whether a branch of it
        # was taken, and whether its #else was met.
        conditions = []
        in_comment = False
        for number, line in enumerate(lines, 1):
            where = (display, number)
            stripped = line.strip()
            if not in_comment and stripped.startswith("#"):
                self.directive(stripped[1:].strip(), where, conditions, key, depth)
                continue
            if all(c[0] for c in conditions):
                tokens, in_comment = tokenize(line, where, self.out.problems, in_comment)
                for token in tokens:
                    self.out.tokens.extend(self.expand(token, 0))
            else:
                _, in_comment = tokenize(line, where, [], in_comment)
        if in_comment:
            self.out.problems.append(problem((display, len(lines)), "a block comment does not end in its file"))
        if conditions:
            self.out.problems.append(problem((display, len(lines)), "an #ifdef or #ifndef is not closed in its file"))

    def directive(self, text, where, conditions, key, depth):
        keyword, rest = re.match(r"(\w*)\s*(.*)", text, re.DOTALL).groups()
        rest = without_line_comment(rest).strip()
        problems = self.out.problems
        active = all(c[0] for c in conditions)
        if keyword in ("ifdef", "ifndef"):
            if not re.fullmatch(r"[A-Za-z_]\w*", rest):
                problems.append(problem(where, f"#{keyword} of other than one name"))
            holds = (rest in self.out.macros) == (keyword == "ifdef")
            conditions.append([active and holds, holds, False])
        elif keyword in ("else", "endif") and not conditions:
            problems.append(problem(where, f"#{keyword} without its #ifdef"))
        elif keyword == "else":
            if conditions[-1][2]:
                problems.append(problem(where, "a second #else of one #ifdef"))
            outer = all(c[0] for c in conditions[:-1])
            conditions[-1] = [outer and not conditions[-1][1], True, True]
        elif keyword == "endif":
            conditions.pop()
        elif not active:
            return
        elif keyword == "define":
            m = re.fullmatch(r"([A-Za-z_]\w*)(\(?)\s*(.*)", rest, re.DOTALL)
            if not m:
                problems.append(problem(where, "#define without a name"))
            elif m.group(2):
                problems.append(problem(where, f"a macro with parameters is beyond this reader: {m.group(1)}"))
            else:
                self.out.macros[m.group(1)] = tokenize(m.group(3), where, problems)[0]
        elif keyword == "undef":
            self.out.macros.pop(rest, None)
        elif keyword == "include":
            self.include(rest, where, key, depth)
        elif keyword == "property":
            name, value = re.match(r"(\S*)\s*(.*)", rest).groups()
            self.out.properties.append((name, value, where))
        elif keyword == "import":
            if rest == "":
                self.out.tokens.append(Token("import_end", "", where))
            else:
                m = re.fullmatch(r'"([^"]+)"', rest)
                if not m:
                    problems.append(problem(where, f"#import of other than a \"file\": {rest}"))
                else:
                    self.out.tokens.append(Token("import", m.group(1), where))
        else:
            problems.append(problem(where, f"the directive #{keyword} is beyond this reader"))

    def include(self, operand, where, key, depth):
        m = re.fullmatch(r'<([^>]+)>|"([^"]+)"', operand)
        if not m:
            self.out.problems.append(problem(where, f"#include of other than <file> or \"file\": {operand}"))
            return
        name = m.group(1) or m.group(2)
        if depth >= MAX_INCLUDE_DEPTH:
            self.out.problems.append(problem(where, f"includes nest deeper than {MAX_INCLUDE_DEPTH} at {name}"))
            return
        found = self.loader(name, m.group(2) is not None, key)
        if found is None:
            self.out.problems.append(problem(where, f"no include file {name}"))
            return
        self.run(found[0], found[1], found[2], depth + 1)

    def expand(self, token, depth):
        if token.kind != "name" or token.text not in self.out.macros:
            return [token]
        if depth >= MAX_EXPANSION_DEPTH:
            self.out.problems.append(problem(token.where, f"the macro {token.text} expands into itself"))
            return []
        out = []
        for t in self.out.macros[token.text]:
            # An expansion keeps the place of the token it replaced, where the reader looks.
            out.extend(self.expand(Token(t.kind, t.text, token.where), depth + 1))
        return out


def preprocess(text, loader, predefined, display, key=None):
    """The tokens of a program's text (its main file's key for quoted includes: its path)."""
    preprocessor = Preprocessor(loader, predefined)
    preprocessor.run(key, display, text)
    return preprocessor.out


# --- the reader of what the preprocessor leaves

class Parameter:
    def __init__(self, where):
        self.where = where
        self.const = False
        self.type = ""
        self.reference = False
        self.name = ""
        self.array = False
        self.default = None  # (first, end) token indexes of the default value

    def signature(self):
        """The parameter as overloads compare it: no name, no default."""
        return ("const " if self.const else "") + self.type + (" &" if self.reference else "") + \
            (" [ ]" if self.array else "")


class Function:
    """A function's head: an import's declaration or a definition's."""

    def __init__(self, result, name, parameters, where, position):
        self.result = result
        self.name = name
        self.parameters = parameters
        self.where = where
        self.position = position  # the index of its name among the program's tokens

    def signature(self):
        return ", ".join(p.signature() for p in self.parameters)


class Import(Function):
    def __init__(self, library, file, head):
        super().__init__(head.result, head.name, head.parameters, head.where, head.position)
        self.library = library  # the scope of its calls: the file name without extension
        self.file = file  # as #import names it ("KELPA_BASE.dll")


class ImportBlock:
    def __init__(self, library, file, where):
        self.library = library
        self.file = file
        self.where = where
        self.imports = []


class Definition(Function):
    def __init__(self, head, body):
        super().__init__(head.result, head.name, head.parameters, head.where, head.position)
        self.body = body  # (index of its "{", index past its "}")


class Input:
    def __init__(self, type_, name, where, value):
        self.type = type_
        self.name = name
        self.where = where
        self.value = value  # (index of its "=", index of its ";")


class Call:
    def __init__(self, function, scope, name, arguments, preceded_by, followed_by, position, where):
        self.function = function  # the function that makes the call
        self.scope = scope  # "" for an unscoped call
        self.name = name
        self.arguments = arguments  # each argument's tokens joined by single blanks
        self.preceded_by = preceded_by  # the token before the name (or before its scope)
        self.followed_by = followed_by  # the token after the closing parenthesis
        self.position = position
        self.where = where


class Program:
    def __init__(self, tokens):
        self.tokens = tokens
        self.items = []  # ImportBlock, Input and Definition, in the program's order
        self.imports = []
        self.definitions = []
        self.inputs = []
        self.calls = []
        self.problems = []


class Reader:
    def __init__(self, tokens):
        self.tokens = tokens
        self.i = 0
        self.program = Program(tokens)

    def peek(self, offset=0):
        j = self.i + offset
        return self.tokens[j] if j < len(self.tokens) else None

    def where(self):
        token = self.peek() or (self.tokens[-1] if self.tokens else None)
        return token.where if token else ("<program>", 1)

    def at(self, text):
        token = self.peek()
        return token is not None and token.kind in ("punct", "name") and token.text == text

    def take(self, text=None, kind=None):
        token = self.peek()
        if token is None:
            raise Refused(self.where(), f"the program ends where {text or kind} was expected")
        if (text is not None and (token.text != text or token.kind not in ("punct", "name"))) or \
                (kind is not None and token.kind != kind):
            raise Refused(token.where, f"{text or kind} expected, not {token.text!r}")
        self.i += 1
        return token

    def closing(self, open_at):
        """The index past the bracket that closes the one at open_at."""
        depth = 0
        for j in range(open_at, len(self.tokens)):
            t = self.tokens[j]
            if t.kind == "punct" and t.text in "([{":
                depth += 1
            elif t.kind == "punct" and t.text in ")]}":
                depth -= 1
                if depth == 0:
                    return j + 1
        raise Refused(self.tokens[open_at].where, f"this {self.tokens[open_at].text} is not closed")

    def read(self):
        while self.peek() is not None:
            start = self.i
            try:
                self.item()
            except Refused as refused:
                self.program.problems.append(str(refused))
                self.skip_past(start)
        return self.program

    def skip_past(self, start):
        """After a problem: on past the next ; or block at the top level."""
        self.i = max(self.i, start + 1)
        while self.peek() is not None and self.peek().kind not in ("import", "import_end"):
            token = self.take()
            if token.kind == "punct" and token.text == ";":
                return
            if token.kind == "punct" and token.text == "{":
                try:
                    self.i = self.closing(self.i - 1)
                except Refused:
                    self.i = len(self.tokens)  # said already: what is left is inside it
                return

    def item(self):
        token = self.peek()
        if token.kind == "import":
            self.import_block()
        elif token.kind == "import_end":
            self.i += 1
            raise Refused(token.where, "#import without its opening #import")
        elif token.kind == "name" and token.text == "input":
            self.input_variable()
        elif token.kind == "name":
            head = self.head()
            body_end = self.closing(self.i) if self.at("{") else None
            if body_end is None:
                raise Refused(self.where(), f"{head.name} has no body")
            definition = Definition(head, (self.i, body_end))
            self.program.items.append(definition)
            self.program.definitions.append(definition)
            self.read_calls(head.name, self.i + 1, body_end - 1)
            self.i = body_end
        else:
            raise Refused(token.where, f"{token.text!r} at the top level is beyond this reader")

    def import_block(self):
        opening = self.take(kind="import")
        file = opening.text.replace("\\", "/").rsplit("/", 1)[-1]
        block = ImportBlock(file.rsplit(".", 1)[0], opening.text, opening.where)
        self.program.items.append(block)
        while self.peek() is not None and self.peek().kind != "import_end":
            start = self.i
            try:
                head = self.head()
                self.take(";")
                declaration = Import(block.library, block.file, head)
                block.imports.append(declaration)
                self.program.imports.append(declaration)
            except Refused as refused:
                self.program.problems.append(str(refused))
                self.i = max(self.i, start + 1)
                while self.peek() is not None and self.peek().kind != "import_end" and not self.at(";"):
                    self.i += 1
                if self.at(";"):
                    self.i += 1
        if self.peek() is None:
            raise Refused(opening.where, f"the #import block of {block.library} is not closed")
        self.take(kind="import_end")

    def input_variable(self):
        where = self.take("input").where
        type_ = self.take(kind="name").text
        name = self.take(kind="name").text
        value = self.i
        while not self.at(";"):
            if self.peek() is None or self.peek().kind in ("import", "import_end"):
                raise Refused(where, f"the input {name} does not end with ;")
            self.i += 1
        self.program.inputs.append(Input(type_, name, where, (value, self.i)))
        self.program.items.append(self.program.inputs[-1])
        self.i += 1

    def head(self):
        """result name(parameters)"""
        where = self.where()
        result = self.take(kind="name").text
        name_token = self.take(kind="name")
        position = self.i - 1
        self.take("(")
        parameters = []
        while not self.at(")"):
            if parameters:
                self.take(",")
            parameters.append(self.parameter())
        self.take(")")
        if len(parameters) == 1 and parameters[0].type == "void" and not parameters[0].name:
            parameters = []
        return Function(result, name_token.text, parameters, where, position)

    def parameter(self):
        p = Parameter(self.where())
        if self.at("const"):
            self.take("const")
            p.const = True
        p.type = self.take(kind="name").text
        if self.at("&"):
            self.take("&")
            p.reference = True
        if p.type == "void" and self.at(")"):
            return p
        p.name = self.take(kind="name").text
        if self.at("["):
            self.take("[")
            self.take("]")
            p.array = True
        if self.at("="):
            self.take("=")
            first = self.i
            depth = 0
            while self.peek() is not None and not (depth == 0 and (self.at(",") or self.at(")"))):
                if self.peek().kind == "punct" and self.peek().text in "([":
                    depth += 1
                elif self.peek().kind == "punct" and self.peek().text in ")]":
                    depth -= 1
                self.i += 1
            p.default = (first, self.i)
        return p

    def arguments(self, first, last):
        """The tokens between first and last split at commas outside brackets, each joined."""
        parts = []
        current = []
        depth = 0
        for t in self.tokens[first:last]:
            if t.kind == "punct" and t.text in "([{":
                depth += 1
            elif t.kind == "punct" and t.text in ")]}":
                depth -= 1
            elif depth == 0 and t.kind == "punct" and t.text == ",":
                parts.append(joined(current))
                current = []
                continue
            current.append(t)
        if current or parts:
            parts.append(joined(current))
        return parts

    def read_calls(self, function, first, last):
        tokens = self.tokens
        for j in range(first, last):
            t = tokens[j]
            if t.kind != "name" or t.text in STATEMENT_KEYWORDS or j + 1 >= last or \
                    tokens[j + 1].kind != "punct" or tokens[j + 1].text != "(":
                continue
            if j > 0 and tokens[j - 1].kind == "punct" and tokens[j - 1].text == ".":
                continue  # a method of an object, never an import
            scope = ""
            before = j
            if j >= 1 and tokens[j - 1].kind == "punct" and tokens[j - 1].text == "::":
                before = j - 1  # "::Name(" names the program's global scope
                if j >= 2 and tokens[j - 2].kind == "name":
                    scope = tokens[j - 2].text
                    before = j - 2
            close = self.closing(j + 1)
            self.program.calls.append(Call(
                function, scope, t.text, self.arguments(j + 2, close - 1),
                tokens[before - 1].source() if before > 0 else "",
                tokens[close].source() if close < len(tokens) else "", j, t.where))


def read(tokens):
    return Reader(tokens).read()


def read_program(text, loader, predefined, display, key=None):
    """Preprocesses and reads a program: its Program with the problems of both steps."""
    preprocessed = preprocess(text, loader, predefined, display, key)
    program = read(preprocessed.tokens)
    program.problems = preprocessed.problems + program.problems
    program.macros = preprocessed.macros
    program.properties = preprocessed.properties
    return program


# --- what would stop a program from building

def conflicts(program):
    """What would stop the program from building, or make a call mean another library than the one
    meant: a function defined twice with the same parameters; an unscoped call to a name that two
    imported libraries export; a scoped call to a library not imported before it, or to a name the
    library does not import; a name imported twice from one library."""
    found = []
    seen = {}
    defined = {d.name for d in program.definitions}
    for d in program.definitions:
        key = (d.name, d.signature())
        seen[key] = seen.get(key, 0) + 1
        if seen[key] == 2:
            found.append(f"{d.name}({d.signature()}) is defined twice")
    exporters = {}
    imported = set()
    for i in program.imports:
        exporters.setdefault(i.name, set()).add(i.library)
        if (i.library, i.name) in imported:
            found.append(f"{i.library} imports {i.name} twice")
        imported.add((i.library, i.name))
    for call in program.calls:
        if not call.scope:
            libraries = exporters.get(call.name, set())
            if len(libraries) > 1 and call.name not in defined:
                found.append(f"{call.function} calls {call.name} without a scope, and "
                             f"{', '.join(sorted(libraries))} all export it")
            continue
        if not any(i.library == call.scope and i.name == call.name and i.position < call.position
                   for i in program.imports):
            found.append(f"{call.function} calls {call.scope}::{call.name}, which no #import of "
                         f"{call.scope} before it declares")
    return found


def unscoped_import_calls(program):
    """Every unscoped call to an imported name that the program does not define itself."""
    imported = {i.name for i in program.imports}
    defined = {d.name for d in program.definitions}
    return [f"{c.function} calls {c.name} without a scope" for c in program.calls
            if not c.scope and c.name in imported and c.name not in defined]
