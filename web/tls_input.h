// The bytes received from a TLS server and not yet taken by the security package: the handshake
// messages and records it still has to read, kept in one area that the receives fill at its end
// and that the package reads (and decrypts in place) from its start. Pure, so that a test can
// drive it with any cuts.
#pragma once

#include <cstddef>
#include <span>

namespace kelpa::web {

// A TLS record carries at most 16,384 bytes of plaintext, grown by the protection at most 2,048
// bytes, after its 5-byte header: no whole record, and no handshake message the package needs at
// once, is longer. Bytes beyond one record wait in the system's socket buffer.
inline constexpr std::size_t kMaxTlsRecordBytes = 5 + 16384 + 2048;
inline constexpr std::size_t kTlsInputBytes = kMaxTlsRecordBytes;

class TlsInput {
public:
    // `area` (kTlsInputBytes) is the caller's and outlives the input.
    explicit TlsInput(std::span<char, kTlsInputBytes> area) noexcept : area_(area) {}

    // The received bytes not yet taken, from the start of the area.
    char* Data() noexcept { return area_.data(); }
    std::size_t Size() const noexcept { return size_; }
    bool Empty() const noexcept { return size_ == 0; }
    bool Full() const noexcept { return size_ == area_.size(); }

    // Where the next receive writes, and how much it may write; then Received with what it wrote.
    std::span<char> Space() noexcept { return area_.subspan(size_); }
    void Received(std::size_t count) noexcept;

    // The package took all but the last `rest` bytes: those move to the start. A `rest` beyond
    // what is held keeps everything.
    void KeepLast(std::size_t rest) noexcept;
    void Clear() noexcept { size_ = 0; }

private:
    std::span<char, kTlsInputBytes> area_;
    std::size_t size_ = 0;
};

}  // namespace kelpa::web
