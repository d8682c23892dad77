// Named mutexes over a standard mutex and condition variable per name. A thread's ownerships are
// kept in a thread-local list whose destructor abandons what the thread still owns when it ends,
// as the platform does for a thread (or process) that dies holding a mutex.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "standin_faults.h"
#include "standin_sync.h"

namespace {

// Each name maps to one MutexObject through a weak table, so a name shares its object only while
// some handle or some thread's ownership list still holds it; once none does, the next
// CreateMutexA of that name makes a fresh one. Handles keep strong references in g_handles.
// WaitForSingleObject and ReleaseMutex look the object up under g_table_mutex, drop that lock, and
// then work under the object's own guard, so no call holds both locks at once. The owner,
// recursion and abandoned fields change only under the object's guard.
struct MutexObject {
    std::mutex guard;
    std::condition_variable released;
    std::thread::id owner;  // default: no owner
    // The waits the owner has not yet matched with a release; it is 0 whenever there is no owner.
    int recursion = 0;
    // Set when a thread ends still owning the object; the next thread to take it clears it and is
    // answered WAIT_ABANDONED.
    bool abandoned = false;
};

std::mutex g_table_mutex;
// Weak, so a name keeps no object alive; an expired entry is simply replaced by the next creation
// under that name.
std::map<std::string, std::weak_ptr<MutexObject>> g_named;
std::unordered_map<HANDLE, std::shared_ptr<MutexObject>> g_handles;
// Handle values are never reused, so a handle closed twice is noticed.
std::uintptr_t g_last_handle = 0x2000;

std::shared_ptr<MutexObject> ObjectOf(HANDLE handle) {
    std::lock_guard<std::mutex> hold(g_table_mutex);
    const auto found = g_handles.find(handle);
    return found == g_handles.end() ? nullptr : found->second;
}

// What the calling thread owns; abandoned when the thread ends.
struct Ownerships {
    std::vector<std::shared_ptr<MutexObject>> owned;

    // Runs when the thread exits; each object it still owns is freed as abandoned, and one waiter
    // is woken to take it.
    ~Ownerships() {
        const std::thread::id self = std::this_thread::get_id();
        for (const auto& object : owned) {
            std::lock_guard<std::mutex> hold(object->guard);
            if (object->owner == self) {
                object->owner = std::thread::id();
                object->recursion = 0;
                object->abandoned = true;
                object->released.notify_one();
            }
        }
    }
};

thread_local Ownerships t_ownerships;

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES /*security*/, BOOL /*initial_owner*/, LPCSTR name) {
    if (standin::ShouldFail("CreateMutexA")) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_table_mutex);
    std::shared_ptr<MutexObject> object;
    if (name != nullptr) {
        // A null name, or a name whose object is gone, leads to a new object, so unnamed mutexes
        // are never shared between handles.
        object = g_named[name].lock();
    }
    if (object == nullptr) {
        object = std::make_shared<MutexObject>();
        if (name != nullptr) {
            g_named[name] = object;
        }
    }
    // Steps of 4 from 0x2000: the first handle is 0x2004, the next 0x2008.
    g_last_handle += 4;
    const HANDLE handle = reinterpret_cast<HANDLE>(g_last_handle);
    g_handles.emplace(handle, std::move(object));
    return handle;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (standin::ShouldFail("WaitForSingleObject")) {
        return WAIT_FAILED;
    }
    const std::shared_ptr<MutexObject> object = ObjectOf(handle);
    if (object == nullptr) {
        return WAIT_FAILED;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(object->guard);
    // Re-entry by the owner never waits, whatever the time-out; a thread that waits twice must
    // release twice.
    if (object->owner == self) {
        ++object->recursion;
        return WAIT_OBJECT_0;
    }
    const auto free = [&] { return object->owner == std::thread::id(); };
    // INFINITE waits without bound; any other value bounds the wait, and 0 only checks once
    // whether the object is free.
    if (milliseconds == INFINITE) {
        object->released.wait(hold, free);
    } else if (!object->released.wait_for(hold, std::chrono::milliseconds(milliseconds), free)) {
        return WAIT_TIMEOUT;
    }
    object->owner = self;
    object->recursion = 1;
    // Recorded once per acquisition, not per re-entry, so the thread-exit destructor meets each
    // owned object.
    t_ownerships.owned.push_back(object);
    if (object->abandoned) {
        object->abandoned = false;
        return WAIT_ABANDONED;
    }
    return WAIT_OBJECT_0;
}

BOOL ReleaseMutex(HANDLE handle) {
    const std::shared_ptr<MutexObject> object = ObjectOf(handle);
    if (object == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(object->guard);
    if (object->owner != std::this_thread::get_id()) {
        return FALSE;
    }
    // Only the owner's last release frees the object, wakes one waiter and drops it from the
    // thread's list; earlier releases only count down.
    if (--object->recursion == 0) {
        object->owner = std::thread::id();
        object->released.notify_one();
        auto& owned = t_ownerships.owned;
        for (auto at = owned.begin(); at != owned.end(); ++at) {
            if (*at == object) {
                owned.erase(at);
                break;
            }
        }
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    std::lock_guard<std::mutex> hold(g_table_mutex);
    // Drops this handle's reference alone and leaves any ownership as it is; a second close of the
    // same value answers FALSE.
    return g_handles.erase(handle) == 1 ? TRUE : FALSE;
}

namespace standin {

int OpenMutexHandleCount() {
    std::lock_guard<std::mutex> hold(g_table_mutex);
    return static_cast<int>(g_handles.size());
}

}  // namespace standin
