#include "variable_path.h"

#include <algorithm>

namespace kelpa::store {
namespace {

// Copies `text` into `area` and terminates it; the caller has checked that it fits.
void Place(std::string_view text, std::array<char, kNameAreaSize>& area) {
    auto end = std::copy(text.begin(), text.end(), area.begin());
    *end = '\0';
}

// The key path of `key_part`: the root key name, a backslash and the key part; the root key name
// alone for no key part. The caller has checked that the key part fits.
void PlaceKeyPath(std::string_view key_part, std::array<char, kNameAreaSize>& area) {
    if (key_part.empty()) {
        Place(kRootKeyName, area);
        return;
    }
    auto end = std::copy(kRootKeyName.begin(), kRootKeyName.end(), area.begin());
    *end++ = '\\';
    end = std::copy(key_part.begin(), key_part.end(), end);
    *end = '\0';
}

// The location `whole` names, and the position of its separator (npos when it has none).
struct Located {
    VariableLocation location;
    std::size_t separator;
};

std::optional<Located> Locate(std::string_view whole) {
    // The first character is never a separator: "\counter" is a value name with its backslash.
    std::size_t separator = whole.find_last_of('\\');
    if (separator == 0) {
        separator = std::string_view::npos;
    }

    Located located{{}, separator};
    VariableLocation& location = located.location;
    if (separator == std::string_view::npos) {
        if (whole.size() > kMaxValueNameLength) {
            return std::nullopt;
        }
        PlaceKeyPath({}, location.key_path);
        Place(whole, location.value_name);
        return located;
    }

    const std::string_view key_part = whole.substr(0, separator);
    const std::string_view value_name = whole.substr(separator + 1);
    if (key_part.size() > kMaxKeyPartLength || value_name.size() > kMaxValueNameLength) {
        return std::nullopt;
    }
    PlaceKeyPath(key_part, location.key_path);
    Place(value_name, location.value_name);
    return located;
}

}  // namespace

std::optional<VariableLocation> LocateVariable(const char* path) noexcept {
    if (path == nullptr) {
        return std::nullopt;
    }
    const std::optional<Located> located = Locate(path);
    if (!located) {
        return std::nullopt;
    }
    return located->location;
}

std::optional<std::array<char, kNameAreaSize>> LocateKey(const char* key_name) noexcept {
    if (key_name == nullptr) {
        return std::nullopt;
    }
    const std::string_view key_part(key_name);
    if (key_part.size() > kMaxKeyPartLength || (!key_part.empty() && key_part.front() == '\\')) {
        return std::nullopt;
    }
    std::array<char, kNameAreaSize> key_path;
    PlaceKeyPath(key_part, key_path);
    return key_path;
}

std::optional<VariableLocation> SplitVariablePath(char* path) noexcept {
    if (path == nullptr) {
        return std::nullopt;
    }
    const std::optional<Located> located = Locate(path);
    if (!located) {
        return std::nullopt;
    }
    if (located->separator != std::string_view::npos) {
        path[located->separator] = '\0';
    }
    return located->location;
}

}  // namespace kelpa::store
