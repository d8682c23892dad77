#include "tls_input.h"

#include <cstring>

namespace kelpa::web {

void TlsInput::Received(std::size_t count) noexcept {
    // A receive writes into Space() alone; a larger count would be a fault of the caller.
    const std::size_t room = area_.size() - start_ - size_;
    size_ += count <= room ? count : room;
}

void TlsInput::KeepLast(std::size_t rest) noexcept {
    if (rest >= size_) {
        return;
    }
    start_ += size_ - rest;
    size_ = rest;
    if (size_ == 0) {
        start_ = 0;
    }
}

void TlsInput::Compact() noexcept {
    if (start_ == 0) {
        return;
    }
    std::memmove(area_.data(), area_.data() + start_, size_);
    start_ = 0;
}

}  // namespace kelpa::web
