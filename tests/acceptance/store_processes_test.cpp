// The store's atomic updates across processes, in the Windows test hosts: a process killed while
// it owns the store's update mutex blocks the others no longer than the bound; and eight processes
// (four of each edition, two deliverables each, started together by ctest) lose no count and never
// hold a turn together. The eight-process steps are disabled in the ordinary run: they need the
// other processes beside them.
#include <gtest/gtest.h>

#include <string>

#include "loaded_library.h"
#include "managed_store.h"
#include "registry_view.h"
#include "store_exports.h"
#include "unique_handle.h"
#include "update_lock.h"

#ifdef _WIN32
namespace kelpa::test {
namespace {

using platform::UniqueHandle;

// Only a broken run waits this long: process starts under Wine and its emulator take seconds.
constexpr DWORD kStartWaitMs = 120000;

std::string HolderReadyEvent(DWORD process) { return "kelpa-update-holder-ready-" + std::to_string(process); }

// Run by the test below in a process of its own: owns the update mutex, says so, and waits to be
// killed.
TEST(StoreUpdateHolder, DISABLED_OwnsTheUpdateMutexUntilKilled) {
    const UniqueHandle mutex(CreateMutexA(nullptr, FALSE, store::kUpdateMutexName));
    ASSERT_TRUE(mutex.is_valid());
    ASSERT_EQ(WaitForSingleObject(mutex.get(), kStartWaitMs), WAIT_OBJECT_0);
    const UniqueHandle ready(
        CreateEventA(nullptr, TRUE, FALSE, HolderReadyEvent(GetCurrentProcessId()).c_str()));
    ASSERT_TRUE(ready.is_valid());
    SetEvent(ready.get());
    Sleep(INFINITE);
}

TEST(StoreUpdateHolder, AKilledHolderBlocksUpdatesNoLongerThanTheBound) {
    DeleteKeyTree(StorePath("killed"));
    LoadedLibrary library("KELPA_BASE");
    const ManagedStore managed(library);
    ASSERT_TRUE(managed.AllResolved());
    ASSERT_EQ(managed.Add("killed\\count", 1), std::make_pair(0, 1));

    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    std::string command = std::string("\"") + program +
                          "\" --gtest_also_run_disabled_tests --gtest_filter=StoreUpdateHolder.DISABLED_*";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    const UniqueHandle child(started.hProcess);
    const UniqueHandle child_thread(started.hThread);
    const UniqueHandle ready(
        CreateEventA(nullptr, TRUE, FALSE, HolderReadyEvent(started.dwProcessId).c_str()));
    ASSERT_TRUE(ready.is_valid());
    const HANDLE waited[] = {ready.get(), child.get()};
    const DWORD first = WaitForMultipleObjects(2, waited, FALSE, kStartWaitMs);
    ASSERT_EQ(first, WAIT_OBJECT_0) << "the holder did not come to own the mutex";

    // While it lives, an update waits out the bound and fails, changing nothing.
    EXPECT_EQ(managed.Add("killed\\count", 1, 99), std::make_pair(-1, 99));
    EXPECT_EQ(managed.SetIf("killed\\count", 1, 7), -1);

    ASSERT_TRUE(TerminateProcess(child.get(), 1));
    ASSERT_EQ(WaitForSingleObject(child.get(), kStartWaitMs), WAIT_OBJECT_0);
    // Killed owning it: the mutex is abandoned, and the next update owns it at once.
    EXPECT_EQ(managed.Add("killed\\count", 1), std::make_pair(0, 2));
    EXPECT_EQ(managed.SetIf("killed\\count", 2, 7), 1);
    DeleteKeyTree(StorePath("killed"));
}

// Eight processes at once: each of this many.
constexpr int kProcesses = 8;
constexpr int kAddsPerProcess = 1000;
constexpr int kTurnsPerProcess = 20;
// How long a process waits for all the others at a meeting point: only a broken run waits so long.
constexpr DWORD kMeetingWaitMs = 600000;
constexpr DWORD kPollMs = 20;

const char* const kSharedKey = "processes";
std::string Shared(const char* name) { return std::string(kSharedKey) + "\\" + name; }

// Run once, alone, before the eight: the shared variables from nothing, the turn free.
TEST(StoreUpdatesAcrossProcesses, DISABLED_Reset) {
    DeleteKeyTree(StorePath(kSharedKey));
    LoadedLibrary library("KELPA_BASE");
    const StoreExports store(library);
    ASSERT_TRUE(store.AllResolved());
    ASSERT_EQ(store.SetInteger(Shared("turn"), 0), 0);
}

// Counts this process in at `name` and waits until all eight have.
bool MeetAll(const ManagedStore& managed, const StoreExports& store, const char* name) {
    if (managed.Add(Shared(name), 1).first != 0) {
        return false;
    }
    for (DWORD waited = 0; waited < kMeetingWaitMs; waited += kPollMs) {
        if (store.GetInteger(Shared(name)) >= kProcesses) {
            return true;
        }
        Sleep(kPollMs);
    }
    return false;
}

TEST(StoreUpdatesAcrossProcesses, DISABLED_EightProcessesLoseNoCountAndTakeTurns) {
    LoadedLibrary first("KELPA_BASE");
    LoadedLibrary second("KELPA_LADDER2");
    const ManagedStore managed[] = {ManagedStore(first), ManagedStore(second)};
    const StoreExports store(first);
    ASSERT_TRUE(managed[0].AllResolved() && managed[1].AllResolved() && store.AllResolved());
    const int me = static_cast<int>(GetCurrentProcessId());
    ASSERT_TRUE(MeetAll(managed[0], store, "started")) << "the other processes never started";

    int failed_adds = 0;
    for (int add = 0; add < kAddsPerProcess; ++add) {
        failed_adds += managed[add % 2].Add(Shared("count"), 1).first != 0;
    }
    EXPECT_EQ(failed_adds, 0);

    // The turn as a lock: taken by setting 0 to this process's number, given back by setting it
    // to 0 again. Inside, a count of holders must be 1, and a plain get and set (no atomic step)
    // must lose nothing.
    int shared_turns = 0;
    int lost_turns = 0;
    for (int turn = 0; turn < kTurnsPerProcess; ++turn) {
        const ManagedStore& taker = managed[turn % 2];
        DWORD waited = 0;
        while (taker.SetIf(Shared("turn"), 0, me) != 1 && waited < kMeetingWaitMs) {
            Sleep(1);
            waited += 1;
        }
        ASSERT_LT(waited, kMeetingWaitMs) << "the turn never came";
        shared_turns += taker.Add(Shared("inside"), 1) != std::make_pair(0, 1);
        const int plain = store.GetInteger(Shared("plain"));
        Sleep(1);
        store.SetInteger(Shared("plain"), plain + 1);
        shared_turns += taker.Add(Shared("inside"), -1) != std::make_pair(0, 0);
        lost_turns += taker.SetIf(Shared("turn"), me, 0) != 1;
    }
    EXPECT_EQ(shared_turns, 0) << "another process held the turn at the same time";
    EXPECT_EQ(lost_turns, 0) << "the turn was taken from its holder";

    ASSERT_TRUE(MeetAll(managed[1], store, "finished")) << "the other processes never finished";
    EXPECT_EQ(store.GetInteger(Shared("count")), kProcesses * kAddsPerProcess);
    EXPECT_EQ(store.GetInteger(Shared("plain")), kProcesses * kTurnsPerProcess);
    EXPECT_EQ(store.GetInteger(Shared("inside")), 0);
    std::printf("process %d: count %d of %d\n", me, store.GetInteger(Shared("count")),
                kProcesses * kAddsPerProcess);
}

}  // namespace
}  // namespace kelpa::test
#endif
