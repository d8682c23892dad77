// The variable exports against the registry calls that each cannot avoid, made by the benchmark
// itself on the same key: create, set, close for a set; open, query, close for a get. Natively
// both reach the stand-in's registry, under Wine the real one.
#include <cstring>
#include <string>

#include "loaded_library.h"
#include "store_exports.h"
#include "suites.h"
#include "exports.h"
#include "number_text.h"
#include "variable_path.h"
#include "win32_api.h"

namespace kelpa::bench {
namespace {

// The benchmark's variables, in a key of their own below the store's root key, and where the
// baselines reach them: the key and value the store's own reader of paths gives.
constexpr char kVariablesKey[] = "kelpa_bench";
constexpr char kNumberPath[] = "kelpa_bench\\level";
constexpr char kTextPath[] = "kelpa_bench\\label";
const store::VariableLocation kNumberAt = *store::LocateVariable(kNumberPath);
const store::VariableLocation kTextAt = *store::LocateVariable(kTextPath);

constexpr double kNumber = 1.5;
constexpr char kNumberText[] = "1.500000";  // 1.5 as the store writes it
constexpr char kText[] = "a text of the benchmark";

// The store's own read areas: one for a number's text, and for a string the most PeltoGetString
// writes.
constexpr DWORD kNumberReadBytes = store::kNumberAreaSize;
constexpr int kTextReadBytes = static_cast<int>(contract::kStoredTextBytes);

constexpr double kVariableGoal = 1.10;

// Every export call cuts its path at the separator: each call gets a fresh copy, and so does each
// baseline call, so that both loops do the same work besides their calls.
template <std::size_t N>
struct PathCopy {
    explicit PathCopy(const char (&path)[N]) { std::memcpy(text, path, N); }
    char text[N];
};

bool SetNumberBareCalls() {
    PathCopy path(kNumberPath);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kNumberAt.key_path.data(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool set =
        RegSetValueExA(key, kNumberAt.value_name.data(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(kNumberText), sizeof kNumberText - 1) == ERROR_SUCCESS;
    return RegCloseKey(key) == ERROR_SUCCESS && set && path.text[0] != '\0';
}

// The registry may hand a text back with or without a terminating NUL, whichever way it was set.
template <std::size_t N>
bool IsText(const char* data, DWORD size, const char (&expected)[N]) {
    constexpr DWORD kLength = N - 1;
    return (size == kLength || (size == kLength + 1 && data[kLength] == '\0')) &&
           std::memcmp(data, expected, kLength) == 0;
}

template <std::size_t N, std::size_t P>
bool QueryBareCalls(const char (&variable_path)[P], const store::VariableLocation& at,
                    const char (&expected)[N], DWORD read_bytes) {
    PathCopy path(variable_path);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, at.key_path.data(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    char text[kTextReadBytes];
    DWORD size = read_bytes;
    const bool read = RegQueryValueExA(key, at.value_name.data(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS;
    return RegCloseKey(key) == ERROR_SUCCESS && read && IsText(text, size, expected) && path.text[0] != '\0';
}

}  // namespace

void MeasureVariableCalls(const Pace& pace, Table& table) {
    constexpr char kSetBaseline[] = "RegCreateKeyExA + RegSetValueExA + RegCloseKey";
    constexpr char kGetBaseline[] = "RegOpenKeyExA + RegQueryValueExA + RegCloseKey";
    const test::LoadedLibrary base("KELPA_BASE");
    // The exports themselves, called directly: the store's helpers would add a copy of each path.
    const test::StoreExports store(base);
    const auto set_double = store.set_double;
    const auto get_double = store.get_double;
    const auto get_string = store.get_string;
    if (!store.AllResolved()) {
        const char* why = "KELPA_BASE or one of its variable exports did not load";
        table.Fail("PeltoSetDouble", kSetBaseline, why);
        table.Fail("PeltoGetDouble", kGetBaseline, why);
        table.Fail("PeltoGetString", kGetBaseline, why);
        return;
    }
    // The variables the gets read, written once through the store itself.
    PathCopy number_path(kNumberPath);
    PathCopy text_path(kTextPath);
    if (set_double(number_path.text, kNumber) != 0 || store.set_string(text_path.text, kText) != 0) {
        const char* why = "the benchmark's variables could not be written";
        table.Fail("PeltoSetDouble", kSetBaseline, why);
        table.Fail("PeltoGetDouble", kGetBaseline, why);
        table.Fail("PeltoGetString", kGetBaseline, why);
        return;
    }

    table.Add("PeltoSetDouble (1.5)", kSetBaseline,
              TimeSideBySide(pace, BatchOf([set_double] {
                                 PathCopy path(kNumberPath);
                                 return set_double(path.text, kNumber) == 0;
                             }),
                             BatchOf([] { return SetNumberBareCalls(); })),
              kVariableGoal);
    table.Add("PeltoGetDouble", kGetBaseline,
              TimeSideBySide(pace, BatchOf([get_double] {
                                 PathCopy path(kNumberPath);
                                 return get_double(path.text) == kNumber;
                             }),
                             BatchOf([] {
                                 return QueryBareCalls(kNumberPath, kNumberAt, kNumberText, kNumberReadBytes);
                             })),
              kVariableGoal);
    table.Add("PeltoGetString (" + std::to_string(kTextReadBytes) + "-byte buffer)", kGetBaseline,
              TimeSideBySide(
                  pace, BatchOf([get_string] {
                      PathCopy path(kTextPath);
                      char text[kTextReadBytes];
                      return get_string(path.text, text, sizeof text) == static_cast<int>(sizeof kText - 1);
                  }),
                  BatchOf([] { return QueryBareCalls(kTextPath, kTextAt, kText, kTextReadBytes); })),
              kVariableGoal);

    store.delete_key(kVariablesKey);
}

}  // namespace kelpa::bench
