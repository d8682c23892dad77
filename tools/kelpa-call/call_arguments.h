// What kelpa-call makes of its command line: which export, and the values to pass it. Pure: no
// library is loaded here, so a command line that does not fit an export is refused before any call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports.h"

namespace kelpa::call {

// The largest buffer a user may ask PeltoGetString to be given: the registry's own limit on a
// value's data is far above what the export can read, so a megabyte is plenty.
constexpr int kMaxTextBufferSize = 1 << 20;

// One export as the command line addresses it: its parameter kinds and roles, as in the export
// contract (exports.h), and which parameter (if any) is a buffer that the tool supplies itself.
struct ExportShape {
    std::string_view name;
    std::string_view parameters;
    bool returns_double = false;
    std::string_view roles;       // one letter per parameter, kelpa::contract::Role
    int buffer_index = -1;        // the string parameter that is a buffer the export writes, or -1
    int buffer_size = 0;          // its size: the contract's room for it, or the default for a given length
    int length_index = -1;        // the int parameter that tells the export the buffer's length, or -1
    int bytes_length_index = -1;  // the int that tells the export the length of the bytes before it
                                  // (the tool's: the length of the text given), or -1
    int buffers = 0;              // the buffers the export writes
};

// The shape of `name`, taken from the export contract (a name has the same parameters in every
// deliverable that exports it); nothing when no deliverable exports it.
std::optional<ExportShape> FindExport(std::string_view name);

// The values for one call, in parameter order. Strings are held as copies: the variable exports
// cut a path at its separator, and the tool's own arguments stay as given.
struct CallArguments {
    std::vector<std::string> strings;  // one per 's', the caller buffer included (sized)
    std::vector<int> ints;             // one per 'i'
    std::vector<double> doubles;       // one per 'd'
    std::vector<int> outputs;          // one per 'o': an int the export writes, which the tool holds
};

struct ParseResult {
    bool ok = false;
    std::string error;  // when not ok: what does not fit
    CallArguments arguments;
};

// Matches the command-line arguments given after the export's name against its parameters.
// Strings are taken as they are; ints as decimal 32-bit numbers; doubles as decimal or
// scientific numbers, "inf", "-inf" or "nan". A buffer the export writes is the tool's own; one
// whose length the export is told (PeltoGetString's) takes that length as an optional last
// argument, by default the most the export writes (260 for PeltoGetString). Bytes with their
// length (KelpaWebExchange's body) are given as text; the tool passes the text's length. An export
// that writes two buffers (KelpaWebExchangeResult) is refused: the tool calls it itself.
ParseResult ParseArguments(const ExportShape& shape, const std::vector<std::string_view>& given);

// "<path> <int>" and so on: what the export takes on the command line.
std::string UsageOf(const ExportShape& shape);

// The text of a caller buffer as kelpa-call prints it: printable ASCII as it is, every other byte
// (line ends, the signs above 0x7F) as \xHH, so that each result is one line.
std::string PrintableText(std::string_view text);

// The lines of a batch file, line ends (LF or CR LF) taken off, and the tab-separated words of one
// line; an empty line has no words.
std::vector<std::string_view> SplitLines(std::string_view text);
std::vector<std::string_view> SplitWords(std::string_view line);

// The result of PeltoGetDouble as printed: the shortest text that reads back as the same double.
std::string DoubleText(double value);

}  // namespace kelpa::call
