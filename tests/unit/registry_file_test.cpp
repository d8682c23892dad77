// The registry editor's text format of kelpa-call's store commands: what is written for each kind
// of value, that reading gives back exactly what was written, and what a file must not hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_file.h"

namespace kelpa::call {
namespace {

// Builds a value of kTypeText with its boolean field false, the form most rows here use.
FileValue Text(std::string name, std::string data) {
    return {std::move(name), false, kTypeText, std::move(data)};
}

// Each key is written in full below HKEY_CURRENT_USER, with CRLF line ends and a blank line after
// its values. The empty name is written as @, and quotes and backslashes in quoted text get a
// backslash. Text data holding a line end is not quoted but written as hex(1) with a 00 byte
// added, and the dword's four bytes 2a 00 00 00 are written as eight digits, 0000002a. Type 7 is
// given as raw bytes and written as hex(7) unchanged.
TEST(RegistryFile, WritesTheRegistryEditorsForms) {
    const std::vector<FileKey> keys = {
        {"Software\\TORVANEXIAL", false, {Text("", "root value"), Text("say \"hi\"", "C:\\dir\\")}},
        {"Software\\TORVANEXIAL\\prod",
         false,
         {Text("empty", ""),
          Text("two\nlines", "a\nb"),
          {"count", false, kTypeDword, std::string("\x2a\0\0\0", 4)},
          {"raw", false, kTypeBinary, std::string("\x01\xff", 2)},
          {"multi", false, 7, std::string("a\0\0", 3)}}},
    };
    EXPECT_EQ(FormatRegistryFile(keys),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\TORVANEXIAL]\r\n"
              "@=\"root value\"\r\n"
              "\"say \\\"hi\\\"\"=\"C:\\\\dir\\\\\"\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\TORVANEXIAL\\prod]\r\n"
              "\"empty\"=\"\"\r\n"
              "\"two\nlines\"=hex(1):61,0a,62,00\r\n"
              "\"count\"=dword:0000002a\r\n"
              "\"raw\"=hex:01,ff\r\n"
              "\"multi\"=hex(7):61,00,00\r\n"
              "\r\n");
}

// The round trip covers bytes above 0x7f in names, keys and data, control characters in text, text
// of 5000 bytes, 300 binary bytes, empty binary data, entries whose boolean field is true, a key
// with no values, and ten levels of nesting.
TEST(RegistryFile, ReadsBackExactlyWhatItWrote) {
    std::vector<FileKey> keys = {
        {"Software\\TORVANEXIAL", false, {Text("", "x"), Text("q\"uote", "back\\slash \"both\"")}},
        {"Software\\TORVANEXIAL\\caf\xe9",
         false,
         {Text("\xe9t\xe9", "\xe0 la \xfc"),
          Text("empty", ""),
          Text("ctl", "a\r\nb\x01"),
          Text("longest", std::string(259, 'l')),
          Text("longer", std::string(5000, 'm')),
          {"bytes", false, kTypeBinary, std::string(300, '\x7f')},
          {"none", false, kTypeBinary, ""},
          {"gone", true, kTypeText, ""}}},
        {"Software\\TORVANEXIAL\\removed", true, {}},
    };
    std::string path = "Software\\TORVANEXIAL";
    for (int level = 1; level <= 10; ++level) {
        path += "\\level" + std::to_string(level);
        keys.push_back({path, false, {Text("depth", std::to_string(level))}});
    }
    const ParsedFile parsed = ParseRegistryFile(FormatRegistryFile(keys));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Equality over the whole key list means order, names, types, flags and every data byte all
    // come back unchanged.
    EXPECT_EQ(parsed.keys, keys);
}

// Other writers may end lines with LF alone, add lines starting with ";", and break hex data with
// a trailing backslash and indent the next line. hex(1) bytes 68,69,00,7a read as "hi": the text
// ends at the first 00 byte. Upper-case dword digits give four 0xff bytes.
TEST(RegistryFile, ReadsLineEndsCommentsAndContinuedHexOfOtherWriters) {
    const ParsedFile parsed = ParseRegistryFile(
        "REGEDIT4\n\n; made by hand\n[HKEY_CURRENT_USER\\Software\\TORVANEXIAL\\p]\n"
        "\"b\"=hex:01,02,\\\n  03\n\"c\"=hex(1):68,69,00,7a\n\"d\"=dword:FFFFFFFF\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.keys.size(), 1u);
    EXPECT_EQ(parsed.keys[0].values, (std::vector<FileValue>{{"b", false, kTypeBinary, "\x01\x02\x03"},
                                                             Text("c", "hi"),
                                                             {"d", false, kTypeDword, "\xff\xff\xff\xff"}}));
}

struct Refusal {
    const char* name;
    std::string text;
    std::string error;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class RegistryFileRefusal : public ::testing::TestWithParam<Refusal> {};

// A refusal names only the first line at fault and leaves the key list empty, so a file with any
// bad line yields no keys at all.
TEST_P(RegistryFileRefusal, NamesTheFirstLineAtFault) {
    const ParsedFile parsed = ParseRegistryFile(GetParam().text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, GetParam().error);
    EXPECT_TRUE(parsed.keys.empty());
}

const std::string kKey = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\TORVANEXIAL]\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryFileRefusal,
    ::testing::Values(
        Refusal{"NoHeader", "[HKEY_CURRENT_USER\\x]\n", "line 1: the first line is not \"REGEDIT4\""},
        Refusal{"UnicodeHeader", "Windows Registry Editor Version 5.00\n",
                "line 1: the first line is not \"REGEDIT4\""},
        Refusal{"OtherRoot", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\x]\n",
                "line 2: the key \"HKEY_LOCAL_MACHINE\\Software\\x\" is not below HKEY_CURRENT_USER"},
        Refusal{"ValueFirst", "REGEDIT4\n\"a\"=\"b\"\n", "line 2: a value before any key"},
        Refusal{"UnclosedKey", "REGEDIT4\n[HKEY_CURRENT_USER\\x\n",
                "line 2: a key line without its closing \"]\""},
        Refusal{"UnclosedText", kKey + "\"a\"=\"b\n", "line 3: a quoted text without its closing quote"},
        Refusal{"OddEscape", kKey + "\"a\"=\"b\\n\"\n",
                "line 3: a backslash in a quoted text that is not \\\\ or \\\""},
        Refusal{"ShortDword", kKey + "\"a\"=dword:1\n",
                "line 3: a dword that is not eight hexadecimal digits"},
        Refusal{"BadByte", kKey + "\"a\"=hex:1g\n", "line 3: \"1g\" is not a byte in hexadecimal"},
        Refusal{"TrailingComma", kKey + "\"a\"=hex:01,\n", "line 3: hexadecimal data end with a comma"},
        Refusal{"ContinuedPastEnd", kKey + "\"a\"=hex:01,\\\n",
                "line 3: hexadecimal data go on past the end of the file"},
        Refusal{"NoEquals", kKey + "\"a\" \"b\"\n", "line 3: a value's name without \"=\" after it"},
        Refusal{"Stray", kKey + "a=b\n", "line 3: a line that is neither a key, a value nor a comment"},
        Refusal{"UnknownData", kKey + "\"a\"=word:1\n",
                "line 3: a value that is neither text, dword, hex nor -"}),
    [](const auto& info) { return std::string(info.param.name); });

// The root matches without regard to case, "Prod" below "TORVANEXIAL" included. It must end at a
// backslash or at the key's end, so "TORVANEXIALX" is refused, and a doubled, trailing or leading
// backslash would leave an empty level and is refused.
TEST(RegistryFile, KeysAtOrBelowARootHaveNoEmptyLevel) {
    const struct {
        const char* key;
        bool at_or_below;
    } rows[] = {
        {"Software\\TORVANEXIAL", true},
        {"software\\torvanexial\\Prod\\sub", true},
        {"Software\\TORVANEXIALX", false},
        {"Software\\TORVANEXIAL\\\\prod", false},
        {"Software\\TORVANEXIAL\\", false},
        {"Software", false},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
        {"\\Software\\TORVANEXIAL", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsAtOrBelow(row.key, "Software\\TORVANEXIAL"), row.at_or_below) << row.key;
    }
}

}  // namespace
}  // namespace kelpa::call
