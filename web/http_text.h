// The pieces of HTTP's text that the request writers and the response readers share: the lines
// both request writers begin (Host, Content-Length) and end, header names, which HTTP compares
// without regard to case, and the blanks around a header value.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include "ascii_case.h"

namespace kelpa::web {

using frame::EqualsAnyCase;
using frame::LowerAscii;

// What begins the Host and Content-Length lines of a request, and what ends every line.
inline constexpr std::string_view kHostName = "Host: ";
inline constexpr std::string_view kContentLengthName = "Content-Length: ";
inline constexpr std::string_view kLineEnd = "\r\n";

// Room for the decimal digits of any length a string can have.
inline constexpr std::size_t kDecimalDigitsBytes = std::numeric_limits<std::size_t>::digits10 + 1;

// A character of a token (a header name, a method, a transfer coding): a visible ASCII character
// other than the separators.
inline bool IsTokenCharacter(char c) noexcept {
    if (c <= ' ' || c >= '\x7F') {
        return false;
    }
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

inline bool IsToken(std::string_view text) noexcept {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!IsTokenCharacter(c)) {
            return false;
        }
    }
    return true;
}

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// `text` without the spaces and tabs at either end.
inline std::string_view TrimBlanks(std::string_view text) noexcept {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace kelpa::web
