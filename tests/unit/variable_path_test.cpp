// How a variable path names its key and value, and how the caller's string is cut.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "variable_path.h"

namespace kelpa::store {
namespace {

// A path as given, the key path and value name it must split into, and what the caller's string
// holds after the split.
struct SplitCase {
    const char* path;
    const char* key_path;
    const char* value_name;
    const char* caller_string_after;
};

// Failure output shows the path in quotes, so empty and backslash-only paths can be seen.
void PrintTo(const SplitCase& split, std::ostream* out) { *out << '"' << split.path << '"'; }

class SplitPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPath, NamesKeyAndValueAndCutsTheCallersString) {
    std::string path = GetParam().path;
    // SplitVariablePath writes into the caller's buffer, so path is a copy the test can inspect. A
    // terminator replaces the separating backslash, so prod\counter leaves prod, and a path
    // without a separator stays as it was.
    const auto location = SplitVariablePath(path.data());
    ASSERT_TRUE(location.has_value());
    // key_path and value_name are compared up to a terminator, so each must end in one.
    EXPECT_STREQ(location->key_path.data(), GetParam().key_path);
    EXPECT_STREQ(location->value_name.data(), GetParam().value_name);
    EXPECT_STREQ(path.c_str(), GetParam().caller_string_after);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPath,
    ::testing::Values(SplitCase{"counter", "Software\\TORVANEXIAL", "counter", "counter"},
                      SplitCase{"prod\\counter", "Software\\TORVANEXIAL\\prod", "counter", "prod"},
                      SplitCase{"prod\\sub\\counter", "Software\\TORVANEXIAL\\prod\\sub", "counter",
                                "prod\\sub"},
                      // A backslash as the first character is part of the value name.
                      SplitCase{"\\counter", "Software\\TORVANEXIAL", "\\counter", "\\counter"},
                      SplitCase{"\\", "Software\\TORVANEXIAL", "\\", "\\"},
                      // Nothing after the separator: the key's unnamed default value.
                      SplitCase{"prod\\", "Software\\TORVANEXIAL\\prod", "", "prod"},
                      SplitCase{"", "Software\\TORVANEXIAL", "", ""},
                      // Only the last backslash separates; the others stay in the key part as they are.
                      SplitCase{"\\prod\\counter", "Software\\TORVANEXIAL\\\\prod", "counter", "\\prod"},
                      SplitCase{"prod\\\\counter", "Software\\TORVANEXIAL\\prod\\", "counter", "prod\\"},
                      SplitCase{"\\\\", "Software\\TORVANEXIAL\\\\", "", "\\"}));

// The first split cuts the array to prod, so a second split finds no separator and names the value
// prod under the root.
TEST(SplitPath, ACallerReusingItsStringNamesAnotherVariableTheSecondTime) {
    char path[] = "prod\\counter";
    ASSERT_TRUE(SplitVariablePath(path).has_value());
    const auto second = SplitVariablePath(path);
    ASSERT_TRUE(second.has_value());
    EXPECT_STREQ(second->key_path.data(), "Software\\TORVANEXIAL");
    EXPECT_STREQ(second->value_name.data(), "prod");
}

TEST(SplitPath, NullIsRefused) { EXPECT_FALSE(SplitVariablePath(nullptr).has_value()); }

// Reading a path without cutting it finds what the split finds, and leaves the string whole.
TEST_P(SplitPath, IsLocatedAlikeWithoutTheCut) {
    const std::string path = GetParam().path;
    // LocateVariable takes the string as const, and for every SplitPath row it must agree with the
    // split of a copy.
    const auto located = LocateVariable(path.c_str());
    std::string split_copy = path;
    const auto split = SplitVariablePath(split_copy.data());
    ASSERT_TRUE(located.has_value());
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(located->key_path, split->key_path);
    EXPECT_EQ(located->value_name, split->value_name);
    EXPECT_STREQ(located->key_path.data(), GetParam().key_path);
}

TEST(LocateVariable, NullIsRefused) { EXPECT_FALSE(LocateVariable(nullptr).has_value()); }

// A key name and the key path LocateKey must give, or nullopt where the name must be refused.
struct KeyCase {
    const char* name;
    std::string key_name;
    std::optional<std::string> key_path;  // nothing: refused
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

class KeyNames : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyNames, NameTheKeyBelowTheRootOrAreRefused) {
    const auto key_path = LocateKey(GetParam().key_name.c_str());
    ASSERT_EQ(key_path.has_value(), GetParam().key_path.has_value());
    if (key_path) {
        EXPECT_EQ(std::string(key_path->data()), *GetParam().key_path);
    }
}

// Names are passed on as they are, only prefixed with the root and a backslash; the empty name
// gives the root alone. The shown root is 20 bytes, so with a backslash, 238 name bytes and a
// terminator the path fills 260.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyNames,
    ::testing::Values(
        KeyCase{"Root", "", "Software\\TORVANEXIAL"},
        KeyCase{"OneLevel", "prod", "Software\\TORVANEXIAL\\prod"},
        KeyCase{"Nested", "prod\\sub", "Software\\TORVANEXIAL\\prod\\sub"},
        // Left to the registry, which skips empty levels as it does for every export.
        KeyCase{"TrailingBackslash", "prod\\", "Software\\TORVANEXIAL\\prod\\"},
        KeyCase{"DoubledBackslash", "a\\\\b", "Software\\TORVANEXIAL\\a\\\\b"},
        KeyCase{"SpacesAndCodePage", "my prod\\\xe9t\xe9", "Software\\TORVANEXIAL\\my prod\\\xe9t\xe9"},
        KeyCase{"LeadingBackslash", "\\prod", std::nullopt},
        KeyCase{"Longest", std::string(238, 'k'), "Software\\TORVANEXIAL\\" + std::string(238, 'k')},
        KeyCase{"OneTooLong", std::string(239, 'k'), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocateKey, NullIsRefused) { EXPECT_FALSE(LocateKey(nullptr).has_value()); }

// A path beyond the two 260-byte areas is refused whole: no area overflows, and the caller's
// string is not cut.
struct LimitCase {
    const char* name;
    std::string path;
    std::optional<std::string> key_path;  // nothing: refused
    std::string value_name;
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

class PathLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PathLimits, LongestNamesFitAndOneMoreCharacterIsRefusedUntouched) {
    const LimitCase& row = GetParam();
    std::string path = row.path;
    // A refused path must leave path exactly as given, with no terminator written into it.
    const auto location = SplitVariablePath(path.data());
    ASSERT_EQ(location.has_value(), row.key_path.has_value());
    if (location) {
        EXPECT_EQ(location->key_path.data(), *row.key_path);
        EXPECT_EQ(location->value_name.data(), row.value_name);
    } else {
        EXPECT_EQ(path, row.path);
    }
}

// At these lengths, the key area holds the 20-byte root, a backslash, 238 bytes and a terminator
// in 260 bytes, and the value area holds 259 bytes and a terminator.
const std::string kLongestKeyPart(238, 'k');
const std::string kLongestValueName(259, 'v');

// The two limits are separate: a short key part lends no room to the value name, so
// KeyPartAndValueName260 is refused.
INSTANTIATE_TEST_SUITE_P(
    Limits, PathLimits,
    ::testing::Values(
        LimitCase{"KeyPart238", kLongestKeyPart + "\\v", "Software\\TORVANEXIAL\\" + kLongestKeyPart, "v"},
        LimitCase{"KeyPart239", kLongestKeyPart + "k\\v", std::nullopt, ""},
        LimitCase{"ValueName259", kLongestValueName, "Software\\TORVANEXIAL", kLongestValueName},
        LimitCase{"ValueName260", kLongestValueName + "v", std::nullopt, ""},
        LimitCase{"KeyPartAndValueName259", "prod\\" + kLongestValueName, "Software\\TORVANEXIAL\\prod",
                  kLongestValueName},
        LimitCase{"KeyPartAndValueName260", "prod\\" + kLongestValueName + "v", std::nullopt, ""},
        LimitCase{"BothLongest", kLongestKeyPart + "\\" + kLongestValueName,
                  "Software\\TORVANEXIAL\\" + kLongestKeyPart, kLongestValueName}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::store
