// kernel32 stand-in: named mutexes, the primitive the store's atomic updates share with every
// process of the user's session, and their test controls.
//
// It keeps what the store relies on: one object per name in the process (every native deliverable
// of a test opens the same one), owned by one thread at a time and re-entered by its owner; a
// bounded wait that answers WAIT_TIMEOUT; a mutex whose owning thread ends without releasing it is
// abandoned, and the next wait takes it with WAIT_ABANDONED; ReleaseMutex refused to a thread that
// does not own it. CreateMutexA and WaitForSingleObject can be made to fail through
// standin::FailCall (null, and WAIT_FAILED).
#pragma once

#include "standin_heap.h"
#include "standin_registry.h"
#include "standin_types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// `security` is always null and `initial_owner` FALSE in the product.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE handle);
// Closes a mutex handle; an owner that closes its handle still owns the mutex, as on the platform.
BOOL CloseHandle(HANDLE handle);

namespace standin {

// Mutex handles open now, in the whole process.
int OpenMutexHandleCount();

}  // namespace standin
