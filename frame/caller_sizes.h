// The buffer sizes the export contract promises its callers, written here once: the parts that
// fill those buffers take their sizes from this header, and the contract's rows (exports.h) give
// them to the buffer roles. It includes nothing of the parts, so that they depend on the contract
// and never the other way.
#pragma once

#include <cstddef>

namespace kelpa::contract {

// The body buffer of PeltoWebRequest, grabWeb and COURIER1, which the caller gives and the export
// is not told the length of: a 64 KiB response buffer, as the web client has always read into, so
// a body of at most 65,535 bytes and its NUL.
inline constexpr std::size_t kBodyBufferBytes = 65536;

// LATTICE1's display text buffer, which the caller gives and the export is not told the length
// of: the longest display text, "0.01;" and the yen sign, with its NUL.
inline constexpr std::size_t kDisplayBufferBytes = 7;

// The most PeltoGetString writes, whatever length its caller gives: a string is read back through
// 260 bytes, the platform's classic path size, so a text of up to 259 characters and its NUL.
inline constexpr std::size_t kStoredTextBytes = 260;

// KelpaListKey writes a list of any length, and answers the length when it does not fit: this is
// the room worth giving first, 64 KiB, a key of some thousand variables of ordinary names.
inline constexpr std::size_t kKeyListBytes = 65536;

// The general web exchange (KelpaWebExchange) keeps a response body of at most 64 MiB, and
// KelpaWebExchangeResult writes at most that much: a larger one is refused before anything is
// allocated for it. A 32-bit terminal has 2 GiB of address space for everything it runs, and the
// exchange may hold a body twice (its own copy, and the caller's buffer it is copied into).
inline constexpr std::size_t kExchangeBodyBytes = std::size_t{64} << 20;

// The head of the exchange's response (status line, header lines) is at most 64 KiB: four times
// what Node's HTTP parser reads by default (16 KiB), a limit every service must meet to be reached
// from Node. The head KelpaWebExchangeResult writes, its NUL included, fits this room: the empty
// line that ends a head is not kept.
inline constexpr std::size_t kExchangeHeadBytes = std::size_t{64} << 10;

// The most KelpaVersion writes: three numbers of up to five digits each (a version resource holds
// 16-bit numbers) with their two dots, a blank, the edition's word ("64-bit", at most 12
// characters) and the NUL: 31 bytes, rounded up to 32.
inline constexpr std::size_t kVersionTextBytes = 32;
// The longest edition word the version text carries.
inline constexpr std::size_t kEditionWordLimit = 12;

}  // namespace kelpa::contract
