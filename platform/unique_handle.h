// Owners of Windows resources: one template, and a line per kind of resource below it.
//
// An owner holds one handle from the call that opened it until its destructor, which gives it
// back with the kind's own release call, so no return path can leave a resource open. Handles
// keep their platform types (HKEY, SOCKET, HMODULE, pointers): none passes through an integer of
// another width, as the 64-bit edition requires.
#pragma once

#include "win32_api.h"

namespace kelpa::platform {

// `Release` is the call that gives a held value back; `kEmpty` is the value that holds nothing.
template <typename T, auto Release, T kEmpty = T{}>
class [[nodiscard]] UniqueAny {
public:
    UniqueAny() noexcept = default;
    explicit UniqueAny(T value) noexcept : value_(value) {}
    ~UniqueAny() { reset(); }

    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;

    T get() const noexcept { return value_; }
    bool is_valid() const noexcept { return value_ != kEmpty; }
    explicit operator bool() const noexcept { return is_valid(); }

    // For the call that opens the resource and writes its handle here. A value held before is
    // released first, so no open handle is ever overwritten.
    T* put() noexcept {
        reset();
        return &value_;
    }

    // Gives the held value back now (if any) and holds `value` instead.
    void reset(T value = kEmpty) noexcept {
        const T old = value_;
        value_ = value;
        if (old != kEmpty) {
            Release(old);
        }
    }

    // Hands the value over to the caller, who releases it: the owner then holds nothing.
    [[nodiscard]] T release() noexcept {
        const T value = value_;
        value_ = kEmpty;
        return value;
    }

private:
    T value_ = kEmpty;
};

// An owner of a handle that is a structure of two words (the security package's credentials and
// contexts): the structure has no empty value of its own, so the owner keeps whether it holds one.
// `Release` takes the handle's address.
template <auto Release>
class [[nodiscard]] UniqueSecHandle {
public:
    UniqueSecHandle() noexcept = default;
    ~UniqueSecHandle() { reset(); }
    UniqueSecHandle(const UniqueSecHandle&) = delete;
    UniqueSecHandle& operator=(const UniqueSecHandle&) = delete;

    bool is_valid() const noexcept { return held_; }
    explicit operator bool() const noexcept { return held_; }
    // The handle, for the calls that use it; only while one is held.
    SecHandle* get() noexcept { return &value_; }

    // For the call that opens the handle: what was held is released first, and the owner holds the
    // new one from the call's return (the call writes it only when it succeeds).
    SecHandle* put() noexcept {
        reset();
        return &value_;
    }
    // After `put`, once the call has succeeded (or, for a security context, once the first call
    // has written one).
    void mark_held() noexcept { held_ = true; }

    void reset() noexcept {
        if (held_) {
            held_ = false;
            Release(&value_);
        }
        value_ = SecHandle{};
    }

private:
    SecHandle value_{};
    bool held_ = false;
};

// The release calls that are not a single platform call of the handle alone.
inline void FreeProcessHeapBlock(void* block) noexcept { HeapFree(GetProcessHeap(), 0, block); }
// The held value of a Windows Sockets session is only whether its start-up succeeded: a start-up
// that failed is not cleaned up, or the process-wide count would drop someone else's start-up.
inline void EndWinsockSession(bool /*started*/) noexcept { WSACleanup(); }
inline void LeaveLock(CRITICAL_SECTION* lock) noexcept { LeaveCriticalSection(lock); }
inline void ReleaseExclusive(SRWLOCK* lock) noexcept { ReleaseSRWLockExclusive(lock); }

using UniqueKey = UniqueAny<HKEY, RegCloseKey>;
using UniqueSocket = UniqueAny<SOCKET, closesocket, INVALID_SOCKET>;
using UniqueWinsockSession = UniqueAny<bool, EndWinsockSession>;
using UniqueHeapBlock = UniqueAny<void*, FreeProcessHeapBlock>;
#ifdef _WIN32
// The stand-in loads no libraries (natively the loader's dlopen does): a Windows owner alone.
using UniqueLibrary = UniqueAny<HMODULE, FreeLibrary>;
#endif
// The security package: credentials, a security context, and a buffer the package allocated for
// the caller (a handshake token).
using UniqueCredentials = UniqueSecHandle<FreeCredentialsHandle>;
using UniqueSecurityContext = UniqueSecHandle<DeleteSecurityContext>;
using UniqueContextBuffer = UniqueAny<void*, FreeContextBuffer>;
// Certificates: the server's certificate as the package gives it, and the chain built from it.
using UniqueCertificate = UniqueAny<PCCERT_CONTEXT, CertFreeCertificateContext>;
using UniqueCertificateChain = UniqueAny<PCCERT_CHAIN_CONTEXT, CertFreeCertificateChain>;
// A block the system allocated for the caller from the local heap (a decoded certificate part).
using UniqueLocalBlock = UniqueAny<void*, LocalFree>;
// A critical section entered: the guard of a locked region.
using UniqueLockHold = UniqueAny<CRITICAL_SECTION*, LeaveLock>;
// A slim reader/writer lock taken exclusively: the guard of a few pointer writes that must not
// wait on the loader's lock (the lock waits only for its holder).
using UniqueExclusiveHold = UniqueAny<SRWLOCK*, ReleaseExclusive>;
// A kernel object's handle (a named mutex), and a mutex owned: the guard of a region locked
// across processes.
using UniqueHandle = UniqueAny<HANDLE, CloseHandle>;
using UniqueMutexHold = UniqueAny<HANDLE, ReleaseMutex>;

// Windows Sockets 1.1, the version the web client is written for.
inline constexpr WORD kWinsockVersion11 = 0x0101;

// One WSAStartup, balanced by one WSACleanup when the session ends.
inline UniqueWinsockSession StartWinsockSession() noexcept {
    WSADATA startup_record{};  // filled by WSAStartup; nothing reads it
    return UniqueWinsockSession(WSAStartup(kWinsockVersion11, &startup_record) == 0);
}

// Enters `lock` and holds it until the guard goes; a null lock is neither entered nor left.
inline UniqueLockHold EnterLock(CRITICAL_SECTION* lock) noexcept {
    if (lock != nullptr) {
        EnterCriticalSection(lock);
    }
    return UniqueLockHold(lock);
}

// Takes `lock` exclusively and holds it until the guard goes.
inline UniqueExclusiveHold AcquireExclusive(SRWLOCK* lock) noexcept {
    AcquireSRWLockExclusive(lock);
    return UniqueExclusiveHold(lock);
}

// Waits up to `milliseconds` to own `mutex` and holds it until the guard goes; an empty guard
// when it was not owned in time or the wait failed. A mutex abandoned by an owner that ended
// without releasing it (a thread or process that died holding it) is owned all the same: the
// platform hands it over with WAIT_ABANDONED, and refusing it would block every later caller.
inline UniqueMutexHold WaitForMutex(HANDLE mutex, DWORD milliseconds) noexcept {
    const DWORD waited = WaitForSingleObject(mutex, milliseconds);
    return UniqueMutexHold(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED ? mutex : nullptr);
}

}  // namespace kelpa::platform
