// The bytes received from a TLS server and not yet taken by the security package: the handshake
// messages and records it still has to read, kept in one area that the receives fill at its end
// and that the package reads (and decrypts in place) from the first byte not yet taken. What the
// package took is passed over, not moved: the bytes left are moved to the area's start only when a
// receive needs the room, so that several records received at once are each decrypted where they
// lie. Pure, so that a test can drive it with any cuts.
#pragma once

#include <cstddef>
#include <span>

namespace kelpa::web {

// A TLS record carries at most 16,384 bytes of plaintext, grown by the protection at most 2,048
// bytes, after its 5-byte header: no whole record, and no handshake message the package needs at
// once, is longer.
inline constexpr std::size_t kMaxTlsRecordBytes = 5 + 16384 + 2048;
// Room for four whole records: a receive takes up to four of a large body at once, a quarter of
// the receive calls (each a trip through the system) that one record's room would need; bytes
// beyond wait in the system's socket buffer.
inline constexpr std::size_t kTlsInputRecords = 4;
inline constexpr std::size_t kTlsInputBytes = kTlsInputRecords * kMaxTlsRecordBytes;

class TlsInput {
public:
    // `area` (kTlsInputBytes) is the caller's and outlives the input.
    explicit TlsInput(std::span<char, kTlsInputBytes> area) noexcept : area_(area) {}

    // The received bytes not yet taken.
    char* Data() noexcept { return area_.data() + start_; }
    std::size_t Size() const noexcept { return size_; }
    bool Empty() const noexcept { return size_ == 0; }
    bool Full() const noexcept { return size_ == area_.size(); }

    // Where the next receive writes, and how much it may write (the bytes held moved to the
    // area's start first); then Received with what it wrote.
    std::span<char> Space() noexcept {
        Compact();
        return area_.subspan(size_);
    }
    void Received(std::size_t count) noexcept;

    // The package took all but the last `rest` bytes: those are held on where they lie. A `rest`
    // beyond what is held keeps everything.
    void KeepLast(std::size_t rest) noexcept;
    // Moves the bytes held to the area's start, where a new input over the same area finds them.
    void Compact() noexcept;
    void Clear() noexcept {
        start_ = 0;
        size_ = 0;
    }

private:
    std::span<char, kTlsInputBytes> area_;
    std::size_t start_ = 0;  // where the bytes held begin
    std::size_t size_ = 0;
};

}  // namespace kelpa::web
