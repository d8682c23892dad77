// The store's queries and atomic add against the plain registry calls doing the same work, made by
// the benchmark itself in the same process: whether a variable exists, the list of a key of 100
// names, and an add (read, sum, write) without any lock. The add's price over its baseline is the
// session mutex it takes and releases.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exports.h"
#include "loaded_library.h"
#include "managed_store.h"
#include "number_text.h"
#include "store_exports.h"
#include "suites.h"
#include "unique_handle.h"
#include "variable_path.h"
#include "win32_api.h"

namespace kelpa::bench {
namespace {

// The benchmark's variables, in a key of their own below the store's root key, and where the
// baselines reach them: the keys and value the store's own readers of paths and key names give.
constexpr char kManagedKey[] = "kelpa_bench_managed";
constexpr char kCountPath[] = "kelpa_bench_managed\\count";
const store::VariableLocation kCountAt = *store::LocateVariable(kCountPath);
// The listed key: 100 variables of names as long as ordinary ones.
constexpr char kListedKey[] = "kelpa_bench_managed\\listed";
const auto kListedKeyPath = *store::LocateKey(kListedKey);
constexpr int kListedNames = 100;
// Room for the list of 100 names of "name_NNN\n", and for one name as the store names a value.
constexpr int kListRoom = 4096;
constexpr DWORD kNameRoom = store::kNameAreaSize;

constexpr double kQueryGoal = 1.2;

#ifdef _WIN32
// The other edition's benchmark, which tools/bench.sh names when it has built it: started with
// kContendArgument, it adds to the same variable until told to stop.
constexpr char kOtherEditionVariable[] = "KELPA_BENCH_OTHER_EDITION_BENCH";
// The other process stops at this event, or at the latest after its bound (a run that lost it).
constexpr char kContentionStopEvent[] = "kelpa-bench-contention-stop";
constexpr DWORD kContentionMostMs = 600000;
constexpr DWORD kContentionStartWaitMs = 60000;
#endif

bool ExistsBareCalls() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kCountAt.key_path.data(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    const bool found = RegQueryValueExA(key, kCountAt.value_name.data(), nullptr, nullptr, nullptr,
                                        nullptr) == ERROR_SUCCESS;
    return RegCloseKey(key) == ERROR_SUCCESS && found;
}

// The names of the listed key, each followed by a line end, as the export gives them.
int ListBareCalls(char* list) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kListedKeyPath.data(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return -1;
    }
    int at = 0;
    for (DWORD index = 0;; ++index) {
        DWORD size = kNameRoom;
        if (RegEnumValueA(key, index, list + at, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        at += static_cast<int>(size);
        list[at++] = '\n';
    }
    list[at] = '\0';
    return RegCloseKey(key) == ERROR_SUCCESS ? at : -1;
}

// Read, add one, write: the add with no lock at all.
bool AddBareCalls() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kCountAt.key_path.data(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS) {
        return false;
    }
    char text[store::kNumberAreaSize];  // the store's read area for a number's text
    DWORD size = sizeof text - 1;
    bool done = RegQueryValueExA(key, kCountAt.value_name.data(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS;
    text[size] = '\0';
    const std::string next = std::to_string(std::atoi(text) + 1);
    done = done && RegSetValueExA(key, kCountAt.value_name.data(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(next.data()),
                                  static_cast<DWORD>(next.size())) == ERROR_SUCCESS;
    return RegCloseKey(key) == ERROR_SUCCESS && done;
}

}  // namespace

void MeasureStoreQueryCalls(const Pace& pace, Table& table) {
    constexpr char kExistsBaseline[] = "RegOpenKeyExA + RegQueryValueExA (no data) + RegCloseKey";
    constexpr char kListBaseline[] = "RegOpenKeyExA + 100 RegEnumValueA + RegCloseKey";
    constexpr char kAddBaseline[] =
        "RegOpenKeyExA + RegQueryValueExA + RegSetValueExA + RegCloseKey, no lock";
    const test::LoadedLibrary base("KELPA_BASE");
    const test::StoreExports store(base);
    const test::ManagedStore managed(base);
    const auto fail_all = [&](const char* why) {
        table.Fail("KelpaVarExists", kExistsBaseline, why);
        table.Fail("KelpaListKey (100 names)", kListBaseline, why);
        table.Fail("KelpaAddInteger", kAddBaseline, why);
    };
    if (!store.AllResolved() || !managed.AllResolved()) {
        fail_all("KELPA_BASE or one of its store exports did not load");
        return;
    }
    bool written = store.SetInteger(kCountPath, 0) == 0;
    for (int name = 0; name < kListedNames; ++name) {
        char path[64];
        std::snprintf(path, sizeof path, "%s\\name_%03d", kListedKey, name);
        written = written && store.SetInteger(path, name) == 0;
    }
    if (!written) {
        fail_all("the benchmark's variables could not be written");
        return;
    }
    const auto var_exists = managed.var_exists;
    const auto list_key = managed.list_key;
    const auto add_integer = managed.add_integer;

    table.Add("KelpaVarExists", kExistsBaseline,
              TimeSideBySide(pace, BatchOf([var_exists] { return var_exists(kCountPath) == 1; }),
                             BatchOf([] { return ExistsBareCalls(); })),
              kQueryGoal);
    table.Add("KelpaListKey (100 names)", kListBaseline,
              TimeSideBySide(pace, BatchOf([list_key] {
                                 std::array<char, kListRoom> list;
                                 return list_key(kListedKey, list.data(), kListRoom) > 0;
                             }),
                             BatchOf([] {
                                 std::array<char, kListRoom> list;
                                 return ListBareCalls(list.data()) > 0;
                             })),
              kQueryGoal);
    table.Add("KelpaAddInteger (+1)", kAddBaseline,
              TimeSideBySide(pace, BatchOf([add_integer] {
                                 int value = 0;
                                 return add_integer(kCountPath, 1, &value) == 0;
                             }),
                             BatchOf([] { return AddBareCalls(); })),
              kQueryGoal);

#ifdef _WIN32
    MeasureAddAgainstTheOtherEdition(pace, table, add_integer);
#endif
    store.delete_key(kManagedKey);
}

#ifdef _WIN32
void MeasureAddAgainstTheOtherEdition(const Pace& pace, Table& table,
                                      decltype(&KelpaAddInteger) add_integer) {
    constexpr char kRow[] = "KelpaAddInteger (+1), the other edition adding at once";
    constexpr char kBaseline[] = "the same registry calls, no lock (the other edition adding at once)";
    const char* other = std::getenv(kOtherEditionVariable);
    if (other == nullptr || *other == '\0') {
        table.Skip(kRow, kBaseline, "run by tools/bench.sh wine or both, which builds the other edition");
        return;
    }
    platform::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, kContentionStopEvent));
    std::string command = std::string("\"") + other + "\" " + kContendArgument;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!stop || !CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &started)) {
        table.Fail(kRow, kBaseline, "the other edition's benchmark did not start");
        return;
    }
    const platform::UniqueHandle process(started.hProcess);
    const platform::UniqueHandle thread(started.hThread);
    // It has begun once the shared count moves.
    int first = 0;
    int now = 0;
    add_integer(kCountPath, 0, &first);
    for (DWORD waited = 0; waited < kContentionStartWaitMs && now == first; waited += 10) {
        Sleep(10);
        add_integer(kCountPath, 0, &now);
    }
    table.Add(kRow, kBaseline,
              TimeSideBySide(pace, BatchOf([add_integer] {
                                 int value = 0;
                                 return add_integer(kCountPath, 1, &value) == 0;
                             }),
                             BatchOf([] { return AddBareCalls(); })),
              kQueryGoal);
    SetEvent(stop.get());
    WaitForSingleObject(process.get(), kContentionMostMs);
}

int ContendWithAdds() {
    const test::LoadedLibrary base("KELPA_BASE");
    const test::ManagedStore managed(base);
    const platform::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, kContentionStopEvent));
    if (!managed.AllResolved() || !stop) {
        return 1;
    }
    const DWORD started = GetTickCount();
    while (WaitForSingleObject(stop.get(), 0) == WAIT_TIMEOUT &&
           GetTickCount() - started < kContentionMostMs) {
        int value = 0;
        managed.add_integer(kCountPath, 1, &value);
    }
    return 0;
}
#endif

}  // namespace kelpa::bench
