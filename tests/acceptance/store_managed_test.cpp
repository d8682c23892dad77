// The store's queries and atomic updates through every deliverable, checked through the registry
// itself: whether a variable or key exists, the list of names under a key, the add and the set on
// condition, their refusals, and that none of them writes into the caller's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <thread>
#endif

#include "export_table.h"
#include "loaded_library.h"
#include "managed_store.h"
#include "parallel.h"
#include "registry_view.h"
#include "store_exports.h"

namespace kelpa::test {
namespace {

// What the store holds for an integer: its "%d" text (under Wine followed by the NUL Wine adds).
std::string StoredText(const std::string& key_part, const std::string& value_name) {
    const auto value = QueryValue(StorePath(key_part), value_name);
    if (!value) {
        return "<missing>";
    }
    std::string data = value->data;
    if (!data.empty() && data.back() == '\0') {
        data.pop_back();
    }
    return data;
}

void PauseAMillisecond() {
#ifdef _WIN32
    Sleep(1);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
}

class ManagedStoreTest : public ::testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override {
        DeleteKeyTree(kStoreRootPath);
        ASSERT_TRUE(library_.IsLoaded()) << GetParam();
        ASSERT_TRUE(store_.AllResolved());
        ASSERT_TRUE(managed_.AllResolved());
    }
    void TearDown() override { DeleteKeyTree(kStoreRootPath); }

    LoadedLibrary library_{std::string(GetParam())};
    StoreExports store_{library_};
    ManagedStore managed_{library_};
};

// Paths as the specified exports read them: where PeltoSetInteger writes, KelpaVarExists finds,
// and the caller's string stays whole.
const char* const kVariablePaths[] = {
    "counter", "prod\\counter",   "prod\\sub\\counter",   "\\counter",        "prod\\",
    "",        "prod\\\\counter", "my prod\\open orders", "caf\xe9\\pr\xeax", "a\\b\\c\\d\\e\\f",
};

TEST_P(ManagedStoreTest, ExistsTellsAStoredZeroFromAMissingVariable) {
    for (const std::string path : kVariablePaths) {
        SCOPED_TRACE("\"" + path + "\"");
        std::string caller = path;
        EXPECT_EQ(managed_.var_exists(caller.c_str()), 0);
        ASSERT_EQ(store_.SetInteger(path, 0), 0);
        EXPECT_EQ(managed_.var_exists(caller.c_str()), 1);
        EXPECT_EQ(caller, path);
        ASSERT_EQ(store_.DeleteVar(path), 0);
        EXPECT_EQ(managed_.VarExists(path), 0);
    }
}

TEST_P(ManagedStoreTest, ExistsFindsAnEmptyTextAndValuesOfOtherPrograms) {
    ASSERT_EQ(store_.SetString("prod\\empty", ""), 0);
    EXPECT_EQ(managed_.VarExists("prod\\empty"), 1);
    SetValue(StorePath("prod"), "binary", REG_BINARY, std::string("\x01\x00", 2));
    EXPECT_EQ(managed_.VarExists("prod\\binary"), 1);
    EXPECT_EQ(managed_.VarExists("prod\\other"), 0);
    EXPECT_EQ(managed_.VarExists("missing\\counter"), 0);
}

TEST_P(ManagedStoreTest, PathsNoExportWouldTakeAreRefusedAndCreateNothing) {
    EXPECT_EQ(managed_.var_exists(nullptr), -1);
    EXPECT_EQ(managed_.VarExists(std::string(239, 'k') + "\\v"), -1);
    EXPECT_EQ(managed_.VarExists("prod\\" + std::string(260, 'v')), -1);
    EXPECT_EQ(managed_.key_exists(nullptr), -1);
    EXPECT_EQ(managed_.KeyExists(std::string(239, 'k')), -1);
    EXPECT_EQ(managed_.KeyExists("\\prod"), -1);
    EXPECT_EQ(managed_.list_key(nullptr, nullptr, 0), -1);
    EXPECT_EQ(managed_.List(std::string(239, 'k')).result, -1);
    EXPECT_EQ(managed_.List("\\prod").result, -1);
    int value = 5;
    EXPECT_EQ(managed_.add_integer(nullptr, 1, &value), -1);
    EXPECT_EQ(managed_.Add(std::string(239, 'k') + "\\v", 1).first, -1);
    EXPECT_EQ(managed_.add_integer("prod\\counter", 1, nullptr), -1);
    EXPECT_EQ(value, 5);
    // The empty path names the root key's unnamed value for the specified exports; an update refuses it.
    EXPECT_EQ(managed_.Add("", 1).first, -1);
    EXPECT_EQ(managed_.SetIf("", 0, 1), -1);
    EXPECT_EQ(managed_.set_integer_if(nullptr, 0, 1), -1);
    EXPECT_EQ(managed_.SetIf("prod\\" + std::string(260, 'v'), 0, 1), -1);
    EXPECT_FALSE(KeyExists(kStoreRootPath));
}

TEST_P(ManagedStoreTest, KeyExistsNamesKeysAsTheDeleteDoes) {
    EXPECT_EQ(managed_.KeyExists(""), 0);  // not even the root key yet
    ASSERT_EQ(store_.SetInteger("prod\\sub\\counter", 1), 0);
    ASSERT_EQ(store_.SetInteger("my prod\\caf\xe9\\n", 1), 0);
    const struct {
        const char* key;
        int exists;
    } rows[] = {{"", 1},       {"prod", 1},        {"PROD\\Sub", 1},        {"prod\\sub", 1},
                {"prod\\", 1}, {"prod\\\\sub", 1}, {"my prod\\caf\xe9", 1}, {"prod\\counter", 0},
                {"other", 0},  {"prod\\sub\\x", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(managed_.KeyExists(row.key), row.exists);
    }
}

TEST_P(ManagedStoreTest, ListGivesValuesThenSubkeysEachOnALine) {
    for (const char* path : {"prod\\b", "prod\\a", "prod\\with space", "prod\\caf\xe9", "prod\\",
                             "prod\\sub2\\x", "prod\\sub1\\deeper\\y"}) {
        ASSERT_EQ(store_.SetInteger(path, 1), 0) << path;
    }
    ASSERT_EQ(store_.SetString("prod\\empty", ""), 0);
    const std::string key = "prod";
    const ManagedStore::Listing listing = managed_.List(key);
    ASSERT_EQ(listing.result, static_cast<int>(listing.text.size()));
    const std::vector<std::string> names = ListedNames(listing.text);
    ASSERT_EQ(listing.text.back(), '\n');
    // Values first, subkeys after, each group in the registry's order.
    const std::multiset<std::string> values(names.begin(), names.end() - 2);
    const std::multiset<std::string> subkeys(names.end() - 2, names.end());
    EXPECT_EQ(values, (std::multiset<std::string>{"", "a", "b", "caf\xe9", "empty", "with space"}));
    EXPECT_EQ(subkeys, (std::multiset<std::string>{"sub1\\", "sub2\\"}));
    EXPECT_EQ(key, "prod");

    // The root's list: the one key below it.
    EXPECT_EQ(managed_.List("").text, "prod\\\n");
    EXPECT_EQ(managed_.List("prod\\sub1").text, "deeper\\\n");
    EXPECT_EQ(managed_.List("PROD\\SUB1\\deeper").text, "y\n");
}

TEST_P(ManagedStoreTest, ListIsWrittenOnlyWhenItFitsWithItsNul) {
    ASSERT_EQ(store_.SetInteger("prod\\a", 1), 0);
    ASSERT_EQ(store_.SetInteger("prod\\sub\\b", 1), 0);
    const std::string whole = "a\nsub\\\n";
    const int length = static_cast<int>(whole.size());
    EXPECT_EQ(managed_.List("prod", length + 1).text, whole);
    // One byte short, none at all, a negative room, no buffer: the length alone, nothing written.
    for (const int room : {length, 1}) {
        const ManagedStore::Listing listing = managed_.List("prod", room);
        EXPECT_EQ(listing.result, length);
        EXPECT_EQ(listing.text, std::string(static_cast<std::size_t>(room), 'x'));
    }
    char untouched = 'x';
    EXPECT_EQ(managed_.list_key("prod", &untouched, 0), length);
    EXPECT_EQ(managed_.list_key("prod", &untouched, -5), length);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(managed_.list_key("prod", nullptr, 100), length);
}

TEST_P(ManagedStoreTest, ListOfAnEmptyKeyIsEmptyAndOfAMissingOneRefused) {
    ASSERT_EQ(store_.SetInteger("prod\\gone", 1), 0);
    ASSERT_EQ(store_.DeleteVar("prod\\gone"), 0);
    const ManagedStore::Listing empty = managed_.List("prod", 4);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.text, "");
    // A key whose only name is its unnamed value, and one whose only name is a subkey of one letter:
    // the shortest lists there are.
    ASSERT_EQ(store_.SetInteger("only\\", 1), 0);
    EXPECT_EQ(managed_.List("only").text, "\n");
    ASSERT_EQ(store_.SetInteger("one\\s\\v", 1), 0);
    EXPECT_EQ(managed_.List("one").text, "s\\\n");
    EXPECT_EQ(managed_.List("missing").result, -1);
    EXPECT_EQ(managed_.List("prod\\gone").result, -1);
}

TEST_P(ManagedStoreTest, AddCountsAMissingVariableAsZeroAndStoresTheSumAsText) {
    const std::string path = "orders\\count";
    std::string caller = path;
    int value = 0;
    ASSERT_EQ(managed_.add_integer(caller.c_str(), 5, &value), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(caller, path);
    EXPECT_EQ(StoredText("orders", "count"), "5");
    EXPECT_EQ(managed_.Add(path, -12), std::make_pair(0, -7));
    EXPECT_EQ(store_.GetInteger(path), -7);
    EXPECT_EQ(managed_.Add(path, 0), std::make_pair(0, -7));
    ASSERT_EQ(store_.SetInteger(path, INT_MAX - 1), 0);
    EXPECT_EQ(managed_.Add(path, 1), std::make_pair(0, INT_MAX));
    ASSERT_EQ(store_.SetInteger(path, INT_MIN + 1), 0);
    EXPECT_EQ(managed_.Add(path, -1), std::make_pair(0, INT_MIN));
}

TEST_P(ManagedStoreTest, AddRefusesWhatHoldsNoIntegerAndAnOverflowLeavingTheValue) {
    const struct {
        const char* stored;
        int delta;
    } rows[] = {{"2147483647", 1}, {"-2147483648", -1}, {"1.500000", 1}, {"12abc", 1},
                {"", 1},           {" 7", 1},           {"abc", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_EQ(store_.SetString("orders\\count", row.stored), 0);
        EXPECT_EQ(managed_.Add("orders\\count", row.delta, 99), std::make_pair(-1, 99));
        EXPECT_EQ(StoredText("orders", "count"), row.stored);
    }
}

TEST_P(ManagedStoreTest, SetIfSwapsOnlyWhatHoldsTheExpectedInteger) {
    const std::string path = "turn\\holder";
    std::string caller = path;
    // Nothing held: nothing swapped, nothing created.
    EXPECT_EQ(managed_.set_integer_if(caller.c_str(), 0, 3), 0);
    EXPECT_EQ(caller, path);
    EXPECT_FALSE(KeyExists(StorePath("turn")));
    ASSERT_EQ(store_.SetInteger(path, 0), 0);
    EXPECT_EQ(managed_.SetIf(path, 1, 3), 0);
    EXPECT_EQ(StoredText("turn", "holder"), "0");
    EXPECT_EQ(managed_.SetIf(path, 0, 3), 1);
    EXPECT_EQ(StoredText("turn", "holder"), "3");
    EXPECT_EQ(managed_.SetIf(path, 0, 4), 0);
    EXPECT_EQ(managed_.SetIf(path, 3, INT_MIN), 1);
    EXPECT_EQ(store_.GetInteger(path), INT_MIN);
    for (const char* other : {"3.000000", "3x", ""}) {
        ASSERT_EQ(store_.SetString(path, other), 0);
        EXPECT_EQ(managed_.SetIf(path, 3, 4), 0) << other;
        EXPECT_EQ(StoredText("turn", "holder"), other);
    }
}

INSTANTIATE_TEST_SUITE_P(AllDeliverables, ManagedStoreTest, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param); });

// Threads of one process through two deliverables, each with its own library locks: the updates
// are atomic all the same, since they share the session's mutex, not a library's lock.
TEST(ManagedStoreAcrossLibraries, AddsFromThreadsOfTwoDeliverablesLoseNoCount) {
    DeleteKeyTree(kStoreRootPath);
    LoadedLibrary first("KELPA_BASE");
    LoadedLibrary second("KELPA_LADDER2");
    const ManagedStore stores[] = {ManagedStore(first), ManagedStore(second)};
    ASSERT_TRUE(stores[0].AllResolved() && stores[1].AllResolved());
    constexpr int kThreads = 4;
    constexpr int kAdds = 250;
    std::atomic<int> failures{0};
    RunOnThreads(kThreads, [&](int thread) {
        for (int add = 0; add < kAdds; ++add) {
            failures += stores[thread % 2].Add("threads\\count", 1).first != 0;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(StoredText("threads", "count"), std::to_string(kThreads * kAdds));
    DeleteKeyTree(kStoreRootPath);
}

// A listing taken while another thread adds and removes names beside the listed ones: each answer
// holds every name that stayed, exactly once, and no name that was never there.
TEST(ManagedStoreAcrossLibraries, ListingsWhileAnotherThreadWritesAreConsistent) {
    DeleteKeyTree(kStoreRootPath);
    LoadedLibrary writer_library("KELPA_BASE");
    LoadedLibrary lister_library("KELPA_RIPTIDE");
    const StoreExports writer(writer_library);
    const ManagedStore lister(lister_library);
    ASSERT_TRUE(writer.AllResolved() && lister.AllResolved());
    const std::set<std::string> stable = {"m1", "m2", "m3", "z1", "z2", "sub\\"};
    for (const std::string name : {"m1", "m2", "m3", "z1", "z2"}) {
        ASSERT_EQ(writer.SetInteger("listed\\" + name, 1), 0);
    }
    ASSERT_EQ(writer.SetInteger("listed\\sub\\x", 1), 0);
    constexpr int kListings = 200;
    std::atomic<bool> listing_done{false};
    std::vector<std::string> errors;
    int refused = 0;
    RunOnThreads(2, [&](int thread) {
        if (thread == 0) {
            // Names that sort before, between and after the stable ones come and go.
            for (int round = 0; !listing_done; ++round) {
                const std::string name = std::string(1, "amz"[round % 3]) + "tmp" + std::to_string(round % 7);
                writer.SetInteger("listed\\" + name, round);
                writer.SetInteger("listed\\k" + std::to_string(round % 5) + "\\v", round);
                writer.DeleteVar("listed\\" + name);
                writer.DeleteKey("listed\\k" + std::to_string(round % 5));
                // A writer as busy as an expert on every tick, not one that never pauses: a key
                // changed under every reading gets no list (-1), which this test does not measure.
                PauseAMillisecond();
            }
            return;
        }
        for (int listing = 0; listing < kListings; ++listing) {
            const ManagedStore::Listing answer = lister.List("listed");
            if (answer.result < 0) {
                ++refused;
                continue;
            }
            const std::vector<std::string> names = ListedNames(answer.text);
            const std::set<std::string> unique(names.begin(), names.end());
            if (unique.size() != names.size()) {
                errors.push_back("a name listed twice: " + answer.text);
            }
            for (const std::string& name : stable) {
                if (unique.count(name) != 1) {
                    errors.push_back(name + " missing from: " + answer.text);
                }
            }
            for (const std::string& name : unique) {
                const bool transient = name.find("tmp") == 1 || (name.size() == 3 && name[0] == 'k');
                if (stable.count(name) == 0 && !transient) {
                    errors.push_back("a name never written: " + name);
                }
            }
        }
        listing_done = true;
    });
    EXPECT_TRUE(errors.empty()) << errors.size() << " inconsistent listings, the first: " << errors.front();
    // A writer without pause may starve a listing; most must still come through.
    EXPECT_LT(refused, kListings / 2);
    DeleteKeyTree(kStoreRootPath);
}

}  // namespace
}  // namespace kelpa::test
