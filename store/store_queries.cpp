// What the store holds, asked without changing it: whether a variable or a key exists, and the
// names directly under a key. Every deliverable exports them after its specified exports.
//
// They read paths as the specified exports do (variable_path.h) but never cut the caller's
// string, and take no lock: each registry call is whole on its own, and the listing checks that
// the key did not change while it was read (see KelpaListKey).
#include <algorithm>
#include <array>
#include <cstring>

#include "exports.h"
#include "unique_handle.h"
#include "variable_path.h"
#include "win32_api.h"

namespace {

using kelpa::platform::UniqueHeapBlock;
using kelpa::platform::UniqueKey;

constexpr int kExists = 1;
constexpr int kAbsent = 0;
constexpr int kRefused = -1;

// An ANSI name may take two bytes per character of the registry's (a double-byte code page), and
// the registry counts the longest names in characters: the listing gives each name this many
// bytes per character.
constexpr DWORD kMostBytesPerCharacter = 2;

// A listing is retried while the key keeps changing under it, at most this many times; a key
// written without pause for so long gets no list (-1) rather than an inconsistent one.
constexpr int kListAttempts = 64;

// What RegQueryInfoKeyA tells of a key: a listing read between two equal answers saw no name come
// or go. The time of the last change moves with every change of the key's values or subkeys.
struct KeyState {
    DWORD subkeys = 0;
    DWORD longest_subkey = 0;
    DWORD values = 0;
    DWORD longest_value_name = 0;
    FILETIME last_write{};

    bool SameAs(const KeyState& other) const {
        return subkeys == other.subkeys && values == other.values &&
               last_write.dwLowDateTime == other.last_write.dwLowDateTime &&
               last_write.dwHighDateTime == other.last_write.dwHighDateTime;
    }
};

bool ReadKeyState(HKEY key, KeyState& state) {
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &state.subkeys, &state.longest_subkey, nullptr,
                            &state.values, &state.longest_value_name, nullptr, nullptr,
                            &state.last_write) == ERROR_SUCCESS;
}

// Opens the key at `key_path` below HKEY_CURRENT_USER for reading; the registry's answer.
LONG OpenForReading(const char* key_path, UniqueKey& key) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_READ, key.put());
}

// One reading of the names under `key` into `list`, each followed by a line end, each subkey's
// name by a backslash first: the values, then the subkeys, in the registry's order. The length of
// the list, or nothing when the key changed while it was read (a name did not fit the room the
// key's state promised, or the enumeration ended early).
std::optional<std::size_t> ReadNames(HKEY key, const KeyState& state, char* list, std::size_t room) {
    std::size_t at = 0;
    // What is left for names: the list's own NUL is kept back at the end. A name longer than the
    // state promised may not fit: the key changed.
    const auto left = [&] { return room - at - 1; };
    for (DWORD index = 0; index < state.values; ++index) {
        // The value's name and its NUL, which the line end replaces.
        if (at + 1 >= room) {
            return std::nullopt;
        }
        DWORD name_size = static_cast<DWORD>(left());
        if (RegEnumValueA(key, index, list + at, &name_size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        at += name_size;
        list[at++] = '\n';
    }
    for (DWORD index = 0; index < state.subkeys; ++index) {
        // The subkey's name and its NUL, which the backslash replaces, then the line end.
        if (at + 2 >= room) {
            return std::nullopt;
        }
        DWORD name_size = static_cast<DWORD>(left() - 1);
        if (RegEnumKeyExA(key, index, list + at, &name_size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        at += name_size;
        list[at++] = '\\';
        list[at++] = '\n';
    }
    // The list's NUL comes after it.
    if (at >= room) {
        return std::nullopt;
    }
    return at;
}

}  // namespace

KELPA_EXPORT int WINAPI KelpaVarExists(const char* var_path) noexcept {
    const auto location = kelpa::store::LocateVariable(var_path);
    if (!location) {
        return kRefused;
    }
    UniqueKey key;
    const LONG opened = OpenForReading(location->key_path.data(), key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        return kAbsent;
    }
    if (opened != ERROR_SUCCESS) {
        return kRefused;
    }
    // Asked for neither type nor data: only whether the value is there.
    const LONG queried =
        RegQueryValueExA(key.get(), location->value_name.data(), nullptr, nullptr, nullptr, nullptr);
    if (queried == ERROR_SUCCESS) {
        return kExists;
    }
    return queried == ERROR_FILE_NOT_FOUND ? kAbsent : kRefused;
}

KELPA_EXPORT int WINAPI KelpaKeyExists(const char* key_name) noexcept {
    const auto key_path = kelpa::store::LocateKey(key_name);
    if (!key_path) {
        return kRefused;
    }
    UniqueKey key;
    const LONG opened = OpenForReading(key_path->data(), key);
    if (opened == ERROR_SUCCESS) {
        return kExists;
    }
    return opened == ERROR_FILE_NOT_FOUND ? kAbsent : kRefused;
}

// The list is read into a block of its own, sized from the key's state, and copied to the caller
// only when it fits whole: a caller never sees part of a list. Other processes may change the key
// meanwhile, and an enumeration by index then skips or repeats names; so the key's state is read
// before and after, and a reading is kept only when the two agree.
KELPA_EXPORT int WINAPI KelpaListKey(const char* key_name, char* buffer, int buffer_bytes) noexcept {
    const auto key_path = kelpa::store::LocateKey(key_name);
    if (!key_path) {
        return kRefused;
    }
    UniqueKey key;
    if (OpenForReading(key_path->data(), key) != ERROR_SUCCESS) {
        return kRefused;
    }
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
        KeyState before;
        if (!ReadKeyState(key.get(), before)) {
            return kRefused;
        }
        // Each name, its line end, and a subkey's backslash; the list's NUL.
        const std::size_t room =
            static_cast<std::size_t>(before.values) *
                (before.longest_value_name * kMostBytesPerCharacter + 1) +
            static_cast<std::size_t>(before.subkeys) * (before.longest_subkey * kMostBytesPerCharacter + 2) +
            1;
        const UniqueHeapBlock block(HeapAlloc(GetProcessHeap(), 0, room));
        if (!block) {
            return kRefused;
        }
        char* const list = static_cast<char*>(block.get());
        const std::optional<std::size_t> length = ReadNames(key.get(), before, list, room);
        KeyState after;
        if (!ReadKeyState(key.get(), after)) {
            return kRefused;
        }
        if (!length || !before.SameAs(after)) {
            continue;
        }
        list[*length] = '\0';
        if (buffer != nullptr && buffer_bytes > 0 && *length < static_cast<std::size_t>(buffer_bytes)) {
            std::memcpy(buffer, list, *length + 1);
        }
        return static_cast<int>(*length);
    }
    return kRefused;
}
