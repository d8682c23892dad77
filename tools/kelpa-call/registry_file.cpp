/*
 * Turns lists of registry keys and values into REGEDIT4 text and back, and checks whether a key
 * path lies at or below another. FormatRegistryFile writes each value through ValueLine, which
 * picks the quoted, dword, hex or hex(N) form and leaves the wrapping of bytes to HexData.
 * ParseRegistryFile hands the text to a Reader, which walks it line by line while keeping its
 * position and the line number. Key lines open a new FileKey, and value lines go into the last one
 * opened. Any fault goes through Fail, which stops the read and empties the keys, so a result is
 * either whole or empty with one error.
 */
#include "registry_file.h"

#include <cstdio>

#include "ascii_case.h"

namespace kelpa::call {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Hexadecimal data are wrapped before this column, as the registry editor wraps them.
constexpr std::size_t kHexLineWidth = 76;

// A byte the quoted form cannot carry: a control character other than the tab.
bool NeedsHex(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: a text holding a line feed (0x0A) or DEL (0x7F) needs hex, while one with tabs
        // and printable bytes, bytes of 0x80 and above included, stays quoted.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// Puts a backslash before each backslash and double quote and copies every other byte as it is;
// example: a\b"c becomes "a\\b\"c". ReadQuoted undoes exactly these two escapes.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Writes each byte as two lowercase hexadecimal digits after `prefix`, with commas between them
// and none after the last. The width is checked only after a comma, and it counts the prefix too,
// so a long value name leaves fewer bytes on the first line. A wrapped line ends with a backslash,
// and the next one begins with two spaces, which the reader drops. With no bytes, the result is
// the prefix alone.
std::string HexData(std::string_view prefix, std::string_view bytes) {
    std::string line(prefix);
    std::string written;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(bytes[at]));
        line += pair;
        if (at + 1 < bytes.size()) {
            line += ',';
            if (line.size() >= kHexLineWidth) {
                written += line + "\\" + std::string(kLineEnd);
                line = "  ";
            }
        }
    }
    return written + line;
}

std::string ValueLine(const FileValue& value) {
    // A named value is always quoted, so a value actually named @ is written "@" and does not read
    // back as the unnamed value.
    std::string line = value.name.empty() ? "@=" : Quoted(value.name) + "=";
    if (value.remove) {
        return line + "-";
    }
    if (value.type == kTypeText && !NeedsHex(value.data)) {
        return line + Quoted(value.data);
    }
    // The four bytes are read little-endian: 2a 00 00 00 gives dword:0000002a. A REG_DWORD of any
    // other size falls through to hex(4).
    if (value.type == kTypeDword && value.data.size() == 4) {
        char digits[16];
        const auto byte = [&](int at) {
            return static_cast<unsigned>(static_cast<unsigned char>(value.data[at]));
        };
        std::snprintf(digits, sizeof digits, "dword:%08x",
                      byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
        return line + digits;
    }
    if (value.type == kTypeBinary) {
        return HexData(line + "hex:", value.data);
    }
    // Any other type, and a REG_SZ that needs hex, gets its type number in lowercase hexadecimal,
    // e.g. hex(2): for type 2 or hex(1): for such a text.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    // A text written as hexadecimal keeps the NUL that ends it in the registry.
    const std::string bytes = value.type == kTypeText ? value.data + '\0' : value.data;
    return HexData(line + prefix, bytes);
}

// The reading of one file, line by line.
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}

    ParsedFile Read() {
        ParsedFile file;
        std::string line;
        if (!NextLine(line) || line != kRegistryFileHeader) {
            Fail(file, "the first line is not \"" + std::string(kRegistryFileHeader) + "\"");
            return file;
        }
        while (NextLine(line)) {
            // Blank lines and comments are skipped only when they begin in the first column; a
            // line that starts with a space is taken as a value line and refused.
            if (line.empty() || line.front() == ';') {
                continue;
            }
            if (line.front() == '[') {
                if (!ReadKeyLine(line, file)) {
                    return file;
                }
                continue;
            }
            if (file.keys.empty()) {
                Fail(file, "a value before any key");
                return file;
            }
            FileValue value;
            if (!ReadValueLine(line, value, file)) {
                return file;
            }
            file.keys.back().values.push_back(std::move(value));
        }
        // ok is set only here, after every line has been read; each early return above has already
        // gone through Fail.
        file.ok = true;
        return file;
    }

private:
    // The next line without its line end; false at the end of the text.
    bool NextLine(std::string& line) {
        if (rest_.empty()) {
            return false;
        }
        // With no line feed left, the rest is the last line. A text that ends in a line feed ends
        // the loop without an extra empty line.
        const std::size_t end = rest_.find('\n');
        line = std::string(rest_.substr(0, end));
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Every line taken is counted, continuation lines of hexadecimal data included, so an
        // error names the last line read.
        ++number_;
        return true;
    }

    // Always returns false, so callers can write return Fail(...). Clearing the keys means a
    // refused file carries none of the keys read before the fault.
    bool Fail(ParsedFile& file, const std::string& what) {
        file.ok = false;
        file.error = "line " + std::to_string(number_) + ": " + what;
        file.keys.clear();
        return false;
    }

    bool ReadKeyLine(const std::string& line, ParsedFile& file) {
        // The last ] closes the key, so a name holding ] is kept; only spaces and tabs may follow
        // it.
        const std::size_t close = line.rfind(']');
        if (close == std::string::npos || line.find_first_not_of(" \t", close + 1) != std::string::npos) {
            return Fail(file, "a key line without its closing \"]\"");
        }
        // Example: [-hkey_current_user\Software\A] gives remove set and the path Software\A, since
        // the root is compared in any ASCII case. [HKEY_CURRENT_USER] and [HKEY_CURRENT_USER\] are
        // refused because nothing follows the backslash.
        std::string_view name = std::string_view(line).substr(1, close - 1);
        FileKey key;
        if (!name.empty() && name.front() == '-') {
            key.remove = true;
            name.remove_prefix(1);
        }
        const std::size_t root_end = name.find('\\');
        if (!frame::EqualsAnyCase(name.substr(0, root_end), kCurrentUserName) ||
            root_end == std::string_view::npos || root_end + 1 == name.size()) {
            return Fail(
                file, "the key \"" + std::string(name) + "\" is not below " + std::string(kCurrentUserName));
        }
        key.path = std::string(name.substr(root_end + 1));
        file.keys.push_back(std::move(key));
        return true;
    }

    // A quoted text from `at` on (at its opening quote); the position after its closing quote.
    std::optional<std::size_t> ReadQuoted(std::string_view line, std::size_t at, std::string& text,
                                          ParsedFile& file) {
        text.clear();
        for (++at; at < line.size(); ++at) {
            if (line[at] == '"') {
                return at + 1;
            }
            if (line[at] == '\\') {
                if (at + 1 == line.size() || (line[at + 1] != '\\' && line[at + 1] != '"')) {
                    Fail(file, "a backslash in a quoted text that is not \\\\ or \\\"");
                    return std::nullopt;
                }
                ++at;
            }
            text += line[at];
        }
        Fail(file, "a quoted text without its closing quote");
        return std::nullopt;
    }

    bool ReadHexBytes(std::string_view data, std::string& bytes, ParsedFile& file) {
        std::string all(data);
        // A line that ends with a backslash goes on in the next one.
        while (!all.empty() && all.back() == '\\') {
            all.pop_back();
            std::string next;
            if (!NextLine(next)) {
                return Fail(file, "hexadecimal data go on past the end of the file");
            }
            all += next;
        }
        // Spaces and tabs are dropped everywhere, which also removes the indent HexData puts on
        // continuation lines.
        std::string digits;
        for (const char c : all) {
            if (c != ' ' && c != '\t') {
                digits += c;
            }
        }
        bytes.clear();
        std::size_t at = 0;
        while (at < digits.size()) {
            const std::size_t comma = std::min(digits.find(',', at), digits.size());
            const std::string_view pair = std::string_view(digits).substr(at, comma - at);
            unsigned value = 0;
            if (pair.empty() || pair.size() > 2 ||
                pair.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
                // Appended piece by piece: GCC 12 warns wrongly of overlapping copies in a chain of +.
                std::string what = "\"";
                what.append(pair);
                what.append("\" is not a byte in hexadecimal");
                return Fail(file, what);
            }
            std::sscanf(std::string(pair).c_str(), "%x", &value);
            bytes += static_cast<char>(value);
            at = comma + 1;
            // Without this check, a final comma would end the loop and be accepted.
            if (comma + 1 == digits.size()) {
                return Fail(file, "hexadecimal data end with a comma");
            }
        }
        return true;
    }

    bool ReadValueLine(const std::string& line, FileValue& value, ParsedFile& file) {
        std::size_t at = 0;
        if (line.front() == '@') {
            at = 1;
        } else if (line.front() == '"') {
            const auto after = ReadQuoted(line, 0, value.name, file);
            if (!after) {
                return false;
            }
            at = *after;
        } else {
            return Fail(file, "a line that is neither a key, a value nor a comment");
        }
        if (at >= line.size() || line[at] != '=') {
            return Fail(file, "a value's name without \"=\" after it");
        }
        const std::string_view data = std::string_view(line).substr(at + 1);
        if (data == "-") {
            value.remove = true;
            return true;
        }
        if (!data.empty() && data.front() == '"') {
            const auto after = ReadQuoted(data, 0, value.data, file);
            if (!after) {
                return false;
            }
            if (*after != data.size()) {
                return Fail(file, "text after a quoted value");
            }
            value.type = kTypeText;
            return true;
        }
        if (data.starts_with("dword:")) {
            const std::string_view digits = data.substr(6);
            // There must be exactly eight digits, so dword:2a is refused. The number is stored
            // little-endian: dword:0000002a gives 2a 00 00 00, which ValueLine reads back the same
            // way.
            if (digits.size() != 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
                return Fail(file, "a dword that is not eight hexadecimal digits");
            }
            unsigned number = 0;
            std::sscanf(std::string(digits).c_str(), "%x", &number);
            value.type = kTypeDword;
            value.data.clear();
            for (int shift = 0; shift < 32; shift += 8) {
                value.data += static_cast<char>((number >> shift) & 0xFF);
            }
            return true;
        }
        if (data.starts_with("hex:")) {
            value.type = kTypeBinary;
            return ReadHexBytes(data.substr(4), value.data, file);
        }
        if (data.starts_with("hex(")) {
            const std::size_t close = data.find("):");
            // The type must be one to eight hexadecimal digits closed by ):, so it fits 32 bits.
            // hex(3): and hex(4): give the same types as hex: and dword:.
            const std::string_view type = close == std::string_view::npos ? "" : data.substr(4, close - 4);
            if (type.empty() || type.size() > 8 ||
                type.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
                return Fail(file, "a hex(type) whose type is not hexadecimal");
            }
            unsigned number = 0;
            std::sscanf(std::string(type).c_str(), "%x", &number);
            value.type = number;
            if (!ReadHexBytes(data.substr(close + 2), value.data, file)) {
                return false;
            }
            // A text given as hex(1) is cut at its first NUL to match the quoted form:
            // hex(1):61,62,00 gives ab.
            if (value.type == kTypeText) {
                value.data = value.data.substr(0, value.data.find('\0'));
            }
            return true;
        }
        return Fail(file, "a value that is neither text, dword, hex nor -");
    }

    std::string_view rest_;
    int number_ = 0;
};

}  // namespace

std::string FormatRegistryFile(const std::vector<FileKey>& keys) {
    // Example: one key Software\A with "x"="1" gives REGEDIT4, an empty line,
    // [HKEY_CURRENT_USER\Software\A] and "x"="1", each ended with CR LF, and one more CR LF at the
    // end.
    std::string file = std::string(kRegistryFileHeader) + std::string(kLineEnd);
    for (const FileKey& key : keys) {
        file += std::string(kLineEnd) + "[" + (key.remove ? "-" : "") + std::string(kCurrentUserName) + "\\" +
                key.path + "]" + std::string(kLineEnd);
        for (const FileValue& value : key.values) {
            file += ValueLine(value) + std::string(kLineEnd);
        }
    }
    return file + std::string(kLineEnd);
}

ParsedFile ParseRegistryFile(std::string_view text) { return Reader(text).Read(); }

bool IsAtOrBelow(std::string_view path, std::string_view root) {
    // Example with the root Software\App: Software\App and software\app\X are at or below it.
    // Software\AppX is not, since the byte after the root must be a backslash.
    if (path.size() < root.size() || !frame::EqualsAnyCase(path.substr(0, root.size()), root)) {
        return false;
    }
    const std::string_view below = path.substr(root.size());
    if (!below.empty() && below.front() != '\\') {
        return false;
    }
    // No empty level: no doubled backslash, none at the end, none at the start.
    return path.find("\\\\") == std::string_view::npos && path.back() != '\\' && path.front() != '\\';
}

}  // namespace kelpa::call
