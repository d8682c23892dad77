/*
 * Reads and writes one variable's text as a REG_SZ value below HKEY_CURRENT_USER. ReadVariableText
 * and WriteVariableText split the path, open or create the key, and pass it to QueryText or
 * SetText. They then close the key themselves, so a failed close is reported as a failure.
 * TerminateAsText turns the raw value data into a NUL-terminated text inside the caller's buffer.
 */
#include "registry_text.h"

#include <algorithm>

#include "unique_handle.h"
#include "variable_path.h"
#include "win32_api.h"

namespace kelpa::store {

using platform::UniqueKey;

namespace {

// The data of a value, `data_size` bytes at the start of `buffer`, as NUL-terminated text.
std::optional<std::string_view> TerminateAsText(std::span<char> buffer, DWORD data_size) {
    // The view is capped at the buffer's size, so it never reaches past the buffer whatever size
    // the registry reports.
    const std::string_view data(buffer.data(), std::min<std::size_t>(data_size, buffer.size()));
    // The text ends at the first NUL or at the data's end: the 5 bytes "ab\0cd" give a length of
    // 2.
    const std::size_t length = std::min(data.find('\0'), data.size());
    // When the data fill the buffer with no NUL, there is no byte left for the terminator: 8
    // non-NUL bytes in an 8-byte buffer give length 8, hence kTooLong.
    if (length == buffer.size()) {
        return std::nullopt;
    }
    buffer[length] = '\0';
    return std::string_view(buffer.data(), length);
}

}  // namespace

TextQuery QueryText(HKEY key, const char* value_name, std::span<char> buffer,
                    std::string_view& text) noexcept {
    // Goes in as the buffer's capacity and comes back as the number of bytes stored.
    DWORD data_size = static_cast<DWORD>(buffer.size());
    const LONG queried = RegQueryValueExA(key, value_name, nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(buffer.data()), &data_size);
    if (queried == ERROR_FILE_NOT_FOUND) {
        return TextQuery::kMissing;
    }
    // The value is larger than the buffer; this is reported as too long rather than as a registry
    // failure.
    if (queried == ERROR_MORE_DATA) {
        return TextQuery::kTooLong;
    }
    if (queried != ERROR_SUCCESS) {
        return TextQuery::kFailed;
    }
    const std::optional<std::string_view> terminated = TerminateAsText(buffer, data_size);
    if (!terminated) {
        return TextQuery::kTooLong;
    }
    text = *terminated;
    return TextQuery::kRead;
}

bool SetText(HKEY key, const char* value_name, std::string_view text) noexcept {
    return RegSetValueExA(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

std::optional<std::string_view> ReadVariableText(char* path, std::span<char> buffer) noexcept {
    const std::optional<VariableLocation> location = SplitVariablePath(path);
    if (!location) {
        return std::nullopt;
    }
    // The guard closes the key on each early return below.
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, location->key_path.data(), 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string_view text;
    if (QueryText(key.get(), location->value_name.data(), buffer, text) != TextQuery::kRead) {
        return std::nullopt;
    }
    // Closed here, for its answer; handed over first, so that it is never closed a second time.
    if (RegCloseKey(key.release()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return text;
}

bool WriteVariableText(char* path, const char* text) noexcept {
    const std::optional<VariableLocation> location = SplitVariablePath(path);
    if (!location) {
        return false;
    }
    // Only now, after the split may have written its NUL into a text that shares the path's string.
    const std::string_view stored(text);
    UniqueKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, location->key_path.data(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    if (!SetText(key.get(), location->value_name.data(), stored)) {
        return false;
    }
    // Released first so the guard never closes the key a second time; the close's answer becomes
    // the result.
    return RegCloseKey(key.release()) == ERROR_SUCCESS;
}

}  // namespace kelpa::store
