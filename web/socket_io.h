// The two socket calls every request makes, for the plain and the TLS connection alike.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "win32_api.h"

namespace kelpa::web {

// Sends all of `bytes`, in one send call with flags 0 unless the system takes fewer, then the rest
// in further calls. A failed send is not reported: a broken connection shows itself when the
// response is read.
void SendWhole(SOCKET socket, std::string_view bytes) noexcept;

enum class ReceiveEnd {
    Data,      // `count` bytes arrived
    Closed,    // the server closed, or the connection was reset
    TimedOut,  // nothing came within the receive time-out
};

struct Received {
    ReceiveEnd end;
    std::size_t count;
};

// One receive call into `into` (at most as many bytes as an int counts).
Received ReceiveSome(SOCKET socket, std::span<char> into) noexcept;

}  // namespace kelpa::web
