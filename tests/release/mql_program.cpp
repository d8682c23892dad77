/*
 * Turns MQL program text into a list of imports, function definitions and calls, then checks that
 * list for names the compiler could not resolve. `Preprocess` runs a `Preprocessor` over the main
 * text and every file it includes. The `Preprocessor` handles conditional blocks and object-like
 * `#define` macros, and keeps `#import` lines in its output. `Read` then splits that output at
 * `#import` lines into import blocks and ordinary code, and tokenizes each part. One `position`
 * counter runs across all imports and calls in text order. That counter lets `Conflicts` tell
 * whether a scoped call comes after the import that declares it.
 */
#include "mql_program.h"

#include <cctype>
#include <map>
#include <sstream>

namespace kelpa::mql {
namespace {

// Deeper nesting than this is taken for an include cycle that no guard stops.
constexpr int kMaxIncludeDepth = 32;
// A macro whose expansion takes more rounds than this refers to itself.
constexpr int kMaxExpansionDepth = 32;

// Both character tests cast to unsigned char because `isalpha` and `isalnum` are undefined for
// negative values other than EOF, which a plain char holds for non-ASCII bytes.
bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns "" when the text is all whitespace; otherwise, for example, "  ab \r" becomes "ab".
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The directive's text with a trailing // comment removed (outside quotes).
std::string WithoutLineComment(const std::string& text) {
    // The flag flips at each double quote, so a `//` inside a quoted operand, such as an include
    // path, is kept; the loop reads pairs and so stops one short of the end.
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && text[i] == '/' && text[i + 1] == '/') {
            return text.substr(0, i);
        }
    }
    return text;
}

// Keeps macros, the open conditions and the growing result across the nested `Process` calls of
// one run; `Run` moves the result out, so each instance serves a single run.
class Preprocessor {
public:
    Preprocessor(const IncludeLoader& loader, const std::set<std::string>& predefined) : loader_(loader) {
        for (const auto& name : predefined) {
            // A predefined name maps to an empty expansion: `#ifdef` sees it as defined, and in
            // code it expands to nothing.
            macros_[name] = "";
        }
    }

    Preprocessed Run(const std::string& main_text) {
        Process(main_text, "the program", 0);
        if (!conditions_.empty()) {
            result_.problems.push_back("the program ends inside an #ifdef or #ifndef");
        }
        // Moving `result_` out leaves this instance with an empty result.
        return std::move(result_);
    }

private:
    // `enclosing_active` is whether the surrounding region was active when the `#ifdef` was met,
    // `taken` whether this branch is currently selected, and `else_seen` refuses a second `#else`.
    struct Condition {
        bool enclosing_active;
        bool taken;
        bool else_seen;
    };

    // Each condition stores its enclosing state when pushed, so only the top needs checking; for
    // example, an undefined `#ifdef A` pushes {true, false}, and a defined `#ifdef B` inside it
    // pushes {false, true}, which is still inactive.
    bool Active() const {
        return conditions_.empty() || (conditions_.back().enclosing_active && conditions_.back().taken);
    }

    void Process(const std::string& text, const std::string& file, int depth) {
        // The stack depth at entry lets a file that leaves a condition open be reported and
        // trimmed back, so the unbalanced file does not silence the text of the file that included
        // it.
        const std::size_t open_conditions = conditions_.size();
        std::istringstream lines(text);
        std::string line;
        bool in_comment = false;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const std::string trimmed = Trim(line);
            // A directive is a line whose first non-blank character is `#` outside a block
            // comment; its text after the `#` loses any trailing `//` comment and surrounding
            // blanks.
            if (!in_comment && !trimmed.empty() && trimmed[0] == '#') {
                Directive(Trim(WithoutLineComment(trimmed.substr(1))), file, depth);
                continue;
            }
            const std::string expanded = Expand(line, in_comment, 0);
            if (Active()) {
                result_.text += expanded + "\n";
            }
        }
        if (conditions_.size() != open_conditions) {
            result_.problems.push_back(file +
                                       ": an #ifdef or #ifndef is not closed in the file that opens it");
            conditions_.resize(open_conditions);
        }
    }

    // The first word is the keyword and the trimmed remainder its operand. Conditional directives
    // are handled even in inactive regions so that nesting stays balanced; every other directive
    // is ignored while inactive.
    void Directive(const std::string& directive, const std::string& file, int depth) {
        std::istringstream words(directive);
        std::string keyword;
        words >> keyword;
        std::string rest;
        std::getline(words, rest);
        rest = Trim(rest);
        if (keyword == "ifdef" || keyword == "ifndef") {
            // The whole operand is the name, and a macro defined with an empty value still counts
            // as defined.
            const bool defined = macros_.count(rest) != 0;
            conditions_.push_back({Active(), keyword == "ifdef" ? defined : !defined, false});
        } else if (keyword == "else") {
            if (conditions_.empty() || conditions_.back().else_seen) {
                result_.problems.push_back(file + ": #else without its #ifdef");
                return;
            }
            // Flipping `taken` leaves `enclosing_active` as it was, so an `#else` inside a skipped
            // region stays skipped.
            conditions_.back().taken = !conditions_.back().taken;
            conditions_.back().else_seen = true;
        } else if (keyword == "endif") {
            if (conditions_.empty()) {
                result_.problems.push_back(file + ": #endif without its #ifdef");
                return;
            }
            conditions_.pop_back();
        } else if (!Active()) {
            return;
        } else if (keyword == "define") {
            // The name is the run of identifier characters at the start. For example, `#define N
            // 5` stores "5" under N. `#define F(x) x` has `(` right after the name and is refused.
            // `#define F (x)` has a space before the parenthesis and stores "(x)".
            std::size_t name_end = 0;
            while (name_end < rest.size() && IsIdentifierChar(rest[name_end])) {
                ++name_end;
            }
            const std::string name = rest.substr(0, name_end);
            if (name.empty() || !IsIdentifierStart(name[0])) {
                result_.problems.push_back(file + ": #define without a name: " + directive);
            } else if (name_end < rest.size() && rest[name_end] == '(') {
                result_.problems.push_back(file + ": a macro with parameters is beyond this check: " + name);
            } else {
                macros_[name] = Trim(rest.substr(name_end));
            }
        } else if (keyword == "undef") {
            // Erasing a name that was never defined changes nothing.
            macros_.erase(rest);
        } else if (keyword == "include") {
            Include(rest, file, depth);
        } else if (keyword == "import") {
            // The `#import` line is passed through so that `Read` can find the block boundaries; a
            // bare closing `#import` passes as "#import " with an empty operand.
            result_.text += "#import " + rest + "\n";
        } else if (keyword == "property") {
            // Program properties mean nothing to the names in the program.
        } else {
            result_.problems.push_back(file + ": directive beyond this check: #" + directive);
        }
    }

    // The operand must be wrapped in `<>` or `""`, and the name between them is handed to the
    // loader. Each nested include adds one to `depth`, and reaching `kMaxIncludeDepth` stops the
    // chain with a problem. Messages from the included text name that file.
    void Include(const std::string& operand, const std::string& file, int depth) {
        if (operand.size() < 2 || !((operand.front() == '<' && operand.back() == '>') ||
                                    (operand.front() == '"' && operand.back() == '"'))) {
            result_.problems.push_back(file + ": cannot read #include " + operand);
            return;
        }
        const std::string name = operand.substr(1, operand.size() - 2);
        if (depth >= kMaxIncludeDepth) {
            result_.problems.push_back(file + ": includes nest deeper than " +
                                       std::to_string(kMaxIncludeDepth) + " at " + name);
            return;
        }
        const auto text = loader_(name);
        if (!text) {
            result_.problems.push_back(file + ": no include file " + name);
            return;
        }
        Process(*text, name, depth + 1);
    }

    // The line with every macro name outside comments, strings and character literals replaced.
    std::string Expand(const std::string& line, bool& in_comment, int depth) {
        std::string out;
        std::size_t i = 0;
        while (i < line.size()) {
            if (in_comment) {
                const auto end = line.find("*/", i);
                if (end == std::string::npos) {
                    out += line.substr(i);
                    break;
                }
                out += line.substr(i, end + 2 - i);
                i = end + 2;
                in_comment = false;
            } else if (line.compare(i, 2, "//") == 0) {
                out += line.substr(i);
                break;
            } else if (line.compare(i, 2, "/*") == 0) {
                out += "/*";
                i += 2;
                in_comment = true;
            } else if (line[i] == '"' || line[i] == '\'') {
                const char quote = line[i];
                std::size_t end = i + 1;
                while (end < line.size() && line[end] != quote) {
                    // A backslash skips the character after it, so `\"` does not end the literal;
                    // the `min` keeps an unterminated literal, or an escape at the line's end,
                    // within the line.
                    end += line[end] == '\\' ? 2 : 1;
                }
                end = std::min(end + 1, line.size());
                out += line.substr(i, end - i);
                i = end;
            } else if (std::isdigit(static_cast<unsigned char>(line[i]))) {
                std::size_t end = i;
                // A number is consumed whole with its letters and dots, so a suffix or hex digit
                // such as the F in 0xFF is never looked up as a macro.
                while (end < line.size() && (IsIdentifierChar(line[end]) || line[end] == '.')) {
                    ++end;
                }
                out += line.substr(i, end - i);
                i = end;
            } else if (IsIdentifierStart(line[i])) {
                std::size_t end = i;
                while (end < line.size() && IsIdentifierChar(line[end])) {
                    ++end;
                }
                const std::string name = line.substr(i, end - i);
                const auto macro = macros_.find(name);
                if (macro == macros_.end()) {
                    out += name;
                } else if (depth >= kMaxExpansionDepth) {
                    result_.problems.push_back("the macro " + name + " expands into itself");
                    out += name;
                } else {
                    bool no_comment = false;
                    out += Expand(macro->second, no_comment, depth + 1);
                }
                i = end;
            } else {
                out += line[i];
                ++i;
            }
        }
        return out;
    }

    // Held by reference, so the loader must outlive the preprocessor; `Preprocess` satisfies this
    // because the preprocessor is a temporary within one expression.
    const IncludeLoader& loader_;
    std::map<std::string, std::string> macros_;
    std::vector<Condition> conditions_;
    Preprocessed result_;
};

// `Text` covers both string and character literals.
enum class Kind { Identifier, Number, Text, Punctuation };

struct Token {
    Kind kind;
    std::string text;
};

// Tokens of the text without comments. "::" and the two-character comparisons are single tokens.
std::vector<Token> Tokenize(const std::string& text) {
    // A two-character operator is tried against every pair; pairs differ in their two characters,
    // so at most one matches. For example, "a::b" yields a, ::, b. Any other character becomes a
    // one-character token.
    static const char* const kPairs[] = {"::", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-="};
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            const auto end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end;
        } else if (text.compare(i, 2, "/*") == 0) {
            const auto end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != c) {
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
            tokens.push_back({Kind::Text, text.substr(i, end - i)});
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t end = i;
            while (end < text.size() && (IsIdentifierChar(text[end]) || text[end] == '.')) {
                ++end;
            }
            tokens.push_back({Kind::Number, text.substr(i, end - i)});
            i = end;
        } else if (IsIdentifierStart(c)) {
            std::size_t end = i;
            while (end < text.size() && IsIdentifierChar(text[end])) {
                ++end;
            }
            tokens.push_back({Kind::Identifier, text.substr(i, end - i)});
            i = end;
        } else {
            std::string punctuation(1, c);
            for (const char* pair : kPairs) {
                if (text.compare(i, 2, pair) == 0) {
                    punctuation = pair;
                }
            }
            tokens.push_back({Kind::Punctuation, punctuation});
            i += punctuation.size();
        }
    }
    return tokens;
}

// The index is checked against the size, so callers can probe one token past the end.
bool Is(const std::vector<Token>& tokens, std::size_t at, const char* text) {
    return at < tokens.size() && tokens[at].kind == Kind::Punctuation && tokens[at].text == text;
}

// The index of the bracket that closes the one at open, or tokens.size() when none does.
std::size_t Closing(const std::vector<Token>& tokens, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (Is(tokens, i, "(") || Is(tokens, i, "[") || Is(tokens, i, "{")) {
            ++depth;
        } else if (Is(tokens, i, ")") || Is(tokens, i, "]") || Is(tokens, i, "}")) {
            if (--depth == 0) {
                return i;
            }
        }
    }
    return tokens.size();
}

// The tokens between first and last (exclusive), split at commas outside brackets.
std::vector<std::vector<Token>> SplitArguments(const std::vector<Token>& tokens, std::size_t first,
                                               std::size_t last) {
    // An empty range yields no parts, so "()" has zero arguments rather than one empty argument.
    std::vector<std::vector<Token>> parts;
    if (first >= last) {
        return parts;
    }
    parts.emplace_back();
    int depth = 0;
    // Brackets are kept in the parts, and only commas at depth zero split, so "a, f(b, c)" gives
    // two parts.
    for (std::size_t i = first; i < last; ++i) {
        if (Is(tokens, i, "(") || Is(tokens, i, "[") || Is(tokens, i, "{")) {
            ++depth;
        } else if (Is(tokens, i, ")") || Is(tokens, i, "]") || Is(tokens, i, "}")) {
            --depth;
        } else if (depth == 0 && Is(tokens, i, ",")) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(tokens[i]);
    }
    return parts;
}

// Tokens are joined with single spaces, so texts compare equal whatever the spacing of the source.
std::string Joined(const std::vector<Token>& tokens) {
    std::string text;
    for (const auto& token : tokens) {
        text += (text.empty() ? "" : " ") + token.text;
    }
    return text;
}

// Parameter types only: the default value and the parameter's own name go, so that two
// definitions compare as the compiler's overload rules see them.
std::string Signature(const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
    // Each parameter is cut at `=`, then loses its last identifier when it has more than one and
    // that identifier is not `const`. For example, "const uchar &path[] = x" becomes "const uchar
    // & [ ]". A lone "int" stays as it is.
    std::string signature;
    for (auto parameter : SplitArguments(tokens, first, last)) {
        for (std::size_t i = 0; i < parameter.size(); ++i) {
            if (parameter[i].kind == Kind::Punctuation && parameter[i].text == "=") {
                parameter.resize(i);
                break;
            }
        }
        std::size_t identifiers = 0;
        std::size_t last_identifier = parameter.size();
        for (std::size_t i = 0; i < parameter.size(); ++i) {
            if (parameter[i].kind == Kind::Identifier) {
                ++identifiers;
                last_identifier = i;
            }
        }
        if (identifiers > 1 && parameter[last_identifier].text != "const") {
            parameter.erase(parameter.begin() + static_cast<std::ptrdiff_t>(last_identifier));
        }
        if (!signature.empty()) {
            signature += ", ";
        }
        signature += Joined(parameter);
    }
    // "(void)" and "()" both give the empty signature.
    return signature == "void" ? "" : signature;
}

// These words may be followed by "(" but are not calls.
bool IsStatementKeyword(const std::string& name) {
    static const std::set<std::string> kKeywords = {"if",     "while",  "for", "switch",
                                                    "return", "sizeof", "else"};
    return kKeywords.count(name) != 0;
}

void ReadImports(const std::string& block, const std::string& module, std::size_t& position,
                 Program& program) {
    // Statements end at `;`. Each statement needs at least four tokens: a result identifier, a
    // name identifier, and a `(` whose closing bracket sits just before the `;`. The signature is
    // read between the brackets, and the shared counter numbers each import in order.
    const auto tokens = Tokenize(block);
    std::size_t start = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!Is(tokens, i, ";")) {
            continue;
        }
        const std::size_t name = start + 1;
        if (i - start < 4 || tokens[start].kind != Kind::Identifier ||
            tokens[name].kind != Kind::Identifier || !Is(tokens, name + 1, "(") ||
            Closing(tokens, name + 1) + 1 != i) {
            std::vector<Token> statement(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                         tokens.begin() + static_cast<std::ptrdiff_t>(i));
            program.problems.push_back("cannot read the import " + Joined(statement));
        } else {
            program.imports.push_back(
                {module, tokens[name].text, Signature(tokens, name + 2, i - 1), position++});
        }
        start = i + 1;
    }
    // Tokens left after the last `;` mean the final statement was never ended.
    if (start != tokens.size()) {
        program.problems.push_back("an import of " + module + " does not end with ;");
    }
}

void ReadCalls(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
               const std::string& function, std::size_t& position, Program& program) {
    // Every identifier followed by "(" counts as a call, except statement keywords and member
    // calls after a dot. A name directly preceded by `X::` records X as its scope. `preceded_by`
    // is the token before the call or its scope, and `followed_by` the token after the closing
    // bracket.
    for (std::size_t i = first; i < last; ++i) {
        if (tokens[i].kind != Kind::Identifier || !Is(tokens, i + 1, "(") ||
            IsStatementKeyword(tokens[i].text)) {
            continue;
        }
        if (i > 0 && Is(tokens, i - 1, ".")) {
            continue;  // a method of an object, never an import
        }
        Call call;
        call.function = function;
        call.name = tokens[i].text;
        std::size_t before = i;
        if (i >= 2 && Is(tokens, i - 1, "::") && tokens[i - 2].kind == Kind::Identifier) {
            call.scope = tokens[i - 2].text;
            before = i - 2;
        } else if (i >= 1 && Is(tokens, i - 1, "::")) {
            before = i - 1;  // "::Name(" names the program's global scope: unscoped as far as imports go
        }
        call.preceded_by = before > 0 ? tokens[before - 1].text : "";
        const std::size_t close = Closing(tokens, i + 1);
        for (const auto& argument : SplitArguments(tokens, i + 2, close)) {
            call.arguments.push_back(Joined(argument));
        }
        // When the bracket is never closed, `close` equals the size and `followed_by` stays "".
        call.followed_by = close + 1 < tokens.size() ? tokens[close + 1].text : "";
        call.position = position++;
        program.calls.push_back(call);
    }
}

void ReadCode(const std::string& code, std::size_t& position, Program& program) {
    const auto tokens = Tokenize(code);
    std::size_t i = 0;
    // Only top-level tokens are read. A top-level brace block such as a class body is skipped
    // whole, and so are the calls inside it. A result type is an identifier without "(" and is
    // stepped over.
    while (i < tokens.size()) {
        if (Is(tokens, i, "{")) {
            // An unclosed brace makes `Closing` return the size, so the loop ends.
            i = Closing(tokens, i) + 1;  // a struct, class or initializer body at the top
            continue;
        }
        if (tokens[i].kind == Kind::Identifier && Is(tokens, i + 1, "(")) {
            const std::size_t close = Closing(tokens, i + 1);
            // A bracketed list followed by a brace is a function definition; its name and
            // signature are recorded and the calls inside its body read under its name.
            if (close < tokens.size() && Is(tokens, close + 1, "{")) {
                const std::size_t body_end = Closing(tokens, close + 1);
                if (body_end == tokens.size()) {
                    program.problems.push_back("the body of " + tokens[i].text + " is not closed");
                }
                program.definitions.push_back({tokens[i].text, Signature(tokens, i + 2, close)});
                ReadCalls(tokens, close + 2, std::min(body_end, tokens.size()), tokens[i].text, position,
                          program);
                i = body_end + 1;
                continue;
            }
            // Without a body, the range starts at the identifier itself, so a top-level call such
            // as a global initializer is read with an empty function name.
            ReadCalls(tokens, i, std::min(close + 1, tokens.size()), "", position, program);
            i = close + 1;
            continue;
        }
        ++i;
    }
}

}  // namespace

Preprocessed Preprocess(const std::string& main_text, const IncludeLoader& loader,
                        const std::set<std::string>& predefined) {
    return Preprocessor(loader, predefined).Run(main_text);
}

Program Read(const std::string& preprocessed_text) {
    Program program;
    std::size_t position = 0;
    std::string code;
    std::string block;
    std::string module;  // the module of the open #import block, "" outside one
    bool in_block = false;
    std::istringstream lines(preprocessed_text);
    std::string line;
    // Each `#import` line first flushes the pending code or block, so imports and calls are
    // numbered in text order. An `#import` with an operand opens a block, and a bare one closes
    // it.
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.rfind("#import", 0) != 0) {
            (in_block ? block : code) += line + "\n";
            continue;
        }
        if (in_block) {
            ReadImports(block, module, position, program);
            block.clear();
        } else {
            ReadCode(code, position, program);
            code.clear();
        }
        const std::string operand = Trim(trimmed.substr(7));
        in_block = !operand.empty();
        if (in_block) {
            // The scope of an imported function is its module's file name without the extension.
            std::string file = operand.size() >= 2 ? operand.substr(1, operand.size() - 2) : operand;
            const auto slash = file.find_last_of("\\/");
            if (slash != std::string::npos) {
                file = file.substr(slash + 1);
            }
            module = file.substr(0, file.find_last_of('.'));
        }
    }
    // An unclosed block is reported but still read, so its imports take part in the checks.
    if (in_block) {
        program.problems.push_back("the #import block of " + module + " is not closed");
        ReadImports(block, module, position, program);
    }
    ReadCode(code, position, program);
    return program;
}

// Definitions conflict when they share both name and signature; the message comes on the second
// copy only, so three copies give one message, and overloads with different signatures pass. An
// import conflicts when its module imports the same name twice. An unscoped call conflicts when
// two or more modules export its name and the program defines no function of that name. A call
// with any scope must follow an import of that name from that module; for example, an import at
// position 3 covers a call at 5 but not one at 2.
std::vector<std::string> Conflicts(const Program& program) {
    std::vector<std::string> conflicts;
    std::map<std::pair<std::string, std::string>, int> definitions;
    std::set<std::string> defined_names;
    for (const auto& definition : program.definitions) {
        defined_names.insert(definition.name);
        if (++definitions[{definition.name, definition.signature}] == 2) {
            conflicts.push_back(definition.name + "(" + definition.signature + ") is defined twice");
        }
    }
    std::map<std::string, std::set<std::string>> exporters;  // name -> modules
    std::set<std::pair<std::string, std::string>> imported;
    for (const auto& import : program.imports) {
        exporters[import.name].insert(import.module);
        if (!imported.insert({import.module, import.name}).second) {
            conflicts.push_back(import.module + " imports " + import.name + " twice");
        }
    }
    for (const auto& call : program.calls) {
        if (call.scope.empty()) {
            const auto found = exporters.find(call.name);
            if (found != exporters.end() && found->second.size() > 1 && defined_names.count(call.name) == 0) {
                std::string modules;
                for (const auto& module : found->second) {
                    modules += (modules.empty() ? "" : ", ") + module;
                }
                conflicts.push_back(call.function + " calls " + call.name + " without a scope, and " +
                                    modules + " all export it");
            }
            continue;
        }
        bool declared_before = false;
        for (const auto& import : program.imports) {
            declared_before = declared_before || (import.module == call.scope && import.name == call.name &&
                                                  import.position < call.position);
        }
        if (!declared_before) {
            conflicts.push_back(call.function + " calls " + call.scope + "::" + call.name +
                                ", which no #import of " + call.scope + " before it declares");
        }
    }
    return conflicts;
}

// Lists each unscoped call to a name that any module imports, unless the program defines a
// function of that name. Unlike `Conflicts`, a single exporting module is enough.
std::vector<std::string> UnscopedImportCalls(const Program& program) {
    std::set<std::string> imported;
    for (const auto& import : program.imports) {
        imported.insert(import.name);
    }
    std::set<std::string> defined;
    for (const auto& definition : program.definitions) {
        defined.insert(definition.name);
    }
    std::vector<std::string> found;
    for (const auto& call : program.calls) {
        if (call.scope.empty() && imported.count(call.name) != 0 && defined.count(call.name) == 0) {
            found.push_back(call.function + " calls " + call.name + " without a scope");
        }
    }
    return found;
}

}  // namespace kelpa::mql
