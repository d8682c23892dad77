// kelpa-call: loads one of the libraries, calls one export by name with the arguments given on the
// command line, and prints the result and any text the export wrote.
//
//   kelpa-call KELPA_BASE.dll PeltoSetInteger "prod\level" 42
//   kelpa-call KELPA_BASE.dll PeltoGetString "prod\level" [buffer length]
//   kelpa-call --version
//   kelpa-call store list|export|import|remove ...   (the store as a whole: store_command.h)
//   kelpa-call --connection-message off|on|default
//   kelpa-call KELPA_BASE.dll KelpaWebExchange POST https://example.com/api "Content-Type: application/json"
//   "{}" 0
//
// An exchange prints its result (the body's length, or -1), its status ("value: 200"), then the
// response's head lines and its body, as the library keeps them for the thread; after -1, why.
//
// A library given by bare name is taken from kelpa-call's own folder or, failing that, from its
// edition's library folder below it (its terminal's Libraries folder, as the package lays them
// out), so the examples work from the top of the package.
//
// Exit codes: 0 the export was called; 1 the library or the export could not be found; 2 the
// command line does not fit the export (nothing is loaded or called). --version exits with 1 when
// it finds a library without a version resource or none at all.
//
// After a web call that answered 0 (PeltoWebRequest, grabWeb, COURIER1: the exports that write a
// web body) it also prints why, as the library's KelpaLastWebError gives it for that thread.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "call_arguments.h"
#include "kelpa_call_build.h"
#include "store_command.h"
#include "unique_handle.h"
#include "web_outcome.h"

namespace {

using kelpa::call::CallArguments;
using kelpa::call::ExportShape;
// Frees the library on every path out of main.
using kelpa::platform::UniqueLibrary;

constexpr int kExitCalled = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;

// The next value of a parameter's kind, taken in call order. Strings are passed as the tool's
// own copies, so the export may write into them (the caller buffer among them).
struct ArgumentCursor {
    CallArguments& arguments;
    std::size_t strings = 0;
    std::size_t ints = 0;
    std::size_t doubles = 0;
    std::size_t outputs = 0;

    template <typename Parameter>
    Parameter Next() {
        if constexpr (std::is_same_v<Parameter, int*>) {
            return &arguments.outputs[outputs++];
        } else if constexpr (std::is_same_v<Parameter, int>) {
            return arguments.ints[ints++];
        } else if constexpr (std::is_same_v<Parameter, double>) {
            return arguments.doubles[doubles++];
        } else {
            return arguments.strings[strings++].data();
        }
    }
};

// Where the package keeps the DLLs of this program's edition, below the folder of kelpa-call: its
// terminal's library folder, from the build.
#ifndef KELPA_EDITION_LIBRARY_FOLDER
#error "the build names this edition's library folder in the package (KELPA_EDITION_LIBRARY_FOLDER)"
#endif
constexpr char kEditionLibraryFolder[] = KELPA_EDITION_LIBRARY_FOLDER;

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where `library` is taken from: a name with a folder as given; a bare name from beside this program,
// then from its edition's library folder. Empty when a bare name is in neither, and the system's own
// search is left to find it.
std::string DeliverablePath(const std::string& library) {
    if (library.find_first_of("\\/:") != std::string::npos) {
        return library;
    }
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        std::string folder(program, length);
        folder.erase(folder.find_last_of('\\') + 1);
        for (const std::string& candidate : {folder + library, folder + kEditionLibraryFolder + library}) {
            if (FileExists(candidate)) {
                return candidate;
            }
        }
    }
    return {};
}

HMODULE LoadDeliverable(const std::string& library) {
    const std::string path = DeliverablePath(library);
    return LoadLibraryA(path.empty() ? library.c_str() : path.c_str());
}

// Calls the export at `proc` through a pointer of its declared type (`typed` only names that
// type), so that the stdcall callee removes exactly what the caller pushed and the result is read
// from where the export leaves it. Through void(*)() so that the compiler accepts the cast between
// unrelated function types.
template <typename Result, typename... Parameters>
std::string CallAs(FARPROC proc, CallArguments& arguments, Result(WINAPI* typed)(Parameters...) noexcept) {
    const auto function = reinterpret_cast<decltype(typed)>(reinterpret_cast<void (*)()>(proc));
    [[maybe_unused]] ArgumentCursor cursor{arguments};  // unused by an export without parameters
    // The braces take the arguments left to right, in call order.
    const std::tuple<Parameters...> values{cursor.Next<Parameters>()...};
    const Result result = std::apply(function, values);
    if constexpr (std::is_same_v<Result, double>) {
        return kelpa::call::DoubleText(result);
    } else {
        return std::to_string(result);
    }
}

struct Outcome {
    bool known_shape = true;
    std::string result;
};

// Each export is called through its own declaration in the export contract.
Outcome Call(FARPROC proc, const ExportShape& shape, CallArguments& arguments) {
#define KELPA_CALL_EXPORT(export_name, ordinal, deliverables, roles)                            \
    if (shape.name == #export_name) {                                                           \
        return {true, CallAs(proc, arguments, static_cast<decltype(&::export_name)>(nullptr))}; \
    }
    KELPA_EXPORT_TABLE(KELPA_CALL_EXPORT)
#undef KELPA_CALL_EXPORT
    return {false, {}};
}

// The web exports: those that write a web body or document into the caller's buffer.
bool IsWebCall(const ExportShape& shape) {
    const kelpa::contract::Export* row = kelpa::contract::FindExport(shape.name);
    return row != nullptr && row->roles.BufferBytes() == kelpa::contract::kBodyBufferBytes;
}

// The general exchange: the export that takes a method's name.
bool IsExchange(const ExportShape& shape) {
    return shape.roles.find(static_cast<char>(kelpa::contract::Role::kMethodName)) != std::string_view::npos;
}

// After an exchange that answered the body's length `length`: the response's head, a line each
// ("head: HTTP/1.1 200 OK"), and its body, both read from the library as a program reads them, with
// KelpaWebExchangeResult into a body buffer of exactly that length.
void PrintExchange(HMODULE module, int length) {
    using ExchangeResult = decltype(&KelpaWebExchangeResult);
    const auto result = reinterpret_cast<ExchangeResult>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "KelpaWebExchangeResult")));
    if (result == nullptr) {
        return;
    }
    std::string body(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    std::string head(kelpa::contract::kExchangeHeadBytes, '\0');
    const int copied = result(body.data(), length, head.data(), static_cast<int>(head.size()));
    head.resize(std::string_view(head.c_str()).size());
    for (const std::string_view line : kelpa::call::SplitLines(head)) {
        std::printf("head: %s\n", kelpa::call::PrintableText(line).c_str());
    }
    body.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    std::printf("body: \"%s\"\n", kelpa::call::PrintableText(body).c_str());
}

// Why the last web call of this thread failed, from the library that made it: its code, the step
// that failed and the text; the response's status when one came.
void PrintWebError(HMODULE module) {
    using LastWebError = decltype(&KelpaLastWebError);
    using LastWebStatus = decltype(&KelpaLastWebStatus);
    const auto last_error = reinterpret_cast<LastWebError>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "KelpaLastWebError")));
    const auto last_status = reinterpret_cast<LastWebStatus>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "KelpaLastWebStatus")));
    if (last_error == nullptr) {
        return;  // a library of an older build
    }
    char text[kelpa::frame::kWebOutcomeTextBytes];
    const int code = last_error(text, sizeof text);
    std::string stage = "?";
    for (const kelpa::frame::WebReasonRow& row : kelpa::frame::kWebReasons) {
        stage = row.code == code ? std::string(row.stage) : stage;
    }
    std::printf("web error: %d (%s) %s\n", code, stage.c_str(), text);
    if (last_status != nullptr && last_status() != 0) {
        std::printf("http status: %d\n", last_status());
    }
}

// The per-user default of the connection message box: "off" (0), "on" (1), or "default" (the
// value removed: shown). Every library of the user reads it at each failed connection, unless its
// program called KelpaShowConnectionMessage.
int SetConnectionMessageDefault(std::string_view setting);

int Usage(const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "kelpa-call: %s\n"
                 "usage: kelpa-call <library.dll> <export> <arguments...>\n"
                 "       kelpa-call --batch <file>   (one call a line, its words separated by tabs)\n"
                 "       kelpa-call --version        (this build, and the version of each library)\n"
                 "       kelpa-call store list|export|import|remove ...  (the variable store as a whole)\n"
                 "       kelpa-call --connection-message off|on|default   (the message box after a\n"
                 "                                   failed connection, for every program of this user)\n"
                 "  for example: kelpa-call KELPA_BASE.dll PeltoGetString \"prod\\level\"\n",
                 message);
    return kExitUsage;
}

// One call: words[0] the library, words[1] the export, then its arguments.
int RunOne(const std::vector<std::string>& words) {
    if (words.size() < 2) {
        return Usage("a library and an export are needed");
    }
    const std::string& library = words[0];
    const std::string& name = words[1];
    const auto shape = kelpa::call::FindExport(name);
    if (!shape) {
        return Usage(("no library exports \"" + name + "\"").c_str());
    }
    std::vector<std::string_view> given(words.begin() + 2, words.end());
    auto parsed = kelpa::call::ParseArguments(*shape, given);
    if (!parsed.ok) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelpa-call: %s\nusage: kelpa-call <library.dll> %s%s\n", parsed.error.c_str(),
                     name.c_str(), kelpa::call::UsageOf(*shape).c_str());
        return kExitUsage;
    }

    UniqueLibrary module(LoadDeliverable(library));
    if (module.get() == nullptr) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelpa-call: cannot load %s (error %lu)\n", library.c_str(), GetLastError());
        return kExitNotFound;
    }
    FARPROC proc = GetProcAddress(module.get(), name.c_str());
    if (proc == nullptr) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelpa-call: %s does not export %s\n", library.c_str(), name.c_str());
        return kExitNotFound;
    }

    const Outcome outcome = Call(proc, *shape, parsed.arguments);
    if (!outcome.known_shape) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelpa-call: no call shape for %s\n", name.c_str());
        return kExitNotFound;
    }
    std::printf("result: %s\n", outcome.result.c_str());
    for (const int output : parsed.arguments.outputs) {
        std::printf("value: %d\n", output);
    }
    if (shape->buffer_index >= 0) {
        int string_index = 0;
        for (int index = 0; index < shape->buffer_index; ++index) {
            string_index += shape->parameters[index] == 's' ? 1 : 0;
        }
        const std::string& buffer = parsed.arguments.strings[string_index];
        std::printf("text: \"%s\"\n", kelpa::call::PrintableText(buffer.c_str()).c_str());
    }
    if (IsWebCall(*shape) && outcome.result == "0") {
        PrintWebError(module.get());
    }
    if (IsExchange(*shape)) {
        const int length = std::atoi(outcome.result.c_str());
        if (length >= 0) {
            PrintExchange(module.get(), length);
        } else {
            PrintWebError(module.get());
        }
    }
    std::fflush(stdout);
    return kExitCalled;
}

int SetConnectionMessageDefault(std::string_view setting) {
    if (setting != "off" && setting != "on" && setting != "default") {
        return Usage("--connection-message takes off, on or default");
    }
    if (setting == "default") {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kelpa::frame::kSettingsKeyName, 0, KEY_SET_VALUE, &key) ==
            ERROR_SUCCESS) {
            const kelpa::platform::UniqueKey owner(key);
            RegDeleteValueA(key, kelpa::frame::kShowConnectionMessageValue);
        }
        std::printf("connection message: shown (the default)\n");
        std::fflush(stdout);
        return kExitCalled;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kelpa::frame::kSettingsKeyName, 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelpa-call: cannot open HKEY_CURRENT_USER\\%s (error %lu)\n",
                     kelpa::frame::kSettingsKeyName, GetLastError());
        return kExitNotFound;
    }
    const kelpa::platform::UniqueKey owner(key);
    const DWORD value = setting == "on" ? 1 : 0;
    if (RegSetValueExA(key, kelpa::frame::kShowConnectionMessageValue, 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&value), sizeof value) != ERROR_SUCCESS) {
        std::fflush(stdout);
        std::fprintf(stderr, "kelpa-call: cannot write %s\n", kelpa::frame::kShowConnectionMessageValue);
        return kExitNotFound;
    }
    std::printf("connection message: %s\n", value != 0 ? "shown" : "not shown");
    std::fflush(stdout);
    return kExitCalled;
}

// Several calls from a file, one a line, the words of a line separated by tabs (so that a word
// may hold blanks). Before each call "--- call N" (N the line number), after it "--- exit C" (the
// exit code the call would have had on its own). The batch's own exit code is the highest of them.
int RunBatch(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return Usage((std::string("cannot read ") + path).c_str());
    }
    std::string text;
    char chunk[4096];
    for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, read);
    }
    std::fclose(file);

    int worst = kExitCalled;
    int number = 0;
    for (const auto line_text : kelpa::call::SplitLines(text)) {
        ++number;
        const auto words = kelpa::call::SplitWords(line_text);
        if (words.empty()) {
            continue;
        }
        std::printf("--- call %d\n", number);
        std::fflush(stdout);
        const int code = RunOne(std::vector<std::string>(words.begin(), words.end()));
        std::printf("--- exit %d\n", code);
        std::fflush(stdout);
        worst = code > worst ? code : worst;
    }
    return worst;
}

// The file version of a library's version resource, as Windows shows it ("1.2.3.0"), or why
// there is none.
std::string FileVersionOf(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        return "no version resource (error " + std::to_string(GetLastError()) + ")";
    }
    std::vector<char> resource(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, resource.data()) ||
        !VerQueryValueA(resource.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
        fixed_size < sizeof(VS_FIXEDFILEINFO)) {
        return "no version resource (error " + std::to_string(GetLastError()) + ")";
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

// The package's version, edition and commit this program was built from, then each library of its
// edition that it would load, with the file version that library carries: what support asks for.
int PrintVersion() {
    namespace build = kelpa::call::build;
    std::printf("kelpa-call %s, %s, commit %s\n", build::kVersion, build::kEdition, build::kCommit);
    int code = kExitCalled;
    for (const std::string_view deliverable : kelpa::contract::kDeliverables) {
        const std::string library = std::string(deliverable) + ".dll";
        const std::string path = DeliverablePath(library);
        if (path.empty()) {
            std::printf("%s: not found\n", library.c_str());
            code = kExitNotFound;
            continue;
        }
        const std::string version = FileVersionOf(path);
        std::printf("%s: %s\n", library.c_str(), version.c_str());
        code = version.starts_with("no ") ? kExitNotFound : code;
    }
    std::fflush(stdout);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        return PrintVersion();
    }
    if (argc >= 2 && std::string_view(argv[1]) == "store") {
        return kelpa::call::RunStoreCommand(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc == 3 && std::string_view(argv[1]) == "--connection-message") {
        return SetConnectionMessageDefault(argv[2]);
    }
    if (argc == 3 && std::string_view(argv[1]) == "--batch") {
        return RunBatch(argv[2]);
    }
    return RunOne(std::vector<std::string>(argv + 1, argv + argc));
}
