// The variable store through the shipping exports of every deliverable, checked through the
// registry itself: where each variable lands, its stored form, what each export answers, and how
// the caller's path string is cut.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "export_table.h"
#include "loaded_library.h"
#include "registry_view.h"
#include "store_exports.h"

namespace kelpa::test {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// What the store stores for `text`: a REG_SZ value whose data are the text's bytes, its length
// and no NUL.
void ExpectStoredText(const std::string& key_path, const std::string& value_name, const std::string& text) {
    const auto value = QueryValue(key_path, value_name);
    ASSERT_TRUE(value.has_value()) << key_path << " : " << value_name;
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    std::string data = value->data;
#ifdef _WIN32
    // Wine keeps a REG_SZ with a terminating NUL even when the length given leaves it out, so here
    // only the text can be checked; the native suite checks the exact length passed.
    if (data.size() == text.size() + 1 && data.back() == '\0') {
        data.pop_back();
    }
#endif
    EXPECT_EQ(data, text);
}

class VariableStore : public ::testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override {
        DeleteKeyTree(kStoreRootPath);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(library_.IsLoaded()) << GetParam();
        ASSERT_TRUE(store_.AllResolved());
    }
    void TearDown() override { DeleteKeyTree(kStoreRootPath); }

    LoadedLibrary library_{std::string(GetParam())};
    StoreExports store_{library_};
};

TEST_P(VariableStore, IntegersAreStoredAsDecimalTextAndReadBackExactly) {
    const struct {
        int value;
        const char* text;
    } rows[] = {{-42, "-42"}, {0, "0"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_EQ(store_.SetInteger("prod\\counter", row.value), 0);
        ExpectStoredText(StorePath("prod"), "counter", row.text);
        EXPECT_EQ(store_.GetInteger("prod\\counter"), row.value);
        EXPECT_EQ(store_.GetDouble("prod\\counter"), static_cast<double>(row.value));
        EXPECT_EQ(store_.GetString("prod\\counter"), row.text);
    }
}

TEST_P(VariableStore, DoublesAreStoredWithSixDecimalsAndReadBackFromThatText) {
    const struct {
        double value;
        std::string text;
        double read_back;
        int read_as_integer;
    } rows[] = {
        {1.5, "1.500000", 1.5, 1},
        {2.0 / 3.0, "0.666667", 0.666667, 0},
        {4e-7, "0.000000", 0.0, 0},
        {-0.0, "-0.000000", -0.0, 0},
        {1.75, "1.750000", 1.75, 1},
        {-1.5, "-1.500000", -1.5, -1},
        {123456789.125, "123456789.125000", 123456789.125, 123456789},
        // The longest text there is: the double nearest 1e120 has 120 integer digits.
        {1e120,
         "999999999999999980003468347394201181668805192897008518188648311830772414627428725464789434929992439"
         "754"
         "776075181077037056.000000",
         1e120, INT_MAX},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_EQ(store_.SetDouble("prod\\level", row.value), 0);
        ExpectStoredText(StorePath("prod"), "level", row.text);
        const double read = store_.GetDouble("prod\\level");
        EXPECT_EQ(read, row.read_back);
        EXPECT_EQ(std::signbit(read), std::signbit(row.read_back));
        EXPECT_EQ(store_.GetInteger("prod\\level"), row.read_as_integer);
    }
}

// Such a value could never be read back as it was given: refused, and nothing is created.
TEST_P(VariableStore, DoublesWithoutAFittingTextAreRefused) {
    for (double value : {std::nextafter(1e120, kInfinity), -std::nextafter(1e119, kInfinity), 1e300,
                         kInfinity, -kInfinity, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(store_.SetDouble("prod\\level", value), -1);
        EXPECT_FALSE(KeyExists(kStoreRootPath));
    }
    EXPECT_EQ(store_.SetDouble("prod\\level", -1e119), 0);
    EXPECT_EQ(store_.GetDouble("prod\\level"), -1e119);
}

TEST_P(VariableStore, GetsConvertTheLeadingNumberOfAnyText) {
    const struct {
        const char* text;
        int as_integer;
        double as_double;
    } rows[] = {
        {"12abc", 12, 12.0},
        {" 7", 7, 7.0},
        {"abc", 0, 0.0},
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"5", 5, 5.0},
        {"2e2", 2, 200.0},
        {"\t-.5e1x", 0, -5.0},
        {"1e999", 1, kInfinity},
        {"0x10", 0, 0.0},
        {"inf", 0, 0.0},
        {"nan", 0, 0.0},
        {"+3.25", 3, 3.25},
        {"", 0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_EQ(store_.SetString("text", row.text), 0);
        EXPECT_EQ(store_.GetInteger("text"), row.as_integer);
        EXPECT_EQ(store_.GetDouble("text"), row.as_double);
    }
}

TEST_P(VariableStore, MissingVariablesReadAsZeroAndTheEmptyText) {
    auto expect_nothing = [this](const char* path) {
        SCOPED_TRACE(path);
        EXPECT_EQ(store_.GetInteger(path), 0);
        EXPECT_EQ(store_.GetDouble(path), 0.0);
        std::string path_copy = path;
        char buffer[16] = "old text";
        EXPECT_EQ(store_.get_string(path_copy.data(), buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "");
    };
    expect_nothing("counter");  // the root key does not exist yet
    expect_nothing("prod\\counter");
    ASSERT_EQ(store_.SetInteger("prod\\other", 1), 0);
    expect_nothing("prod\\counter");  // the key exists, the value does not
    expect_nothing("counter");
    EXPECT_FALSE(QueryValue(StorePath("prod"), "counter").has_value());  // reading created nothing
}

TEST_P(VariableStore, GetStringAnswersTheLengthOrTheRoomNeeded) {
    ASSERT_EQ(store_.SetString("greeting", "hello"), 0);
    const struct {
        int buffer_len;
        int result;
        const char* buffer_after;
    } rows[] = {
        {6, 5, "hello"},
        {100, 5, "hello"},
        {5, 6, ""},
        {1, 6, ""},
        // A buffer said to have no room is not written at all.
        {0, 6, "untouched"},
        {-1, 6, "untouched"},
        {INT_MIN, 6, "untouched"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.buffer_len);
        char path[] = "greeting";
        char buffer[16] = "untouched";
        EXPECT_EQ(store_.get_string(path, buffer, row.buffer_len), row.result);
        EXPECT_STREQ(buffer, row.buffer_after);
    }
}

// A text of 260 characters fills the 260-byte read buffer (the most PeltoGetString writes) with no
// room for a NUL (natively, and on Windows, which keep the bytes given; Wine adds a NUL and the data
// no longer fit): not read.
TEST_P(VariableStore, TextsAreStoredWhateverTheirLengthAndReadUpTo259Characters) {
    constexpr std::size_t kReadBytes = contract::kStoredTextBytes;
    const struct {
        std::size_t length;
        int read_result;
    } rows[] = {{0, 0}, {1, 1}, {kReadBytes - 1, kReadBytes - 1}, {kReadBytes, 0}, {kReadBytes + 40, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const std::string text(row.length, 't');
        ASSERT_EQ(store_.SetString("prod\\note", text), 0);
        ExpectStoredText(StorePath("prod"), "note", text);
        char path[] = "prod\\note";
        std::vector<char> buffer(1024, 'x');
        EXPECT_EQ(store_.get_string(path, buffer.data(), static_cast<int>(buffer.size())), row.read_result);
        EXPECT_EQ(std::string(buffer.data()), row.read_result == 0 ? "" : text);
    }
}

// A number is read through 128 bytes: a text of 127 characters is read whole, one of 128 not at all.
TEST_P(VariableStore, NumbersAreReadFromTextsOfUpTo127Characters) {
    const std::string longest = "1" + std::string(126, '0');
    ASSERT_EQ(store_.SetString("number", longest), 0);
    EXPECT_EQ(store_.GetDouble("number"), 1e126);
    EXPECT_EQ(store_.GetInteger("number"), INT_MAX);

    ASSERT_EQ(store_.SetString("number", longest + "0"), 0);
    EXPECT_EQ(store_.GetDouble("number"), 0.0);
    EXPECT_EQ(store_.GetInteger("number"), 0);
}

struct PathCase {
    const char* path;
    const char* key_part;  // "" for the root key itself
    const char* value_name;
    const char* path_after;
    // The text is the caller's path string itself (one array passed twice): it is stored as it
    // reads after the cut.
    bool text_is_the_path = false;
    const char* stored_text = "value";
};

TEST_P(VariableStore, PathsNameKeyAndValueAndTheCallersStringIsCut) {
    const PathCase rows[] = {
        {"counter", "", "counter", "counter"},
        {"prod\\counter", "prod", "counter", "prod"},
        {"prod\\sub\\counter", "prod\\sub", "counter", "prod\\sub"},
        {"\\counter", "", "\\counter", "\\counter"},
        {"prod\\", "prod", "", "prod"},  // the key's unnamed default value
        {"", "", "", ""},
        {"prod\\counter", "prod", "counter", "prod", true, "prod"},
        {"prod\\sub\\counter", "prod\\sub", "counter", "prod\\sub", true, "prod\\sub"},
        {"counter", "", "counter", "counter", true, "counter"},
    };
    for (const PathCase& row : rows) {
        SCOPED_TRACE(std::string(row.path) + (row.text_is_the_path ? " (as its own text)" : ""));
        std::string path = row.path;
        ASSERT_EQ(store_.set_string(path.data(), row.text_is_the_path ? path.data() : "value"), 0);
        EXPECT_STREQ(path.c_str(), row.path_after);
        ExpectStoredText(StorePath(row.key_part), row.value_name, row.stored_text);
        DeleteKeyTree(kStoreRootPath);
    }
}

// Every export that takes a variable path cuts the caller's string the same way.
TEST_P(VariableStore, EveryExportTakingAPathCutsItAtTheSeparator) {
    char buffer[16];
    const std::vector<std::pair<const char*, std::function<void(char*)>>> calls = {
        {"PeltoSetInteger", [&](char* path) { store_.set_integer(path, 1); }},
        {"PeltoGetInteger", [&](char* path) { store_.get_integer(path); }},
        {"PeltoSetDouble", [&](char* path) { store_.set_double(path, 1.0); }},
        {"PeltoGetDouble", [&](char* path) { store_.get_double(path); }},
        {"PeltoSetString", [&](char* path) { store_.set_string(path, "x"); }},
        {"PeltoGetString", [&](char* path) { store_.get_string(path, buffer, sizeof buffer); }},
        {"PeltoDeleteVar", [&](char* path) { store_.delete_var(path); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        char path[] = "prod\\sub\\counter";
        call(path);
        EXPECT_STREQ(path, "prod\\sub");
        char no_separator[] = "\\counter";
        call(no_separator);
        EXPECT_STREQ(no_separator, "\\counter");
    }
    // PeltoDeleteKey takes a key name, not a path: it stays as it was.
    char key_name[] = "prod\\sub";
    store_.delete_key(key_name);
    EXPECT_STREQ(key_name, "prod\\sub");
}

TEST_P(VariableStore, AStringReusedAfterItsCutNamesAnotherVariable) {
    char path[] = "prod\\counter";
    ASSERT_EQ(store_.set_integer(path, 1), 0);
    ASSERT_EQ(store_.set_integer(path, 2), 0);
    ExpectStoredText(StorePath("prod"), "counter", "1");
    ExpectStoredText(StorePath(""), "prod", "2");
}

TEST_P(VariableStore, TheLongestPathsWorkAndLongerOnesAreRefusedWithNothingChanged) {
    const std::string longest_key_part = std::string(100, 'k') + "\\" + std::string(137, 'k');  // 238
    const std::string longest_value_name(259, 'v');
    ASSERT_EQ(store_.SetInteger(longest_key_part + "\\" + longest_value_name, 5), 0);
    ExpectStoredText(StorePath(longest_key_part), longest_value_name, "5");
    EXPECT_EQ(store_.GetInteger(longest_key_part + "\\" + longest_value_name), 5);
    ASSERT_EQ(store_.SetInteger(longest_value_name, 6), 0);
    EXPECT_EQ(store_.GetInteger(longest_value_name), 6);
    DeleteKeyTree(kStoreRootPath);

    for (const std::string& too_long :
         {longest_key_part + "k\\counter", longest_value_name + "v", "prod\\" + longest_value_name + "v"}) {
        SCOPED_TRACE(too_long.size());
        std::string path = too_long;
        EXPECT_EQ(store_.set_integer(path.data(), 1), -1);
        EXPECT_EQ(store_.set_string(path.data(), "x"), -1);
        EXPECT_EQ(store_.get_integer(path.data()), 0);
        EXPECT_EQ(store_.delete_var(path.data()), -1);
        EXPECT_EQ(path, too_long);
        EXPECT_FALSE(KeyExists(kStoreRootPath));
    }
}

TEST_P(VariableStore, NullPointersAreRefusedAndWriteNothing) {
    EXPECT_EQ(store_.set_integer(nullptr, 1), -1);
    EXPECT_EQ(store_.set_double(nullptr, 1.0), -1);
    EXPECT_EQ(store_.set_string(nullptr, "x"), -1);
    EXPECT_EQ(store_.get_integer(nullptr), 0);
    EXPECT_EQ(store_.get_double(nullptr), 0.0);
    char buffer[8] = "old";
    EXPECT_EQ(store_.get_string(nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(store_.delete_var(nullptr), -1);
    EXPECT_EQ(store_.delete_key(nullptr), -1);

    ASSERT_EQ(store_.SetString("prod\\counter", "7"), 0);
    char path[] = "prod\\counter";
    EXPECT_EQ(store_.set_string(path, nullptr), -1);
    EXPECT_EQ(store_.get_string(path, nullptr, 8), 0);
    EXPECT_STREQ(path, "prod\\counter");
    ExpectStoredText(StorePath("prod"), "counter", "7");
}

TEST_P(VariableStore, DeleteVarRemovesTheValueOnceAndLeavesItsKey) {
    ASSERT_EQ(store_.SetInteger("prod\\counter", 3), 0);
    EXPECT_EQ(store_.DeleteVar("prod\\counter"), 0);
    EXPECT_FALSE(QueryValue(StorePath("prod"), "counter").has_value());
    EXPECT_TRUE(KeyExists(StorePath("prod")));
    EXPECT_EQ(store_.DeleteVar("prod\\counter"), -1);
    EXPECT_EQ(store_.DeleteVar("absent\\counter"), -1);
    EXPECT_EQ(store_.GetInteger("prod\\counter"), 0);
}

// Subkeys of every name length up to the registry's 255 characters, at several depths, some made
// by other programs beyond the paths the store itself can name.
TEST_P(VariableStore, DeleteKeyRemovesTheWholeTreeBelowTheKey) {
    const std::string longest_name(255, 'n');
    for (const std::string& key_part :
         {std::string("tree"), std::string("tree\\a"), "tree\\" + longest_name,
          "tree\\" + longest_name + "\\deep", "tree\\" + longest_name + "\\" + longest_name,
          std::string("tree\\b\\c\\d"), std::string("tree\\B2"), std::string("other")}) {
        SetValue(StorePath(key_part), "first", REG_SZ, "1");
        SetValue(StorePath(key_part), "", REG_BINARY, "default");
    }
    ASSERT_EQ(store_.SetString("tree\\b\\second", "two"), 0);
    ASSERT_EQ(store_.SetString("other\\second", "two"), 0);

    EXPECT_EQ(store_.DeleteKey("tree"), 0);
    EXPECT_FALSE(KeyExists(StorePath("tree")));
    ExpectStoredText(StorePath("other"), "second", "two");
    EXPECT_EQ(store_.DeleteKey("tree"), -1);
    EXPECT_EQ(store_.DeleteKey("never"), -1);
}

TEST_P(VariableStore, DeleteKeyWithTwoLevelsRemovesOnlyTheLowerOne) {
    ASSERT_EQ(store_.SetInteger("up\\low\\counter", 1), 0);
    ASSERT_EQ(store_.SetInteger("up\\low\\under\\counter", 2), 0);
    ASSERT_EQ(store_.SetInteger("up\\counter", 3), 0);
    ASSERT_EQ(store_.SetInteger("up\\beside\\counter", 4), 0);
    EXPECT_EQ(store_.DeleteKey("up\\low"), 0);
    EXPECT_FALSE(KeyExists(StorePath("up\\low")));
    EXPECT_EQ(store_.GetInteger("up\\counter"), 3);
    EXPECT_EQ(store_.GetInteger("up\\beside\\counter"), 4);
}

// Key names are passed to the registry as they are: a leading backslash is no relative key path,
// and a trailing one is ignored. The empty name, which the registry would take for the root key
// itself, is refused: it must not remove every variable of the user.
TEST_P(VariableStore, DeleteKeyPassesOddNamesToTheRegistryUnchanged) {
    ASSERT_EQ(store_.SetInteger("prod\\sub\\counter", 1), 0);
    ASSERT_EQ(store_.SetInteger("counter", 2), 0);
    EXPECT_EQ(store_.DeleteKey("\\prod"), -1);
    EXPECT_TRUE(KeyExists(StorePath("prod\\sub")));
    EXPECT_EQ(store_.DeleteKey("PROD\\sub\\"), 0);
    EXPECT_FALSE(KeyExists(StorePath("prod\\sub")));
    EXPECT_TRUE(KeyExists(StorePath("prod")));
    EXPECT_EQ(store_.DeleteKey(""), -1);
    EXPECT_TRUE(KeyExists(StorePath("prod")));
    EXPECT_EQ(store_.GetInteger("counter"), 2);
}

// The value's type is not examined, and its data count up to their first NUL.
TEST_P(VariableStore, ValuesWrittenByOtherProgramsAreReadAsText) {
    SetValue(StorePath("other"), "terminated", REG_SZ, std::string("42\0", 3));
    SetValue(StorePath("other"), "binary", REG_BINARY, "7 apples");
    SetValue(StorePath("other"), "inner_nul", REG_SZ, std::string("ab\0cd", 5));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(store_.GetInteger("other\\terminated"), 42);
    EXPECT_EQ(store_.GetString("other\\terminated"), "42");
    EXPECT_EQ(store_.GetString("other\\binary"), "7 apples");
    EXPECT_EQ(store_.GetInteger("other\\binary"), 7);
    EXPECT_EQ(store_.GetString("other\\inner_nul"), "ab");

    SetValue(StorePath("other"), "replaced", REG_BINARY, "\x01\x02\x03\x04");
    ASSERT_EQ(store_.SetString("other\\replaced", "text"), 0);
    ExpectStoredText(StorePath("other"), "replaced", "text");
}

TEST_P(VariableStore, NamesAreComparedWithoutRegardToCase) {
    ASSERT_EQ(store_.SetInteger("Prod\\Counter", 9), 0);
    EXPECT_EQ(store_.GetInteger("PROD\\counter"), 9);
    EXPECT_EQ(store_.DeleteVar("prod\\COUNTER"), 0);
}

INSTANTIATE_TEST_SUITE_P(AllDeliverables, VariableStore, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param); });

// Every deliverable works on the same variables: one writes, another loaded in the same process
// reads, changes and deletes.
class SharedVariables : public ::testing::TestWithParam<std::pair<std::string_view, std::string_view>> {
protected:
    void SetUp() override {
        DeleteKeyTree(kStoreRootPath);
        ASSERT_TRUE(writer_library_.IsLoaded() && reader_library_.IsLoaded());
        ASSERT_TRUE(writer_.AllResolved() && reader_.AllResolved());
    }
    void TearDown() override { DeleteKeyTree(kStoreRootPath); }

    LoadedLibrary writer_library_{std::string(GetParam().first)};
    LoadedLibrary reader_library_{std::string(GetParam().second)};
    StoreExports writer_{writer_library_};
    StoreExports reader_{reader_library_};
};

TEST_P(SharedVariables, AVariableWrittenThroughOneIsReadThroughTheOther) {
    ASSERT_EQ(writer_.SetInteger("shared\\count", -17), 0);
    ASSERT_EQ(writer_.SetDouble("shared\\level", 0.125), 0);
    ASSERT_EQ(writer_.SetString("shared\\name", "grid"), 0);
    EXPECT_EQ(reader_.GetInteger("shared\\count"), -17);
    EXPECT_EQ(reader_.GetDouble("shared\\level"), 0.125);
    EXPECT_EQ(reader_.GetString("shared\\name"), "grid");

    ASSERT_EQ(reader_.SetInteger("shared\\count", 18), 0);
    EXPECT_EQ(writer_.GetInteger("shared\\count"), 18);
    EXPECT_EQ(reader_.DeleteVar("shared\\name"), 0);
    EXPECT_EQ(writer_.GetString("shared\\name"), "");
    EXPECT_EQ(reader_.DeleteKey("shared"), 0);
    EXPECT_EQ(writer_.GetDouble("shared\\level"), 0.0);
}

std::vector<std::pair<std::string_view, std::string_view>> EachDeliverableWithTheNext() {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    const std::size_t count = std::size(kDeliverables);
    for (std::size_t i = 0; i < count; ++i) {
        pairs.emplace_back(kDeliverables[i], kDeliverables[(i + 1) % count]);
    }
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, SharedVariables, ::testing::ValuesIn(EachDeliverableWithTheNext()),
                         [](const auto& info) {
                             return std::string(info.param.first) + "_to_" + std::string(info.param.second);
                         });

#ifdef _WIN32
// Persistence across processes: ctest runs the write in one process, restarts the Wine server so
// that the registry goes to disk and is loaded afresh, and runs the read in a second process. Both
// are disabled in the ordinary run, which would otherwise wipe the variables between the two.
constexpr char kPersistentKey[] = "persistence";

TEST(StorePersistence, DISABLED_WriteBeforeRestart) {
    DeleteKeyTree(kStoreRootPath);
    LoadedLibrary library("KELPA_BASE");
    const StoreExports store(library);
    ASSERT_TRUE(store.AllResolved());
    const std::string key(kPersistentKey);
    ASSERT_EQ(store.SetInteger(key + "\\count", 4711), 0);
    ASSERT_EQ(store.SetDouble(key + "\\level", -2.5), 0);
    ASSERT_EQ(store.SetString(key + "\\name", "survives"), 0);
}

TEST(StorePersistence, DISABLED_ReadAfterRestart) {
    LoadedLibrary library("KELPA_LADDER2");
    const StoreExports store(library);
    ASSERT_TRUE(store.AllResolved());
    const std::string key(kPersistentKey);
    EXPECT_EQ(store.GetInteger(key + "\\count"), 4711);
    EXPECT_EQ(store.GetDouble(key + "\\level"), -2.5);
    EXPECT_EQ(store.GetString(key + "\\name"), "survives");
    ExpectStoredText(StorePath(key), "name", "survives");
    // Removed once read, so that a later run cannot pass on what this one left.
    EXPECT_EQ(store.DeleteKey(key), 0);
    DeleteKeyTree(kStoreRootPath);
}
#endif

}  // namespace
}  // namespace kelpa::test
