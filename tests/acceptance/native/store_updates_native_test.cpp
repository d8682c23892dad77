// The atomic updates against the stand-in's session mutex and registry: a holder that keeps the
// mutex makes an update fail after its bounded wait with nothing written; a holder that ends
// without releasing it abandons it, and the next update takes it over; a mutex that cannot be
// opened or waited for, and every registry failure inside an update, give -1 with the value as it
// was and the mutex released; the library keeps one mutex handle, and no key open.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "loaded_library.h"
#include "managed_store.h"
#include "registry_view.h"
#include "store_exports.h"
#include "update_lock.h"
#include "win32_api.h"

namespace kelpa::test {
namespace {

class UpdatesWithStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetRegistry();
        standin::ClearFailures();
        ASSERT_TRUE(library_.IsLoaded());
        ASSERT_TRUE(store_.AllResolved() && managed_.AllResolved());
    }
    void TearDown() override {
        standin::ClearFailures();
        EXPECT_EQ(standin::OpenKeyCount(), 0);
        EXPECT_EQ(standin::InvalidHandleCount(), 0);
        standin::ResetRegistry();
    }

    // A thread of the test's own that owns the store's update mutex, as another process would.
    static HANDLE OpenUpdateMutex() { return CreateMutexA(nullptr, FALSE, store::kUpdateMutexName); }

    LoadedLibrary library_{"KELPA_BASE"};
    StoreExports store_{library_};
    ManagedStore managed_{library_};
};

TEST_F(UpdatesWithStandIn, AHolderThatKeepsTheMutexMakesUpdatesFailAfterTheBound) {
    ASSERT_EQ(store_.SetInteger("held\\count", 7), 0);
    const HANDLE mutex = OpenUpdateMutex();
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    std::pair<int, int> added;
    int swapped = 0;
    // From another thread: the owner's own thread would re-enter the mutex.
    std::thread updater([&] {
        added = managed_.Add("held\\count", 1, 99);
        swapped = managed_.SetIf("held\\count", 7, 8);
    });
    updater.join();
    EXPECT_EQ(added, std::make_pair(-1, 99));
    EXPECT_EQ(swapped, -1);
    EXPECT_EQ(store_.GetInteger("held\\count"), 7);
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(managed_.Add("held\\count", 1), std::make_pair(0, 8));
    CloseHandle(mutex);
}

TEST_F(UpdatesWithStandIn, AHolderThatEndsWithoutReleasingAbandonsTheMutexToTheNext) {
    // Kept open here, so that the named mutex outlives the holder's own handle.
    const HANDLE kept = OpenUpdateMutex();
    ASSERT_NE(kept, nullptr);
    std::thread holder([] {
        const HANDLE mutex = OpenUpdateMutex();
        ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        CloseHandle(mutex);  // the thread ends owning it
    });
    holder.join();
    EXPECT_EQ(managed_.Add("abandoned\\count", 2), std::make_pair(0, 2));
    EXPECT_EQ(managed_.SetIf("abandoned\\count", 2, 5), 1);
    EXPECT_EQ(store_.GetInteger("abandoned\\count"), 5);
    CloseHandle(kept);
}

TEST_F(UpdatesWithStandIn, AMutexThatCannotBeWaitedForRefusesTheUpdate) {
    ASSERT_EQ(store_.SetInteger("wait\\count", 1), 0);
    standin::FailCall("WaitForSingleObject");
    EXPECT_EQ(managed_.Add("wait\\count", 1, 99), std::make_pair(-1, 99));
    standin::FailCall("WaitForSingleObject");
    EXPECT_EQ(managed_.SetIf("wait\\count", 1, 3), -1);
    EXPECT_EQ(store_.GetInteger("wait\\count"), 1);
}

// The library keeps its handle open from its first update on; a failure to open it is tried again
// at the next update. Loaded fresh, so that no earlier update has opened it.
TEST(UpdatesOpenTheMutexOnce, AFailedOpenRefusesAndTheNextUpdateOpensIt) {
    standin::ResetRegistry();
    const int before = standin::OpenMutexHandleCount();
    {
        LoadedLibrary library("KELPA_COURIER");
        const ManagedStore managed(library);
        ASSERT_TRUE(managed.AllResolved());
        standin::FailCall("CreateMutexA");
        EXPECT_EQ(managed.Add("open\\count", 1, 99), std::make_pair(-1, 99));
        EXPECT_EQ(standin::OpenMutexHandleCount(), before);
        for (int add = 1; add <= 20; ++add) {
            EXPECT_EQ(managed.Add("open\\count", 1), std::make_pair(0, add));
        }
        EXPECT_EQ(standin::OpenMutexHandleCount(), before + 1);
    }
    // Unloaded: its handle closed.
    EXPECT_EQ(standin::OpenMutexHandleCount(), before);
    standin::ClearFailures();
    standin::ResetRegistry();
}

// Each registry call of an update failing in turn: -1, the value as it was, the mutex released
// (the next update goes through at once), every key closed.
TEST_F(UpdatesWithStandIn, ARegistryFailureInsideAnUpdateLeavesTheValueAndReleasesTheMutex) {
    for (const char* call : {"RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA", "RegCloseKey"}) {
        SCOPED_TRACE(call);
        ASSERT_EQ(store_.SetInteger("faults\\count", 10), 0);
        standin::FailCall(call);
        EXPECT_EQ(managed_.Add("faults\\count", 1, 99).first, -1);
        standin::ClearFailures();
        // A failed close comes after the write: the value may be the new one, never another.
        const int after = store_.GetInteger("faults\\count");
        EXPECT_TRUE(after == 10 || (after == 11 && std::string(call) == "RegCloseKey")) << after;
        ASSERT_EQ(store_.SetInteger("faults\\count", 10), 0);
        standin::FailCall(call);
        EXPECT_EQ(managed_.SetIf("faults\\count", 10, 20), -1);
        standin::ClearFailures();
        EXPECT_EQ(managed_.Add("faults\\count", 1).first, 0);
    }
    // A missing key is created only to write: a failed create writes nothing.
    standin::FailCall("RegCreateKeyExA");
    EXPECT_EQ(managed_.Add("new\\count", 1, 99), std::make_pair(-1, 99));
    EXPECT_FALSE(KeyExists(StorePath("new")));
}

// A listing whose key changes under every reading gives up rather than answer an inconsistent list;
// the queries open and close their keys on every path.
TEST_F(UpdatesWithStandIn, ListingAndQueriesCloseTheirKeysOnEveryPath) {
    ASSERT_EQ(store_.SetInteger("q\\a", 1), 0);
    for (const char* call : {"RegOpenKeyExA", "RegQueryInfoKeyA", "RegEnumValueA", "RegEnumKeyExA",
                             "RegQueryValueExA", "HeapAlloc"}) {
        SCOPED_TRACE(call);
        standin::FailCall(call, 0, -1);
        managed_.List("q");
        managed_.VarExists("q\\a");
        managed_.KeyExists("q");
        standin::ClearFailures();
        EXPECT_EQ(standin::OpenKeyCount(), 0);
        EXPECT_EQ(standin::LiveHeapBlockCount(), 0);
    }
    standin::FailCall("RegEnumValueA", 0, -1);
    EXPECT_EQ(managed_.List("q").result, -1);
    standin::ClearFailures();
    EXPECT_EQ(managed_.List("q").text, "a\n");
}

}  // namespace
}  // namespace kelpa::test
