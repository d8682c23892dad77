// Command-line matching for kelpa-call: from text arguments to typed values, and back to text.
#include "call_arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kelpa::call {
namespace {

using kelpa::contract::Role;

// Whether the tool can take an export of these roles from the command line: every role is one it
// reads or supplies, and there is at most one buffer, the one whose text it prints, or two, of an
// export the tool calls itself after the call that fills them (KelpaWebExchangeResult).
constexpr bool TakesFromTheCommandLine(const kelpa::contract::Roles& roles) {
    int buffers = 0;
    for (std::size_t at = 0; at < roles.Count(); ++at) {
        switch (roles.At(at)) {
            case Role::kCallerBuffer:
            case Role::kBufferOfGivenLength:
                ++buffers;
                break;
            case Role::kText:
            case Role::kPathRead:
            case Role::kIntegerOut:
            case Role::kPathCutInPlace:
            case Role::kBufferLength:
            case Role::kInteger:
            case Role::kSwitch:
            case Role::kMethod:
            case Role::kDirection:
            case Role::kNumber:
            case Role::kSpare:
            case Role::kMethodName:
            case Role::kBytes:
            case Role::kBytesLength:
            case Role::kTimeout:
                break;
            // A role missing from this list, such as one added to Role later, makes the export
            // untakeable, and the static_assert below then stops the build.
            default:
                return false;
        }
    }
    return buffers <= 2;
}

constexpr bool TakesEveryExport() {
    // Runs at compile time through the static_assert, so every row of the contract is checked once
    // per build, not at each call.
    for (const kelpa::contract::Export& row : kelpa::contract::kExports) {
        if (!TakesFromTheCommandLine(row.roles)) {
            return false;
        }
    }
    return true;
}

static_assert(TakesEveryExport(),
              "kelpa-call cannot take an export of the contract from the command line: a role it does "
              "not know, or more than two buffers");

template <typename Number>
bool ParseWhole(std::string_view text, Number& value) {
    if (text.empty()) {
        return false;
    }
    // from_chars takes no leading "+": a user may write one.
    if (text.front() == '+' && text.size() > 1 && text[1] != '-') {
        text.remove_prefix(1);
    }
    // Refused too when the number is out of range for `Number` (errc::result_out_of_range) or when
    // text follows it: "12x" stops with `end` short of the text's end.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Any kind other than 's' or 'i' reads "<number>"; UsageOf skips 'o' parameters before asking.
std::string_view KindWord(char kind) {
    switch (kind) {
        case 's':
            return "<text>";
        case 'i':
            return "<int>";
        default:
            return "<number>";
    }
}

}  // namespace

std::optional<ExportShape> FindExport(std::string_view name) {
    const kelpa::contract::Export* row = kelpa::contract::FindExport(name);
    if (row == nullptr) {
        return std::nullopt;
    }
    ExportShape shape{row->name, row->parameters, row->returns_double, row->roles.Letters()};
    shape.buffer_index = row->roles.BufferIndex();
    shape.buffer_size = static_cast<int>(row->roles.BufferBytes());
    // The Role values are compared as the letters of `roles`; only the first parameter of each
    // role is found.
    const std::size_t length_at = shape.roles.find(static_cast<char>(Role::kBufferLength));
    shape.length_index = length_at == std::string_view::npos ? -1 : static_cast<int>(length_at);
    const std::size_t bytes_length_at = shape.roles.find(static_cast<char>(Role::kBytesLength));
    shape.bytes_length_index =
        bytes_length_at == std::string_view::npos ? -1 : static_cast<int>(bytes_length_at);
    shape.buffers = row->roles.BufferCount();
    return shape;
}

std::string UsageOf(const ExportShape& shape) {
    std::string usage;
    // Example: parameters "ssi" with the buffer at 1 and its length at 2 give " <text> [<buffer
    // length>]".
    for (int index = 0; index < static_cast<int>(shape.parameters.size()); ++index) {
        if (index == shape.buffer_index || index == shape.bytes_length_index ||
            shape.parameters[index] == 'o') {
            continue;  // supplied by the tool
        }
        if (index == shape.length_index) {
            usage += " [<buffer length>]";
            continue;
        }
        usage += ' ';
        usage += KindWord(shape.parameters[index]);
    }
    return usage;
}

ParseResult ParseArguments(const ExportShape& shape, const std::vector<std::string_view>& given) {
    ParseResult result;
    if (shape.buffers > 1) {
        result.error = std::string(shape.name) +
                       " copies out what an earlier call of the same thread left: kelpa-call calls it "
                       "itself after that call (KelpaWebExchange)";
        return result;
    }
    const int count = static_cast<int>(shape.parameters.size());
    const bool optional_length = shape.length_index >= 0;
    // The buffer and the ints the export writes are the tool's own.
    const int outputs = static_cast<int>(std::count(shape.parameters.begin(), shape.parameters.end(), 'o'));
    // The words the user must give. Example: "ssi" with a buffer at 1 and a length at 2 gives 3 -
    // 1 - 0 - 0 = 2, and the check below then also takes 1, the length left out.
    const int wanted =
        count - (shape.buffer_index >= 0 ? 1 : 0) - outputs - (shape.bytes_length_index >= 0 ? 1 : 0);
    const int given_count = static_cast<int>(given.size());
    if (given_count != wanted && !(optional_length && given_count == wanted - 1)) {
        result.error = std::string(shape.name) + " takes " + std::to_string(wanted) + " argument" +
                       (wanted == 1 ? "" : "s") + (optional_length ? " (the last optional)" : "") + ", " +
                       std::to_string(given_count) + " given";
        return result;
    }

    CallArguments& arguments = result.arguments;
    int buffer_size = shape.buffer_size;
    int next = 0;
    // `index` walks every parameter while `next` walks only the words given; parameters the tool
    // supplies do not advance `next`.
    for (int index = 0; index < count; ++index) {
        const char kind = shape.parameters[index];
        if (index == shape.buffer_index) {
            arguments.strings.emplace_back();  // sized below, once its length is known
            continue;
        }
        if (kind == 'o') {
            arguments.outputs.push_back(0);
            continue;
        }
        if (index == shape.bytes_length_index) {
            // The length of the bytes given just before: the text's own.
            arguments.ints.push_back(static_cast<int>(arguments.strings.back().size()));
            continue;
        }
        if (index == shape.length_index) {
            // Left out, the length is the contract's room for the buffer.
            int length = shape.buffer_size;
            if (next < given_count) {
                // Only an upper bound is checked here; zero and negative lengths pass on to the
                // export.
                if (!ParseWhole(given[next], length) || length > kMaxTextBufferSize) {
                    result.error = "buffer length \"" + std::string(given[next]) +
                                   "\" is not a whole number up to " + std::to_string(kMaxTextBufferSize);
                    return result;
                }
                ++next;
            }
            // The length is passed as given, zero and negative values included; the buffer the
            // tool holds always has at least one byte.
            arguments.ints.push_back(length);
            // Example: a length of 0 is passed as 0, while the buffer held is 1 byte; a length of
            // 500 gives a buffer of 500 bytes.
            buffer_size = length > 0 ? length : 1;
            continue;
        }
        // The count check above leaves a word for each parameter the user supplies, the optional
        // length being the only one that may lack one.
        const std::string_view text = given[next++];
        if (kind == 's') {
            arguments.strings.emplace_back(text);
        } else if (kind == 'i') {
            int value = 0;
            if (!ParseWhole(text, value)) {
                // `next` has already moved past this word, so the number shown counts the words
                // from 1.
                result.error = "argument " + std::to_string(next) + " \"" + std::string(text) +
                               "\" is not a 32-bit whole number";
                return result;
            }
            arguments.ints.push_back(value);
        } else {
            double value = 0.0;
            // For a double, from_chars takes fractions, exponents, "inf" and "nan", so "whole"
            // holds only for the int case.
            if (!ParseWhole(text, value)) {
                result.error =
                    "argument " + std::to_string(next) + " \"" + std::string(text) + "\" is not a number";
                return result;
            }
            arguments.doubles.push_back(value);
        }
    }
    // Sized only after the loop, because the length parameter may come after the buffer in the
    // parameter order.
    if (shape.buffer_index >= 0) {
        // The buffer is the string at the buffer's position among the string parameters.
        int string_index = 0;
        // Example: parameters "ssi" with the buffer at 1 give string_index 1, since one 's' comes
        // before it.
        for (int index = 0; index < shape.buffer_index; ++index) {
            string_index += shape.parameters[index] == 's' ? 1 : 0;
        }
        arguments.strings[string_index].assign(static_cast<std::size_t>(buffer_size), '\0');
    }
    result.ok = true;
    return result;
}

std::string PrintableText(std::string_view text) {
    std::string printable;
    for (unsigned char byte : text) {
        if (byte >= 0x20 && byte < 0x7F) {
            printable += static_cast<char>(byte);
        } else {
            // "\x" plus two hex digits plus the terminating null fill the 5 bytes exactly: 0x0A
            // prints as "\x0A".
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            printable += escaped;
        }
    }
    return printable;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line end adds no empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps the
    // empty middle line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only one CR before the LF is taken off, so "x\r\r\n" keeps one CR.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    if (line.empty()) {
        return words;
    }
    // Empty words are kept: "a\t\tb" gives "a", "" and "b", and "a\t" ends with an empty word.
    for (;;) {
        const std::size_t end = line.find('\t');
        words.push_back(line.substr(0, end));
        if (end == std::string_view::npos) {
            return words;
        }
        line.remove_prefix(end + 1);
    }
}

std::string DoubleText(double value) {
    char text[64];
    // to_chars without a format gives the shortest text that reads back as the same value; 64
    // bytes hold any double, and "?" stands in only if it fails.
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

}  // namespace kelpa::call
