// kelpa-call's matching of command-line arguments against an export's parameters: what is called
// with which values, and what is refused before any call.
#include "call_arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "export_table.h"

namespace {

using kelpa::call::FindExport;
using kelpa::call::ParseArguments;
namespace contract = kelpa::contract;

// Each view points into a string literal of the caller, so the views stay valid for the whole
// ParseArguments call.
std::vector<std::string_view> Args(std::initializer_list<std::string_view> list) { return list; }

// Each row of the expected-export table must have a shape with the same parameter list and return
// kind. The lookup matches names exactly, so the lowercase "peltogetinteger" is refused even
// though PeltoGetInteger exists, as is the unlisted "PeltoGetFloat".
TEST(CallArguments, EveryExportOfTheTableHasAShape) {
    for (const auto& row : kelpa::test::kExpectedExports) {
        const auto shape = FindExport(row.name);
        ASSERT_TRUE(shape) << row.name;
        EXPECT_EQ(shape->parameters, row.parameters);
        EXPECT_EQ(shape->returns_double, row.returns_double);
    }
    EXPECT_FALSE(FindExport("PeltoGetFloat"));
    EXPECT_FALSE(FindExport("peltogetinteger"));
}

// The buffer the tool supplies and the length it passes, as the export contract's roles place them.
struct ShapeCase {
    std::string_view name;
    std::string_view roles;
    // The position of the tool-supplied buffer among the export's parameters, or -1 when the
    // export has none.
    int buffer_index;
    // Bytes the tool allocates for that buffer; 0 when there is no buffer.
    int buffer_size;
    // The position of the parameter that carries the buffer's length, or -1 when the export is not
    // told it.
    int length_index;
};

// Without this, gtest would print the struct's raw bytes in failure messages; the export name
// identifies the case.
void PrintTo(const ShapeCase& row, std::ostream* out) { *out << row.name; }

class ShapeFromRoles : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeFromRoles, PlacesTheBufferAndItsLength) {
    const auto shape = FindExport(GetParam().name);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->roles, GetParam().roles);
    EXPECT_EQ(shape->buffer_index, GetParam().buffer_index);
    EXPECT_EQ(shape->buffer_size, GetParam().buffer_size);
    EXPECT_EQ(shape->length_index, GetParam().length_index);
}

// Each case is named after its export, and every name here is a valid test identifier. A buffer
// can sit after the given text, as in LATTICE1 at 1, or first, as in COURIER1 at 0. Only
// PeltoGetString also gets a length position.
INSTANTIATE_TEST_SUITE_P(
    Exports, ShapeFromRoles,
    ::testing::Values(ShapeCase{"PeltoGetString", "pgn", 1, contract::kStoredTextBytes, 2},
                      ShapeCase{"PeltoWebRequest", "bttm", 0, contract::kBodyBufferBytes, -1},
                      ShapeCase{"grabWeb", "btm", 0, contract::kBodyBufferBytes, -1},
                      ShapeCase{"COURIER1", "btt", 0, contract::kBodyBufferBytes, -1},
                      ShapeCase{"LATTICE1", "tb", 1, contract::kDisplayBufferBytes, -1},
                      ShapeCase{"PeltoDeleteKey", "t", -1, 0, -1},
                      ShapeCase{"PeltoSetString", "pt", -1, 0, -1},
                      ShapeCase{"PeltoSetDouble", "pd", -1, 0, -1},
                      ShapeCase{"UNDERTOW3", "rddddddxx", -1, 0, -1},
                      ShapeCase{"LADDER1", "rddddddddddddddd", -1, 0, -1},
                      ShapeCase{"KelpaWebExchange", "MttylTo", -1, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Values are sorted into one vector per type, each in parameter order. For LADDER1, "-7" becomes
// the only int and the other fifteen become doubles. "1e-300" is accepted as a tiny value rather
// than refused.
TEST(CallArguments, TypedValuesInParameterOrder) {
    auto set = ParseArguments(*FindExport("PeltoSetDouble"), Args({"demo\\level", "1.5"}));
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_EQ(set.arguments.strings, std::vector<std::string>{"demo\\level"});
    EXPECT_EQ(set.arguments.doubles, std::vector<double>{1.5});

    auto rule = ParseArguments(*FindExport("LADDER1"), Args({"-7", "1", "2", "3", "4", "5", "6", "7", "8",
                                                             "9", "10", "11", "12", "13", "14", "1e-300"}));
    ASSERT_TRUE(rule.ok) << rule.error;
    EXPECT_EQ(rule.arguments.ints, std::vector<int>{-7});
    ASSERT_EQ(rule.arguments.doubles.size(), 15u);
    EXPECT_EQ(rule.arguments.doubles[14], 1e-300);

    // Text forms the number parser must accept: nan, signed infinity, a leading plus, a negative
    // zero whose sign survives, and an uppercase exponent.
    auto special = ParseArguments(*FindExport("LATTICE2"), Args({"nan", "-inf", "+2", "-0", "1E3"}));
    ASSERT_TRUE(special.ok) << special.error;
    EXPECT_TRUE(std::isnan(special.arguments.doubles[0]));
    EXPECT_EQ(special.arguments.doubles[1], -INFINITY);
    EXPECT_EQ(special.arguments.doubles[2], 2.0);
    EXPECT_TRUE(std::signbit(special.arguments.doubles[3]));
    EXPECT_EQ(special.arguments.doubles[4], 1000.0);
}

// The caller's buffer is not typed on the command line. With three words given, PeltoWebRequest
// gets three strings, because its 65536-byte buffer takes position 0 and "host/path" moves to
// position 1.
TEST(CallArguments, TheToolSuppliesCallerBuffersOfTheirSize) {
    auto web = ParseArguments(*FindExport("PeltoWebRequest"), Args({"host/path", "a=1", "1"}));
    ASSERT_TRUE(web.ok) << web.error;
    ASSERT_EQ(web.arguments.strings.size(), 3u);
    EXPECT_EQ(web.arguments.strings[0].size(), 65536u);
    EXPECT_EQ(web.arguments.strings[1], "host/path");
    EXPECT_EQ(web.arguments.ints, std::vector<int>{1});

    // LATTICE1's buffer follows the given text, and it is 7 bytes.
    auto display = ParseArguments(*FindExport("LATTICE1"), Args({"JPY"}));
    ASSERT_TRUE(display.ok) << display.error;
    EXPECT_EQ(display.arguments.strings[0], "JPY");
    EXPECT_EQ(display.arguments.strings[1].size(), 7u);

    auto courier = ParseArguments(*FindExport("COURIER1"), Args({"COURIER", "news.txt"}));
    ASSERT_TRUE(courier.ok) << courier.error;
    EXPECT_EQ(courier.arguments.strings[0].size(), 65536u);
}

// The exchange's body is given as text, its length the tool's; the status is the tool's int. The
// export that copies out what an exchange left is the tool's own call after it, refused alone.
TEST(CallArguments, TheExchangeTakesItsBodyAsTextAndTheToolItsLength) {
    // Five words are given, but the call gets four strings and two ints. The 7 is the length of
    // the body {"a":1}, counted by the tool, and 500 is the given status. The usage text lists
    // only the five words the user types.
    auto exchange =
        ParseArguments(*FindExport("KelpaWebExchange"),
                       Args({"POST", "127.0.0.1/api", "Content-Type: application/json", "{\"a\":1}", "500"}));
    ASSERT_TRUE(exchange.ok) << exchange.error;
    EXPECT_EQ(
        exchange.arguments.strings,
        (std::vector<std::string>{"POST", "127.0.0.1/api", "Content-Type: application/json", "{\"a\":1}"}));
    EXPECT_EQ(exchange.arguments.ints, (std::vector<int>{7, 500}));
    EXPECT_EQ(exchange.arguments.outputs, std::vector<int>{0});
    EXPECT_EQ(kelpa::call::UsageOf(*FindExport("KelpaWebExchange")), " <text> <text> <text> <text> <int>");

    // Empty words still count as given, so four words including two empty ones are reported as 4.
    auto missing = ParseArguments(*FindExport("KelpaWebExchange"), Args({"GET", "127.0.0.1/api", "", ""}));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "KelpaWebExchange takes 5 arguments, 4 given");

    // The result export is refused for any command line, since the tool itself calls it after
    // KelpaWebExchange.
    auto result = ParseArguments(*FindExport("KelpaWebExchangeResult"), Args({}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "KelpaWebExchangeResult copies out what an earlier call of the same thread left: kelpa-call "
              "calls it itself after that call (KelpaWebExchange)");
}

struct TextBufferCase {
    std::vector<std::string_view> given;
    int passed_length;
    std::size_t buffer_size;
};

class GetStringBuffer : public ::testing::TestWithParam<TextBufferCase> {};

// The given length reaches the export unchanged, even when it is zero or negative, but the buffer
// never drops below one byte. For "0" and "-5" the buffer is 1 byte, while for "6" both the length
// and the buffer are 6. With no length given, both default to the stored-text maximum.
TEST_P(GetStringBuffer, LengthIsPassedAsGivenAndTheBufferHasAtLeastOneByte) {
    auto parsed = ParseArguments(*FindExport("PeltoGetString"), GetParam().given);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.arguments.ints, std::vector<int>{GetParam().passed_length});
    ASSERT_EQ(parsed.arguments.strings.size(), 2u);
    EXPECT_EQ(parsed.arguments.strings[0], "demo\\note");
    EXPECT_EQ(parsed.arguments.strings[1].size(), GetParam().buffer_size);
}

INSTANTIATE_TEST_SUITE_P(Lengths, GetStringBuffer,
                         ::testing::Values(TextBufferCase{{"demo\\note"},
                                                          static_cast<int>(contract::kStoredTextBytes),
                                                          contract::kStoredTextBytes},
                                           TextBufferCase{{"demo\\note", "6"}, 6, 6},
                                           TextBufferCase{{"demo\\note", "0"}, 0, 1},
                                           TextBufferCase{{"demo\\note", "-5"}, -5, 1}));

struct RefusedCase {
    std::string_view export_name;
    std::vector<std::string_view> given;
    std::string_view error;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithAClearMessage) {
    auto parsed = ParseArguments(*FindExport(GetParam().export_name), GetParam().given);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// Argument numbers in the messages count from 1, and "argument" is singular for a count of 1.
// "2147483648" is one past the largest 32-bit int, so it is refused rather than wrapped. An empty
// word is not a number. A comma is not a decimal point. For an export with an optional last
// argument, the message says so.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refused,
    ::testing::Values(
        RefusedCase{"PeltoSetInteger", {"demo\\count"}, "PeltoSetInteger takes 2 arguments, 1 given"},
        RefusedCase{"PeltoGetInteger", {"a", "b"}, "PeltoGetInteger takes 1 argument, 2 given"},
        RefusedCase{
            "PeltoSetInteger", {"demo\\count", "12abc"}, "argument 2 \"12abc\" is not a 32-bit whole number"},
        RefusedCase{"PeltoSetInteger",
                    {"demo\\count", "2147483648"},
                    "argument 2 \"2147483648\" is not a 32-bit whole number"},
        RefusedCase{"PeltoSetInteger", {"demo\\count", ""}, "argument 2 \"\" is not a 32-bit whole number"},
        RefusedCase{"PeltoSetDouble", {"demo\\level", "1,5"}, "argument 2 \"1,5\" is not a number"},
        RefusedCase{"PeltoGetString", {}, "PeltoGetString takes 2 arguments (the last optional), 0 given"},
        RefusedCase{"PeltoGetString",
                    {"demo\\note", "6x"},
                    "buffer length \"6x\" is not a whole number up to 1048576"},
        RefusedCase{"PeltoWebRequest", {"host/path", "a=1"}, "PeltoWebRequest takes 3 arguments, 2 given"},
        RefusedCase{
            "RIPTIDE1", {"1", "2", "3", "4", "5", "6", "7", "x"}, "argument 8 \"x\" is not a number"}));

// Each placeholder is preceded by a space, so the usage text can follow the export name directly.
// An optional argument is shown in brackets.
TEST(CallArguments, UsageNamesWhatTheCommandLineTakes) {
    EXPECT_EQ(kelpa::call::UsageOf(*FindExport("PeltoGetString")), " <text> [<buffer length>]");
    EXPECT_EQ(kelpa::call::UsageOf(*FindExport("PeltoWebRequest")), " <text> <text> <int>");
    EXPECT_EQ(kelpa::call::UsageOf(*FindExport("LATTICE3")), " <number> <number> <number> <number> <number>");
}

// Bytes outside printable ASCII, including CR and LF, become \x plus two uppercase hex digits, so
// one result stays on one output line. DoubleText gives the shortest text that reads back as the
// same double: 0.0 is "0", while 0.1+0.2 needs 17 significant digits.
TEST(CallArguments, PrintedTextIsOneLine) {
    EXPECT_EQ(kelpa::call::PrintableText("0.01;\xA5"), "0.01;\\xA5");
    EXPECT_EQ(kelpa::call::PrintableText("a\r\nb"), "a\\x0D\\x0Ab");
    EXPECT_EQ(kelpa::call::DoubleText(1.5), "1.5");
    EXPECT_EQ(kelpa::call::DoubleText(0.0), "0");
    EXPECT_EQ(kelpa::call::DoubleText(0.1 + 0.2), "0.30000000000000004");
}

// Lines end at either LF or CRLF. An empty line in the middle is kept, but a final newline adds no
// empty last line.
TEST(CallArguments, BatchLinesAndTabSeparatedWords) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(kelpa::call::SplitLines("a\tb\r\n\nc"), (V{"a\tb", "", "c"}));
    EXPECT_EQ(kelpa::call::SplitLines("a\n"), (V{"a"}));
    // Only tabs separate words, so "two words" stays one word. A trailing tab yields an empty
    // final word, while empty input yields no words at all.
    EXPECT_EQ(kelpa::call::SplitWords("KELPA_BASE.dll\tPeltoSetString\tdemo\\note\ttwo words\t"),
              (V{"KELPA_BASE.dll", "PeltoSetString", "demo\\note", "two words", ""}));
    EXPECT_EQ(kelpa::call::SplitWords(""), V{});
}

}  // namespace
