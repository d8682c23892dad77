// The six Kelpa headers and their sample scripts, as both terminals' compilers would read them: any
// one, two or three headers in any order make a program with every function defined once and every
// import called with its library's scope; the shared wrappers call the library of the first header;
// the wrappers never hand a library an array whose sizing was not checked, and name the code page of
// every conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export_table.h"
#include "mql_program.h"

namespace {

using kelpa::mql::Call;
using kelpa::mql::Conflicts;
using kelpa::mql::Preprocess;
using kelpa::mql::Program;
using kelpa::mql::Read;
using kelpa::mql::UnscopedImportCalls;
using kelpa::test::kDeliverables;
using kelpa::test::kExpectedExports;

// The wrappers of the variable store: a sample must keep to its own key with each.
const std::set<std::string> kStoreWrappers = {"KelpaSetInteger", "KelpaGetInteger", "KelpaSetDouble",
                                              "KelpaGetDouble", "KelpaSetString", "KelpaGetString",
                                              "KelpaDeleteVar", "KelpaDeleteKey",
                                              // The store's queries and atomic updates.
                                              "KelpaVariableExists", "KelpaStoreKeyExists", "KelpaListNames",
                                              "KelpaAddTo", "KelpaSetIntegerOnCondition"};

// What the wrappers call themselves: converting, sizing, the tester's key and the indicator guard.
const std::set<std::string> kWrapperHelpers = {"KelpaTextToBytes", "KelpaMakeBuffer", "KelpaTesterKey",
                                               "KelpaStorePath", "KelpaWebMayBlockHere"};

// Whether the export takes text in any form (read, cut in place or written): the wrappers take and
// give MQL strings for these; an import that takes no text (an entry rule) is called directly.
bool TakesText(const kelpa::test::ExpectedExport& row) {
    using kelpa::contract::Role;
    for (const char role : row.roles) {
        switch (static_cast<Role>(role)) {
            case Role::kText:
            case Role::kPathRead:
            case Role::kMethodName:
            case Role::kBytes:
            case Role::kPathCutInPlace:
            case Role::kCallerBuffer:
            case Role::kBufferOfGivenLength:
                return true;
            default:
                break;
        }
    }
    return false;
}

// The row of the import `name` as the contract has it (one parameter list in every deliverable).
const kelpa::test::ExpectedExport* ContractRowOf(const std::string& name) {
    for (const auto& row : kExpectedExports) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// The build information header tools/package.py writes beside the others, in its two forms.
const char kPlaceholderBuild[] =
    "#define KELPA_BUILD_VERSION \"1.0.0\"\n"
    "#define KELPA_BUILD_VERSION_NUMBER 1000000\n"
    "#define KELPA_BUILD_GRID_SETTINGS_HOST \"grid.kelpa.example\"\n"
    "#define KELPA_BUILD_MEMBER_AREA_HOST \"members.kelpa.example\"\n"
    "#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER\n"
    "#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER\n";
const char kNamedHostsBuild[] =
    "#define KELPA_BUILD_VERSION \"1.0.0\"\n"
    "#define KELPA_BUILD_VERSION_NUMBER 1000000\n"
    "#define KELPA_BUILD_GRID_SETTINGS_HOST \"grid.example.net\"\n"
    "#define KELPA_BUILD_MEMBER_AREA_HOST \"members.example.net\"\n";

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

kelpa::mql::IncludeLoader Loader(const std::string& build_header) {
    return [build_header](const std::string& name) -> std::optional<std::string> {
        const std::string prefix = "Kelpa\\";
        if (name.rfind(prefix, 0) != 0) {
            return std::nullopt;
        }
        const std::string file = name.substr(prefix.size());
        if (file == "KelpaBuild.mqh") {
            return build_header;
        }
        const std::string text = ReadFile(std::string(KELPA_MQL_INCLUDE_DIR) + "/" + file);
        if (text.empty()) {
            return std::nullopt;
        }
        return text;
    };
}

struct Built {
    std::vector<std::string> problems;  // of the preprocessor and the reader
    Program program;
};

Built Build(const std::string& main, const std::string& terminal, const std::string& build_header = "") {
    const auto preprocessed = Preprocess(main, Loader(build_header), {terminal});
    Built built{preprocessed.problems, Read(preprocessed.text)};
    built.problems.insert(built.problems.end(), built.program.problems.begin(), built.program.problems.end());
    return built;
}

std::string Includes(const std::vector<std::string>& libraries) {
    std::string main;
    for (const auto& library : libraries) {
        main += "#include <Kelpa\\" + library + ".mqh>\n";
    }
    return main;
}

std::vector<const Call*> CallsTo(const Program& program, const std::string& name) {
    std::vector<const Call*> calls;
    for (const auto& call : program.calls) {
        if (call.name == name) {
            calls.push_back(&call);
        }
    }
    return calls;
}

int Definitions(const Program& program, const std::string& name) {
    return static_cast<int>(
        std::count_if(program.definitions.begin(), program.definitions.end(),
                      [&name](const auto& definition) { return definition.name == name; }));
}

// Every ordered choice of one, two and three different libraries.
std::vector<std::vector<std::string>> Selections() {
    std::vector<std::vector<std::string>> selections;
    const std::vector<std::string> all(std::begin(kDeliverables), std::end(kDeliverables));
    for (const auto& first : all) {
        selections.push_back({first});
        for (const auto& second : all) {
            if (second == first) {
                continue;
            }
            selections.push_back({first, second});
            for (const auto& third : all) {
                if (third != first && third != second) {
                    selections.push_back({first, second, third});
                }
            }
        }
    }
    return selections;
}

class Headers : public ::testing::TestWithParam<const char*> {};

TEST_P(Headers, AnyOneTwoOrThreeInAnyOrderMakeOneProgram) {
    const auto selections = Selections();
    ASSERT_EQ(selections.size(), 6u + 6u * 5u + 6u * 5u * 4u);
    for (const auto& selection : selections) {
        const std::string main = Includes(selection);
        SCOPED_TRACE(main);
        const Built built = Build(main, GetParam());
        EXPECT_EQ(built.problems, std::vector<std::string>{});
        EXPECT_EQ(Conflicts(built.program), std::vector<std::string>{});
        EXPECT_EQ(UnscopedImportCalls(built.program), std::vector<std::string>{});

        // The shared wrappers exist once, and call the first header's library (for the web, the
        // first header that has the web client).
        EXPECT_EQ(Definitions(built.program, "KelpaSetInteger"), 1);
        const auto store_calls = CallsTo(built.program, "PeltoSetInteger");
        ASSERT_EQ(store_calls.size(), 1u);
        EXPECT_EQ(store_calls[0]->scope, selection.front());
        const auto web_library = std::find_if(selection.begin(), selection.end(), [](const auto& library) {
            return kelpa::test::CarriesWebClient(library);
        });
        const auto web_calls = CallsTo(built.program, "PeltoWebRequest");
        // KelpaWebRequest in its four forms: the request, and the general call with uchar bytes, with
        // the char bytes of the terminal's own WebRequest, and with text.
        EXPECT_EQ(Definitions(built.program, "KelpaWebRequest"), web_library == selection.end() ? 0 : 4);
        ASSERT_EQ(web_calls.size(), web_library == selection.end() ? 0u : 1u);
        if (!web_calls.empty()) {
            EXPECT_EQ(web_calls[0]->scope, *web_library);
        }
    }
}

// All six at once: what every wrapper hands a library. An array is handed over only after its
// sizing was tested; every conversion names its code page, and each the page it must.
TEST_P(Headers, WrappersCheckEverySizingAndNameEveryCodePage) {
    const std::vector<std::string> all(std::begin(kDeliverables), std::end(kDeliverables));
    const Built built = Build(Includes(all), GetParam());
    ASSERT_EQ(built.problems, std::vector<std::string>{});
    const Program& program = built.program;

    const auto resizes = CallsTo(program, "ArrayResize");
    EXPECT_FALSE(resizes.empty());
    for (const Call* call : resizes) {
        EXPECT_TRUE(call->followed_by == "!=" || call->followed_by == "==")
            << call->function << " does not test the result of ArrayResize";
    }
    for (const Call* call : CallsTo(program, "KelpaMakeBuffer")) {
        EXPECT_EQ(call->preceded_by, "!") << call->function << " does not test the result of KelpaMakeBuffer";
    }
    // Each import that writes into an array it is handed (the export's buffer, from the contract) is
    // handed, at the buffer's position, the array sized and tested before the call in the same
    // function: as large as the contract's room for it, or, when the export is told its length,
    // as large as the length passed.
    std::set<std::string> writing_imports;
    for (const auto& call : program.calls) {
        const kelpa::test::ExpectedExport* row = ContractRowOf(call.name);
        if (row == nullptr || row->buffer_index < 0) {
            continue;
        }
        writing_imports.insert(call.name);
        const auto buffer_at = static_cast<std::size_t>(row->buffer_index);
        ASSERT_EQ(call.arguments.size(), row->roles.size()) << call.function << " calls " << call.name;
        const std::size_t length_at =
            row->roles.find(static_cast<char>(kelpa::contract::Role::kBufferLength));
        const std::string expected_size = length_at == std::string_view::npos
                                              ? std::to_string(row->buffer_bytes)
                                              : call.arguments[length_at];
        bool sized = false;
        for (const Call* make : CallsTo(program, "KelpaMakeBuffer")) {
            sized =
                sized || (make->function == call.function && make->position < call.position &&
                          make->arguments.size() == 2 && make->arguments[0] == call.arguments[buffer_at] &&
                          make->arguments[1] == expected_size);
        }
        EXPECT_TRUE(sized) << call.function << " hands " << call.name << " an array it did not size to "
                           << expected_size << " bytes";
    }
    // Every export with a buffer is called by a wrapper, so none escaped the check above.
    std::set<std::string> with_buffer;
    for (const auto& row : kExpectedExports) {
        if (row.buffer_index >= 0) {
            with_buffer.insert(std::string(row.name));
        }
    }
    EXPECT_EQ(writing_imports, with_buffer);

    std::map<std::string, std::set<std::string>> pages_by_function;
    for (const Call* call : CallsTo(program, "StringToCharArray")) {
        ASSERT_EQ(call->arguments.size(), 5u) << call->function << ": StringToCharArray without a code page";
        pages_by_function[call->function].insert(call->arguments[4]);
    }
    for (const Call* call : CallsTo(program, "CharArrayToString")) {
        ASSERT_EQ(call->arguments.size(), 4u) << call->function << ": CharArrayToString without a code page";
        pages_by_function[call->function].insert(call->arguments[3]);
    }
    for (const Call* call : CallsTo(program, "KelpaTextToBytes")) {
        ASSERT_EQ(call->arguments.size(), 3u);
        pages_by_function[call->function].insert(call->arguments[2]);
    }
    const std::map<std::string, std::set<std::string>> expected = {
        {"KelpaTextToBytes", {"code_page"}},
        {"KelpaSetInteger", {"CP_ACP"}},
        {"KelpaGetInteger", {"CP_ACP"}},
        {"KelpaSetDouble", {"CP_ACP"}},
        {"KelpaGetDouble", {"CP_ACP"}},
        {"KelpaSetString", {"CP_ACP"}},
        {"KelpaGetString", {"CP_ACP"}},
        {"KelpaDeleteVar", {"CP_ACP"}},
        {"KelpaDeleteKey", {"CP_ACP"}},
        {"KelpaVariableExists", {"CP_ACP"}},
        {"KelpaStoreKeyExists", {"CP_ACP"}},
        {"KelpaListNames", {"CP_ACP"}},
        {"KelpaAddTo", {"CP_ACP"}},
        {"KelpaSetIntegerOnCondition", {"CP_ACP"}},
        // The request in the caller's pages; the general call's method, address, headers, JSON text
        // and answer in UTF-8, as HTTP/1.1 services take and give them (one name, three forms).
        {"KelpaWebRequest", {"request_code_page", "body_code_page", "CP_UTF8"}},
        {"KelpaGrabWeb", {"request_code_page", "body_code_page"}},
        {"KelpaCourierDocument", {"request_code_page", "body_code_page"}},
        // Escapes the UTF-8 bytes of a value, whatever page the request goes out in.
        {"KelpaUrlEncode", {"CP_UTF8"}},
        // The code is plain letters; the signs come back as Windows-1252 bytes.
        {"KelpaCurrencyDisplay", {"CP_ACP", "1252"}},
        // The library's reasons are plain English.
        {"KelpaWebErrorText", {"CP_ACP"}},
        // So is the library's version text.
        {"KelpaCheckVersion", {"CP_ACP"}},
    };
    EXPECT_EQ(pages_by_function, expected);

    // The web wrappers default to UTF-8 for what they send and what they read.
    const auto web = ReadFile(std::string(KELPA_MQL_INCLUDE_DIR) + "/KelpaCommon.mqh");
    EXPECT_NE(web.find("#define KELPA_WEB_CODE_PAGE      CP_UTF8\n"), std::string::npos);

    // KelpaGetString gives PeltoGetString, by default, room for the most it writes.
    std::smatch text_buffer;
    ASSERT_TRUE(std::regex_search(web, text_buffer, std::regex(R"(#define\s+KELPA_TEXT_BUFFER\s+(\d+))")));
    EXPECT_EQ(text_buffer[1].str(), std::to_string(kelpa::contract::BufferBytesOf("PeltoGetString")));
    const auto store = ReadFile(std::string(KELPA_MQL_INCLUDE_DIR) + "/KelpaStore.mqh");
    EXPECT_NE(store.find("KelpaGetString(string var_path, int buffer_len = KELPA_TEXT_BUFFER)"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, Headers, ::testing::Values("__MQL4__", "__MQL5__"),
                         [](const auto& info) { return std::string(info.param).substr(2, 4); });

struct SampleCase {
    std::string library;
    std::string terminal;
    bool placeholder_hosts;
};

std::vector<SampleCase> SampleCases() {
    std::vector<SampleCase> cases;
    for (const auto library : kDeliverables) {
        for (const char* terminal : {"__MQL4__", "__MQL5__"}) {
            for (bool placeholder : {true, false}) {
                cases.push_back({std::string(library), terminal, placeholder});
            }
        }
    }
    return cases;
}

class Samples : public ::testing::TestWithParam<SampleCase> {};

// A sample is a script that calls each wrapper of its header once, every import its wrappers leave
// to the caller once with the library's scope, keeps to a key of its own, and downloads only from
// hosts that exist.
TEST_P(Samples, CallEveryWrapperOnceInTheirOwnKey) {
    const SampleCase& row = GetParam();
    const std::string source =
        ReadFile(std::string(KELPA_MQL_SCRIPTS_DIR) + "/" + row.library + "_Sample.mq4");
    ASSERT_FALSE(source.empty());
    const Built built =
        Build(source, row.terminal, row.placeholder_hosts ? kPlaceholderBuild : kNamedHostsBuild);
    ASSERT_EQ(built.problems, std::vector<std::string>{});
    EXPECT_EQ(Conflicts(built.program), std::vector<std::string>{});
    EXPECT_EQ(UnscopedImportCalls(built.program), std::vector<std::string>{});
    EXPECT_EQ(Definitions(built.program, "OnStart"), 1);
    EXPECT_EQ(Definitions(built.program, "OnInit"), 0);

    // The header's own wrappers, from the header alone.
    const Built header = Build(Includes({row.library}), row.terminal);
    std::set<std::string> wrappers;
    for (const auto& definition : header.program.definitions) {
        // The helpers the wrappers call, not the program.
        if (kWrapperHelpers.count(definition.name) == 0) {
            wrappers.insert(definition.name);
        }
    }
    std::set<std::string> downloads;
    if (row.placeholder_hosts) {
        downloads = {"KelpaGrabWeb", "KelpaCourierDocument"};
    }
    std::map<std::string, int> called;
    for (const auto& call : built.program.calls) {
        if (call.function != "OnStart") {
            continue;
        }
        ++called[call.scope.empty() ? call.name : call.scope + "::" + call.name];
        if (kStoreWrappers.count(call.name) != 0) {
            ASSERT_FALSE(call.arguments.empty());
            EXPECT_EQ(call.arguments[0].rfind("\"Kelpa_Sample", 0), 0u)
                << call.name << " works outside the key Kelpa_Sample: " << call.arguments[0];
        }
    }
    for (const auto& wrapper : wrappers) {
        EXPECT_EQ(called[wrapper], downloads.count(wrapper) != 0 ? 0 : 1) << wrapper;
    }
    for (const auto& row_export : kExpectedExports) {
        const std::string name(row_export.name);
        if (row_export.deliverable != row.library || TakesText(row_export)) {
            continue;  // behind a wrapper
        }
        EXPECT_EQ(called[row.library + "::" + name], 1) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLibrary, Samples, ::testing::ValuesIn(SampleCases()), [](const auto& info) {
    return info.param.library + "_" + info.param.terminal.substr(2, 4) +
           (info.param.placeholder_hosts ? "_PlaceholderHosts" : "_NamedHosts");
});

}  // namespace
