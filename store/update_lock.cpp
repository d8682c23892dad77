#include "update_lock.h"

#include <atomic>

namespace kelpa::store {
namespace {

// The mutex's handle stays open from the first update of the library to its unload, so that an
// update costs one wait and one release, not also an open and a close. Opened on first use rather
// than at process attach: a library whose callers never update makes no kernel object.
class UpdateMutexHandle {
public:
    constexpr UpdateMutexHandle() noexcept = default;
    UpdateMutexHandle(const UpdateMutexHandle&) = delete;
    UpdateMutexHandle& operator=(const UpdateMutexHandle&) = delete;
    // At unload: the owner closes what was opened.
    ~UpdateMutexHandle() { platform::UniqueHandle closing(handle_.exchange(nullptr)); }

    // The open handle, or null when the mutex could not be opened. Two threads that open it at
    // once each get a handle; the first kept is the library's, and the other is closed by its owner.
    HANDLE Get() noexcept {
        HANDLE held = handle_.load(std::memory_order_acquire);
        if (held != nullptr) {
            return held;
        }
        platform::UniqueHandle opened(CreateMutexA(nullptr, FALSE, kUpdateMutexName));
        if (!opened) {
            return nullptr;
        }
        if (handle_.compare_exchange_strong(held, opened.get(), std::memory_order_acq_rel)) {
            return opened.release();
        }
        return held;
    }

private:
    std::atomic<HANDLE> handle_{nullptr};
};

UpdateMutexHandle g_update_mutex;

}  // namespace

platform::UniqueMutexHold HoldUpdateMutex() noexcept {
    const HANDLE mutex = g_update_mutex.Get();
    if (mutex == nullptr) {
        return platform::UniqueMutexHold();
    }
    return platform::WaitForMutex(mutex, kUpdateWaitMilliseconds);
}

}  // namespace kelpa::store
