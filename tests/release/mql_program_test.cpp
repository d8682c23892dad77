// The stand-in preprocessor and reader on small made-up headers: each row is a program that an MQL
// compiler would build, or one it would refuse (or build with a call meaning another library), and
// what the check must say about it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mql_program.h"

namespace {

using kelpa::mql::Conflicts;
using kelpa::mql::Preprocess;
using kelpa::mql::Read;
using kelpa::mql::UnscopedImportCalls;

// Each row is the whole of one program: the files its loader can serve, keyed by the exact name
// written in #include (backslashes included), the main file's text, and three expected lists. The
// lists are compared whole with EXPECT_EQ, so their order and wording must match what the check
// produces.
struct ProgramCase {
    const char* name;
    std::map<std::string, std::string> files;  // by the name written in #include
    std::string main;
    std::vector<std::string> preprocess_problems;
    std::vector<std::string> conflicts;
    std::vector<std::string> unscoped;
};

// Its A_MQH guard makes a second include yield nothing. The wrapper calls A::Get only after the
// #import of A.dll, so the scoped call finds its module.
const std::string kGuardedA =
    "#ifndef A_MQH\n#define A_MQH\n"
    "#import \"A.dll\"\nint Get(uchar &path[]);\n#import\n"
    "int Wrap(string path)\n  {\n   uchar bytes[];\n   return(A::Get(bytes));\n  }\n"
    "#endif\n";
// The same header without a guard: included twice, it defines Wrap(string) twice and imports Get
// from A twice.
const std::string kUnguardedA =
    "#import \"A.dll\"\nint Get(uchar &path[]);\n#import\n"
    "int Wrap(string path) { uchar bytes[]; return(A::Get(bytes)); }\n";
// B exports the same Get as A, with no guard and no wrapper. An unscoped Get becomes ambiguous
// once A is also in the program.
const std::string kImportB = "#import \"B.dll\"\nint Get(uchar &path[]);\n#import\n";
// Two libraries, each taking the shared wrapper's library only when no header before it did.
const std::string kFirstWinsA =
    "#ifndef A_MQH\n#define A_MQH\n#import \"A.dll\"\nint Get(uchar &path[]);\n#import\n"
    "#ifndef LIB\n#define LIB A\n#endif\n#include <Shared.mqh>\n#endif\n";
// The #include of Shared.mqh sits inside the B_MQH guard, so it runs only on this header's first
// inclusion.
const std::string kFirstWinsB =
    "#ifndef B_MQH\n#define B_MQH\n#import \"B.dll\"\nint Get(uchar &path[]);\n#import\n"
    "#ifndef LIB\n#define LIB B\n#endif\n#include <Shared.mqh>\n#endif\n";
// The preprocessor expands LIB to the module of whichever header defined it first. The SHARED_MQH
// guard keeps the second header's include from defining Wrap again. The trailing line comment must
// be dropped and not read as code.
const std::string kShared =
    "#ifndef SHARED_MQH\n#define SHARED_MQH\n"
    "int Wrap(string path) { uchar bytes[]; return(LIB::Get(bytes)); }  // LIB: see the headers\n"
    "#endif\n";

// Some rows turn on details. Default values and parameter names are dropped from signatures, so
// Wrap(string) and Wrap(string, int) do not clash while the two Wrap(const string) do. With
// __MQL5__ predefined, an #ifdef branch plus an unconditional copy gives two Editions. A
// self-include stops at depth 32. #if is refused, which leaves its #endif without an opener,
// giving two problems. A block comment hides its #include, and a string literal is neither
// expanded nor read as a call.
const ProgramCase kProgramCases[] = {
    {"GuardedHeaderIncludedTwice",
     {{"Kelpa\\A.mqh", kGuardedA}},
     "#include <Kelpa\\A.mqh>\n#include <Kelpa\\A.mqh>\n",
     {},
     {},
     {}},
    {"UnguardedHeaderIncludedTwice",
     {{"Kelpa\\A.mqh", kUnguardedA}},
     "#include <Kelpa\\A.mqh>\n#include <Kelpa\\A.mqh>\n",
     {},
     {"Wrap(string) is defined twice", "A imports Get twice"},
     {}},
    {"SameNameOtherParameters",
     {{"X.mqh", "int Wrap(string path) { return(0); }\n"},
      {"Y.mqh", "int Wrap(string path, int value = 3) { return(value); }\n"}},
     "#include \"X.mqh\"\n#include \"Y.mqh\"\n",
     {},
     {},
     {}},
    {"SameParametersOtherNames",
     {{"X.mqh", "int Wrap(const string path) { return(0); }\n"},
      {"Y.mqh", "int Wrap(const string text) { return(1); }\n"}},
     "#include \"X.mqh\"\n#include \"Y.mqh\"\n",
     {},
     {"Wrap(const string) is defined twice"},
     {}},
    {"UnscopedCallOfANameTwoLibrariesExport",
     {{"A.mqh", kGuardedA}, {"B.mqh", kImportB}},
     "#include <A.mqh>\n#include <B.mqh>\nvoid OnStart() { uchar p[]; Get(p); }\n",
     {},
     {"OnStart calls Get without a scope, and A, B all export it"},
     {"OnStart calls Get without a scope"}},
    {"UnscopedCallOfANameOneLibraryExports",
     {{"A.mqh", kGuardedA}},
     "#include <A.mqh>\nvoid OnStart() { uchar p[]; Get(p); }\n",
     {},
     {},
     {"OnStart calls Get without a scope"}},
    {"ScopedCallsOfANameTwoLibrariesExport",
     {{"A.mqh", kGuardedA}, {"B.mqh", kImportB}},
     "#include <A.mqh>\n#include <B.mqh>\nvoid OnStart() { uchar p[]; A::Get(p); B::Get(p); }\n",
     {},
     {},
     {}},
    {"ScopeOfALibraryNotImported",
     {{"A.mqh", kGuardedA}},
     "#include <A.mqh>\nvoid OnStart() { uchar p[]; C::Get(p); }\n",
     {},
     {"OnStart calls C::Get, which no #import of C before it declares"},
     {}},
    {"ScopedCallBeforeTheImport",
     {{"B.mqh", kImportB}},
     "int Early() { uchar p[]; return(B::Get(p)); }\n#include <B.mqh>\n",
     {},
     {"Early calls B::Get, which no #import of B before it declares"},
     {}},
    {"SharedWrapperServedByTheFirstHeader",
     {{"A.mqh", kFirstWinsA}, {"B.mqh", kFirstWinsB}, {"Shared.mqh", kShared}},
     "#include <B.mqh>\n#include <A.mqh>\n",
     {},
     {},
     {}},
    {"SharedWrapperWithoutItsGuard",
     {{"A.mqh", kFirstWinsA},
      {"B.mqh", kFirstWinsB},
      {"Shared.mqh", "int Wrap(string path) { uchar bytes[]; return(LIB::Get(bytes)); }\n"}},
     "#include <A.mqh>\n#include <B.mqh>\n",
     {},
     {"Wrap(string) is defined twice"},
     {}},
    {"TerminalBranchesDefineOnce",
     {},
     "#ifdef __MQL5__\nint Edition() { return(5); }\n#else\nint Edition() { return(4); }\n#endif\n",
     {},
     {},
     {}},
    {"TwoUnguardedBranches",
     {},
     "#ifdef __MQL5__\nint Edition() { return(5); }\n#endif\nint Edition() { return(0); }\n",
     {},
     {"Edition() is defined twice"},
     {}},
    {"GuardLeftOpen",
     {{"A.mqh", "#ifndef A_MQH\n#define A_MQH\nint F() { return(1); }\n"}},
     "#include <A.mqh>\n",
     {"A.mqh: an #ifdef or #ifndef is not closed in the file that opens it"},
     {},
     {}},
    {"MissingInclude",
     {},
     "#include <Kelpa\\Nowhere.mqh>\n",
     {"the program: no include file Kelpa\\Nowhere.mqh"},
     {},
     {}},
    {"IncludeCycle",
     {{"A.mqh", "#include <A.mqh>\n"}},
     "#include <A.mqh>\n",
     {"A.mqh: includes nest deeper than 32 at A.mqh"},
     {},
     {}},
    {"ExpressionConditionsAreRefused",
     {},
     "#if 1\n#endif\n",
     {"the program: directive beyond this check: #if 1", "the program: #endif without its #ifdef"},
     {},
     {}},
    {"CommentedDirectiveAndMacroInAString",
     {},
     "#define LIB A\n/*\n#include <Nowhere.mqh>\n*/\nstring Name() { return(\"LIB::Get\"); }\n",
     {},
     {},
     {}},
};

// Parameterized over kProgramCases; one test instance per row.
class ProgramCheck : public ::testing::TestWithParam<ProgramCase> {};

// Preprocesses the row's main file, and then reads and checks the result only when the row expects
// the preprocessor to succeed.
TEST_P(ProgramCheck, SaysWhatACompilerWouldMeet) {
    const ProgramCase& row = GetParam();
    // Serves only the row's own files. Any other name returns nullopt, which the preprocessor
    // reports as "no include file" (see MissingInclude).
    const auto loader = [&row](const std::string& name) -> std::optional<std::string> {
        const auto found = row.files.find(name);
        if (found == row.files.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    // Predefining __MQL5__ is what makes the #ifdef __MQL5__ branches in the Edition rows active.
    const auto preprocessed = Preprocess(row.main, loader, {"__MQL5__"});
    EXPECT_EQ(preprocessed.problems, row.preprocess_problems);
    // Rows with expected preprocessor problems end here, so the reader never sees text left by an
    // open guard, a refused directive or a cycle.
    if (!row.preprocess_problems.empty()) {
        return;  // a cycle's text is not a program
    }
    const auto program = Read(preprocessed.text);
    // Every row that gets this far must read without problems, so its conflicts come from the
    // program and not from a misread.
    EXPECT_EQ(program.problems, std::vector<std::string>{});
    EXPECT_EQ(Conflicts(program), row.conflicts);
    EXPECT_EQ(UnscopedImportCalls(program), row.unscoped);
}

// Each row's name becomes its test name, so row names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramCheck, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shared wrapper takes the library of the header included first, whichever order the program
// chooses.
TEST(ProgramCheck, MacroScopeIsTheFirstHeadersLibrary) {
    const std::map<std::string, std::string> files = {
        {"A.mqh", kFirstWinsA}, {"B.mqh", kFirstWinsB}, {"Shared.mqh", kShared}};
    // files.at throws std::out_of_range for an unknown name. Every include in these two programs
    // names one of the three files.
    const auto loader = [&files](const std::string& name) -> std::optional<std::string> {
        return files.at(name);
    };
    // Each pair is an include order and the scope expected for Wrap's call: the module of the
    // header included first.
    for (const auto& [main, scope] : std::vector<std::pair<std::string, std::string>>{
             {"#include <A.mqh>\n#include <B.mqh>\n", "A"}, {"#include <B.mqh>\n#include <A.mqh>\n", "B"}}) {
        // No macros are predefined here, because none of these headers tests one.
        const auto program = Read(Preprocess(main, loader, {}).text);
        // Exactly one call means Shared's guard kept Wrap to a single copy, and that the #import
        // declarations of Get were not read as calls.
        ASSERT_EQ(program.calls.size(), 1u) << main;
        EXPECT_EQ(program.calls[0].scope, scope) << main;
        EXPECT_EQ(program.calls[0].name, "Get");
        EXPECT_EQ(program.calls[0].function, "Wrap");
    }
}

// What a call looks like to the static checks: its arguments, and the tokens on either side.
TEST(ProgramCheck, ReadsCallArgumentsAndNeighbours) {
    // Read directly, with no preprocessing. The line comment after the imported declaration must
    // not end up in its signature.
    const auto program = Read(
        "#import \"A.dll\"\nint Get(uchar &path[], int size); // comment\n#import\n"
        "bool Make(uchar &bytes[], const int size)\n  {\n"
        "   if(size < 1 || ArrayResize(bytes, size) != size)\n      return(false);\n"
        "   ArrayResize(bytes, f(1, 2));\n   return(!A::Get(bytes, size));\n  }\n");
    EXPECT_EQ(program.problems, std::vector<std::string>{});
    ASSERT_EQ(program.imports.size(), 1u);
    EXPECT_EQ(program.imports[0].module, "A");
    // A signature is its tokens joined by single blanks with the parameter names removed: uchar
    // &path[] becomes "uchar & [ ]".
    EXPECT_EQ(program.imports[0].signature, "uchar & [ ], int");
    ASSERT_EQ(program.definitions.size(), 1u);
    EXPECT_EQ(program.definitions[0].signature, "uchar & [ ], const int");
    // Four calls in text order: the ArrayResize in the condition, the outer ArrayResize, the f
    // nested in its arguments, then A::Get. A count of four also shows that if( and return( are
    // not counted as calls.
    ASSERT_EQ(program.calls.size(), 4u);
    EXPECT_EQ(program.calls[0].name, "ArrayResize");
    EXPECT_EQ(program.calls[0].arguments, (std::vector<std::string>{"bytes", "size"}));
    EXPECT_EQ(program.calls[0].followed_by, "!=");
    EXPECT_EQ(program.calls[0].preceded_by, "||");
    // The nested call's commas do not split the outer call's arguments; its tokens stay together,
    // joined by blanks.
    EXPECT_EQ(program.calls[1].arguments, (std::vector<std::string>{"bytes", "f ( 1 , 2 )"}));
    EXPECT_EQ(program.calls[1].followed_by, ";");
    EXPECT_EQ(program.calls[2].name, "f");
    EXPECT_EQ(program.calls[3].scope, "A");
    // The neighbour before a scoped call is the token before its scope (A), not "::".
    EXPECT_EQ(program.calls[3].preceded_by, "!");
}

}  // namespace
