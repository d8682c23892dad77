// The registry editor's text format, as kelpa-call's store commands write and read it: pure, no
// registry, so that the unit tests check every form natively.
//
// The files are "REGEDIT4" files: text in the system's ANSI code page, the code page the store's
// variables are written in, so a variable's bytes go into the file and come back unchanged, and
// the registry editor (regedit) and `reg import` take the file as it is. A key is a line
// "[HKEY_CURRENT_USER\path]" ("[-...]" removes it); a value a line "name"=data or @=data for the
// key's unnamed value, with data one of
//   "text"            REG_SZ; a backslash and a double quote are written \\ and \"
//   dword:0000002a    REG_DWORD, eight hexadecimal digits
//   hex:01,02         REG_BINARY, the bytes
//   hex(N):..         any other type N (hexadecimal), the bytes as they are: for text types
//                     (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) the characters in the ANSI code page
//   -                 removes the value
// A line that ends with a backslash inside hexadecimal data goes on in the next line; lines that
// begin with ";" are comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::call {

// The first line of every file.
inline constexpr std::string_view kRegistryFileHeader = "REGEDIT4";
// The predefined key the store lives in, as key lines name it.
inline constexpr std::string_view kCurrentUserName = "HKEY_CURRENT_USER";

// The value types the format writes in a form of their own; every other is written hex(N).
inline constexpr std::uint32_t kTypeText = 1;    // REG_SZ
inline constexpr std::uint32_t kTypeBinary = 3;  // REG_BINARY
inline constexpr std::uint32_t kTypeDword = 4;   // REG_DWORD

struct FileValue {
    std::string name;     // "" for the key's unnamed value
    bool remove = false;  // "name"=-
    std::uint32_t type = kTypeText;
    std::string data;  // REG_SZ: the text, no NUL; otherwise the bytes

    bool operator==(const FileValue&) const = default;
};

struct FileKey {
    std::string path;     // below HKEY_CURRENT_USER, as written after it (no leading backslash)
    bool remove = false;  // [-...]
    std::vector<FileValue> values;

    bool operator==(const FileKey&) const = default;
};

// The whole file: its header, then each key with a blank line before it, lines ended with CR LF as
// the registry editor writes them. A REG_SZ whose text holds a byte the quoted form cannot carry
// (a line end, or another control character but the tab) is written hex(1) with its characters,
// so that no line of the file breaks.
std::string FormatRegistryFile(const std::vector<FileKey>& keys);

struct ParsedFile {
    bool ok = false;
    std::string error;  // when not ok: "line N: what is wrong"
    std::vector<FileKey> keys;
};

// Reads a file in the format above (line ends LF or CR LF). REG_SZ given hex(1) comes back as
// REG_SZ text, up to its first NUL. Anything else is refused whole, with the first line at fault.
ParsedFile ParseRegistryFile(std::string_view text);

// Whether `path` (below HKEY_CURRENT_USER) is `root` or a key below it: the same names in any
// ASCII case, then the end or a backslash, and no empty level anywhere (a doubled or trailing
// backslash), which the registry would skip and so could name a key the text does not show.
bool IsAtOrBelow(std::string_view path, std::string_view root);

}  // namespace kelpa::call
