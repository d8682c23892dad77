// The calling thread's last general web exchange: the response's body and head, kept from one
// KelpaWebExchange of the thread to its next, so that its caller learns the body's size first and
// then reads it into a buffer of exactly that size without asking the server twice.
//
// Each thread's record lives in a heap block of its own, found through a thread-local slot of the
// library (TlsAlloc, as the web outcome's): a compiler's `thread_local` is no substitute, since
// MinGW emulates it with a key taken on first use and never given back. A record is freed when its
// thread makes its next exchange, when the thread ends (thread detach), and, for every thread that
// still has one, when the library is unloaded (process detach): the records are also linked into
// one list of the library's, so that an unload reaches those of threads that are still running.
#pragma once

#include <cstddef>
#include <string_view>

#include "unique_handle.h"

namespace kelpa::frame {

// Allocates the slot (process attach); frees every record and the slot (process detach).
void CreateExchangeRecords() noexcept;
void DestroyExchangeRecords() noexcept;

// Frees the calling thread's record, if it has one (thread detach, and the start of each exchange).
void ForgetThreadExchange() noexcept;

// Keeps `body` (a heap block holding `body_bytes` bytes, or none for an empty body) and `head` (its
// `head_bytes`) as the calling thread's last exchange; the record takes both blocks over. false,
// with both freed, when no record can be made (no slot, or no memory for the record).
[[nodiscard]] bool KeepThreadExchange(platform::UniqueHeapBlock body, std::size_t body_bytes,
                                      platform::UniqueHeapBlock head, std::size_t head_bytes) noexcept;

// The calling thread's last exchange, valid until the thread's next exchange or its end; empty
// views when it has none.
struct KeptExchange {
    std::string_view body;
    std::string_view head;
};
KeptExchange LastThreadExchange() noexcept;

}  // namespace kelpa::frame
