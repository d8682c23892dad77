// KelpaVersion in every deliverable: the number a program compares with its headers' version, and
// the text with the edition, cut to the room the caller gives and always NUL-terminated.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "export_table.h"
#include "loaded_library.h"

namespace kelpa::test {
namespace {

using VersionExport = decltype(&KelpaVersion);

// What the build was told: VERSION's text and number, and the edition's word.
constexpr char kVersion[] = KELPA_TEST_VERSION;
constexpr int kVersionNumber = KELPA_TEST_VERSION_NUMBER;
constexpr char kEditionWord[] = KELPA_TEST_EDITION_WORD;

// Bytes of a buffer no call may write past: the export is told less room than there is.
constexpr char kUntouched = '#';

class LibraryVersion : public ::testing::TestWithParam<std::string_view> {};

// Room given and the text read back: the whole text, then cut one byte short, to the version's
// first character, and no room at all (nothing written, not even the NUL).
struct RoomCase {
    const char* name;
    int room;  // -1: exactly the whole text and its NUL
    int keep;  // the characters of the whole text written before the NUL; -1: all
};

constexpr RoomCase kRoomCases[] = {
    {"whole", -1, -1},      {"one_short", -2, -2}, {"one_character", 2, 1},
    {"only_the_nul", 1, 0}, {"no_room", 0, 0},
};

TEST_P(LibraryVersion, AnswersTheBuildsVersionAndEdition) {
    LoadedLibrary library{std::string(GetParam())};
    ASSERT_TRUE(library.IsLoaded());
    const auto version = library.Export<VersionExport>("KelpaVersion");
    ASSERT_NE(version, nullptr);
    const std::string whole = std::string(kVersion) + " " + kEditionWord;
    EXPECT_EQ(version(nullptr, 0), kVersionNumber);
    EXPECT_EQ(version(nullptr, 64), kVersionNumber);
    for (const RoomCase& c : kRoomCases) {
        SCOPED_TRACE(c.name);
        const int room = c.room == -1   ? static_cast<int>(whole.size()) + 1
                         : c.room == -2 ? static_cast<int>(whole.size())
                                        : c.room;
        const std::size_t keep = c.keep == -1   ? whole.size()
                                 : c.keep == -2 ? whole.size() - 1
                                                : static_cast<std::size_t>(c.keep);
        std::string buffer(static_cast<std::size_t>(room) + 8, kUntouched);
        EXPECT_EQ(version(buffer.data(), room), kVersionNumber);
        std::string expected = whole.substr(0, keep);
        if (room > 0) {
            expected += '\0';
        }
        expected.append(buffer.size() - expected.size(), kUntouched);
        EXPECT_EQ(buffer, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, LibraryVersion, ::testing::ValuesIn(contract::kDeliverables),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelpa::test
