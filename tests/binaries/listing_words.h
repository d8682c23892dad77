// Words of a line of objdump's text, shared by the readers of its listings.
#pragma once

#include <algorithm>
#include <string_view>

namespace kelpa::test::listing {

inline constexpr std::string_view kSpaces = " \t";

// The text without the spaces and tabs at either end.
inline std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

// Takes the first word off `text` and gives it; `text` keeps what follows it.
inline std::string_view NextWord(std::string_view& text) {
    text = Trim(text);
    const auto end = std::min(text.find_first_of(kSpaces), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

}  // namespace kelpa::test::listing
