// One variable's text in the registry: a REG_SZ value in the key its path names, below
// HKEY_CURRENT_USER. Each call opens the key afresh and closes it before returning; nothing is
// cached. The callers hold the store lock around these calls.
//
// Both calls split the caller's path (see variable_path.h): the caller's string is cut at its
// separator.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "caller_sizes.h"
#include "win32_api.h"

namespace kelpa::store {

// A string is read back through the most PeltoGetString writes, whatever length its caller gives.
inline constexpr std::size_t kStringReadBufferSize = contract::kStoredTextBytes;

// Reads the variable's data into `buffer` and gives its text: the data up to their first NUL or
// their end, whatever the value's type, NUL-terminated in `buffer`. Nothing when the key or the
// value is missing, when the data do not fit, when they fill the whole buffer with no NUL among
// them (no room would be left for the terminating one), or when the key does not close.
std::optional<std::string_view> ReadVariableText(char* path, std::span<char> buffer) noexcept;

// Stores the NUL-terminated `text` as the variable's value: type REG_SZ, the text's characters
// without a terminating NUL, replacing any value of that name. The text is measured after the path
// has been split, so a text that shares the caller's path string (a script that passes one array
// as both) is stored as it reads after the cut: "prod\counter" given as its own text stores
// "prod". Creates every missing key of the path, the root key
// included; keys created stay even when setting the value then fails. True when the value was
// set and the key closed.
bool WriteVariableText(char* path, const char* text) noexcept;

// The two steps of a read and a write on a key the caller has open, for the callers that open the
// key themselves (the atomic updates open it once for both).
//
// What a query found: the text (NUL-terminated in the buffer), no such value, data that do not fit
// the buffer as text, or another failure of the registry.
enum class TextQuery { kRead, kMissing, kTooLong, kFailed };
TextQuery QueryText(HKEY key, const char* value_name, std::span<char> buffer,
                    std::string_view& text) noexcept;

// Sets the value to `text` in the stored form: REG_SZ, the text's characters without a NUL.
bool SetText(HKEY key, const char* value_name, std::string_view text) noexcept;

}  // namespace kelpa::store
