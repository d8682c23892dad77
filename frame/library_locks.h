// The two locks of one library image, and the guard that holds one for a scope.
//
// The operations lock serialises the product exports; the store lock serialises the variable
// exports and the web request. When both are needed (a member download), the operations lock is
// taken first and the store lock inside it, always in that order, so the two cannot deadlock.
// Each loaded deliverable has its own pair: two deliverables in one process never wait for
// each other.
#pragma once

#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::frame {

namespace detail {
// Static objects of the image: they live from process attach to process detach. Reached through
// the accessors below, which inline to the address itself, so that taking a lock costs no more
// than the critical section call.
extern CRITICAL_SECTION operations_lock;
extern CRITICAL_SECTION store_lock;
}  // namespace detail

inline CRITICAL_SECTION& OperationsLock() noexcept { return detail::operations_lock; }
inline CRITICAL_SECTION& StoreLock() noexcept { return detail::store_lock; }

// A lock is held by the guard that entering it returns (platform::UniqueLockHold), from the call
// to the guard's end, so every return path releases it.
[[nodiscard]] inline platform::UniqueLockHold HoldOperationsLock() noexcept {
    return platform::EnterLock(&OperationsLock());
}
[[nodiscard]] inline platform::UniqueLockHold HoldStoreLock() noexcept {
    return platform::EnterLock(&StoreLock());
}

// Creates both locks (process attach) and destroys both (process detach), each time operations
// lock first.
void CreateLocks() noexcept;
void DestroyLocks() noexcept;

}  // namespace kelpa::frame
