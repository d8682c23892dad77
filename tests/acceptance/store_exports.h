// The eight variable exports of a loaded deliverable, typed as the expert programs call them, with
// helpers that pass a path in a string of the test's own, since every call may cut it.
#pragma once

#include <string>
#include <string_view>

#include "exports.h"
#include "loaded_library.h"

namespace kelpa::test {

// The eight exports, each written once: the member that holds it, and its name in the contract,
// which gives its type too.
#define KELPA_STORE_EXPORTS(EXPORT)      \
    EXPORT(set_integer, PeltoSetInteger) \
    EXPORT(get_integer, PeltoGetInteger) \
    EXPORT(set_double, PeltoSetDouble)   \
    EXPORT(get_double, PeltoGetDouble)   \
    EXPORT(set_string, PeltoSetString)   \
    EXPORT(get_string, PeltoGetString)   \
    EXPORT(delete_var, PeltoDeleteVar)   \
    EXPORT(delete_key, PeltoDeleteKey)

class StoreExports {
public:
    explicit StoreExports(const LoadedLibrary& library) {
#define KELPA_RESOLVE_STORE_EXPORT(member, name) member = library.Export<decltype(&::name)>(#name);
        KELPA_STORE_EXPORTS(KELPA_RESOLVE_STORE_EXPORT)
#undef KELPA_RESOLVE_STORE_EXPORT
    }

    // Whether `name` is one of the eight exports it calls.
    static constexpr bool Calls(std::string_view name) {
        bool called = false;
#define KELPA_CALLS_STORE_EXPORT(member, export_name) called = called || name == #export_name;
        KELPA_STORE_EXPORTS(KELPA_CALLS_STORE_EXPORT)
#undef KELPA_CALLS_STORE_EXPORT
        return called;
    }

    bool AllResolved() const {
        bool resolved = true;
#define KELPA_STORE_EXPORT_RESOLVED(member, name) resolved = resolved && member != nullptr;
        KELPA_STORE_EXPORTS(KELPA_STORE_EXPORT_RESOLVED)
#undef KELPA_STORE_EXPORT_RESOLVED
        return resolved;
    }

    int SetInteger(std::string path, int value) const { return set_integer(path.data(), value); }
    int GetInteger(std::string path) const { return get_integer(path.data()); }
    int SetDouble(std::string path, double value) const { return set_double(path.data(), value); }
    double GetDouble(std::string path) const { return get_double(path.data()); }
    int SetString(std::string path, const std::string& text) const {
        return set_string(path.data(), text.c_str());
    }
    int DeleteVar(std::string path) const { return delete_var(path.data()); }
    int DeleteKey(const std::string& key_name) const { return delete_key(key_name.c_str()); }

    // The text read into a buffer of 1024 bytes, more than any text the store gives back.
    std::string GetString(std::string path) const {
        char buffer[1024] = "unchanged";
        const int length = get_string(path.data(), buffer, sizeof buffer);
        return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string(buffer);
    }

    // The exports themselves, typed as the contract declares them.
#define KELPA_STORE_EXPORT_MEMBER(member, name) decltype(&::name) member = nullptr;
    KELPA_STORE_EXPORTS(KELPA_STORE_EXPORT_MEMBER)
#undef KELPA_STORE_EXPORT_MEMBER
};

}  // namespace kelpa::test
