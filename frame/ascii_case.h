// ASCII letters compared without regard to case: how HTTP compares header names and tokens, and
// how the registry compares key and value names that are ASCII. Bytes outside A-Z compare as they
// are, so the result never depends on the thread's locale or code page.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpa::frame {

inline char LowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsAnyCase(std::string_view text, std::string_view other) noexcept {
    if (text.size() != other.size()) {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (LowerAscii(text[at]) != LowerAscii(other[at])) {
            return false;
        }
    }
    return true;
}

}  // namespace kelpa::frame
