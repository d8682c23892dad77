// A stand-in for the part of an MQL compiler that decides whether several include files can share one
// program: the preprocessor (#include, #define, #undef, #ifdef, #ifndef, #else, #endif, object-like
// macros) and a reader of what it leaves (#import blocks, function definitions, calls). With no MQL
// compiler on the build machines, the release checks run every combination of the Kelpa headers
// through it.
#pragma once

#include <functional>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelpa::mql {

// Text of an include file by the name written in the directive, backslashes as written
// ("Kelpa\\KELPA_BASE.mqh"); nullopt when there is no such file.
using IncludeLoader = std::function<std::optional<std::string>(const std::string& name)>;

struct Preprocessed {
    std::string text;  // what the compiler reads: active lines, macros expanded, #import lines kept
    std::vector<std::string> problems;
};

// Runs the preprocessor over a program's main file. predefined names the macros the compiler
// defines itself (__MQL4__ or __MQL5__).
Preprocessed Preprocess(const std::string& main_text, const IncludeLoader& loader,
                        const std::set<std::string>& predefined);

struct Import {
    std::string module;  // the file name of the #import without its extension: the call scope
    std::string name;
    std::string signature;     // parameter types, names and defaults dropped
    std::size_t position = 0;  // order in the program text
};

struct Definition {
    std::string name;
    std::string signature;
};

struct Call {
    std::string function;  // the function that makes the call
    std::string scope;     // "" for an unscoped call
    std::string name;
    std::vector<std::string> arguments;  // each argument's tokens joined by single blanks
    std::string followed_by;             // the token after the closing parenthesis
    std::string preceded_by;             // the token before the name (or before its scope)
    std::size_t position = 0;            // order in the program text
};

struct Program {
    std::vector<Import> imports;  // in the order the compiler meets them
    std::vector<Definition> definitions;
    std::vector<Call> calls;
    std::vector<std::string> problems;  // what could not be read
};

Program Read(const std::string& preprocessed_text);

// What would stop the program from building, or make a call mean another library than the one meant:
// a function defined twice with the same parameters; an unscoped call to a name that two imported
// modules export; a scoped call to a module not imported before it, or to a name the module does not
// import; a name imported twice from one module.
std::vector<std::string> Conflicts(const Program& program);

// Every unscoped call to an imported name, ambiguous or not.
std::vector<std::string> UnscopedImportCalls(const Program& program);

}  // namespace kelpa::mql
