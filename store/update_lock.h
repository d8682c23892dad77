// The lock of the store's atomic updates: one named mutex in the user's session, shared by every
// library of every deliverable, both editions, and every process of the user, so that a read and
// the write that depends on it happen with no other update in between, whichever process makes it.
// A library's own locks could not do that: each belongs to one library image in one process.
#pragma once

#include <string_view>

#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::store {

// The session's namespace ("Local\"), and a name from the store's root key, so that no other
// program's object is taken for it. It is part of what every version of every library agrees on:
// never change it.
inline constexpr char kUpdateMutexName[] = "Local\\TORVANEXIAL.store.update";

// How long an update waits for another process's update to end. An update holds the mutex for
// one read and one write of the registry (milliseconds at most, even under an emulator), so only a
// holder that hangs keeps it this long; then the update fails rather than stall the terminal's
// script. A holder that dies releases it at once (the mutex is abandoned, and taken over).
inline constexpr DWORD kUpdateWaitMilliseconds = 5000;

// Owns the update mutex for the guard's life; empty when it could not be opened, or was not owned
// within kUpdateWaitMilliseconds.
platform::UniqueMutexHold HoldUpdateMutex() noexcept;

}  // namespace kelpa::store
