// The library's version as KelpaVersion answers it: a number a program compares, and a text a
// person reads. Pure, header only: the export (version_export.cpp) gives it the build's version and
// edition, and the unit tests check it natively.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace kelpa::frame {

// Each part of the version below this: the number keeps three digits for the minor version and
// three for the patch, so 1.2.3 is 1002003 and any two versions compare as numbers do.
inline constexpr int kVersionPartLimit = 1000;

// major * 1,000,000 + minor * 1,000 + patch; -1 when a part does not fit its three digits (the
// major version too, so that the number stays far below INT_MAX).
constexpr int VersionNumber(int major, int minor, int patch) {
    if (major < 0 || minor < 0 || patch < 0 || major >= kVersionPartLimit || minor >= kVersionPartLimit ||
        patch >= kVersionPartLimit) {
        return -1;
    }
    return (major * kVersionPartLimit + minor) * kVersionPartLimit + patch;
}

// "1.2.3 64-bit" into `text`, cut to its room with the NUL always written; nothing for an empty
// span. Returns the bytes written before the NUL.
constexpr std::size_t WriteVersionText(std::string_view version, std::string_view edition_word,
                                       std::span<char> text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t at = 0;
    const auto append = [&](std::string_view piece) {
        for (const char c : piece) {
            if (at + 1 >= text.size()) {
                return;
            }
            text[at++] = c;
        }
    };
    append(version);
    if (!edition_word.empty()) {
        append(" ");
        append(edition_word);
    }
    text[at] = '\0';
    return at;
}

// The first word of an edition's description ("64-bit" of "64-bit edition, MetaTrader 5").
constexpr std::string_view EditionWord(std::string_view description) {
    const std::size_t end = description.find(' ');
    return end == std::string_view::npos ? description : description.substr(0, end);
}

}  // namespace kelpa::frame
