#include "tls_input.h"

#include <cstring>

namespace kelpa::web {

void TlsInput::Received(std::size_t count) noexcept {
    // A receive writes into Space() alone; a larger count would be a fault of the caller.
    size_ += count <= area_.size() - size_ ? count : area_.size() - size_;
}

void TlsInput::KeepLast(std::size_t rest) noexcept {
    if (rest >= size_) {
        return;
    }
    std::memmove(area_.data(), area_.data() + (size_ - rest), rest);
    size_ = rest;
}

}  // namespace kelpa::web
