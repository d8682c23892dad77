// The store's queries and atomic updates of a loaded deliverable, typed as their declarations in
// the export contract, with helpers that keep the caller's path in a string of the test's own (so
// that a test can see it was left whole).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "exports.h"
#include "loaded_library.h"

namespace kelpa::test {

class ManagedStore {
public:
    explicit ManagedStore(const LoadedLibrary& library)
        : var_exists(library.Export<decltype(&KelpaVarExists)>("KelpaVarExists")),
          key_exists(library.Export<decltype(&KelpaKeyExists)>("KelpaKeyExists")),
          list_key(library.Export<decltype(&KelpaListKey)>("KelpaListKey")),
          add_integer(library.Export<decltype(&KelpaAddInteger)>("KelpaAddInteger")),
          set_integer_if(library.Export<decltype(&KelpaSetIntegerIf)>("KelpaSetIntegerIf")) {}

    bool AllResolved() const { return var_exists && key_exists && list_key && add_integer && set_integer_if; }

    int VarExists(const std::string& path) const { return var_exists(path.c_str()); }
    int KeyExists(const std::string& key) const { return key_exists(key.c_str()); }

    // The result and the new value (the value given in `before` when none was written).
    std::pair<int, int> Add(const std::string& path, int delta, int before = -7777) const {
        int value = before;
        const int result = add_integer(path.c_str(), delta, &value);
        return {result, value};
    }
    int SetIf(const std::string& path, int expected, int value) const {
        return set_integer_if(path.c_str(), expected, value);
    }

    struct Listing {
        int result;
        std::string text;  // what the buffer holds: the list when it was written
    };
    // The list into a buffer of `room` bytes filled with 'x' beforehand.
    Listing List(const std::string& key, int room = 65536) const {
        std::string buffer(static_cast<std::size_t>(room), 'x');
        const int result = list_key(key.c_str(), buffer.data(), room);
        const std::size_t end = buffer.find('\0');
        return {result, end == std::string::npos ? buffer : buffer.substr(0, end)};
    }

    decltype(&KelpaVarExists) var_exists;
    decltype(&KelpaKeyExists) key_exists;
    decltype(&KelpaListKey) list_key;
    decltype(&KelpaAddInteger) add_integer;
    decltype(&KelpaSetIntegerIf) set_integer_if;
};

// The lines of a list, each without its line end.
inline std::vector<std::string> ListedNames(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end = list.find('\n'); end != std::string::npos; end = list.find('\n', start)) {
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace kelpa::test
