// The two socket calls every request makes, for the plain and the TLS connection alike, and the
// clock of the exchange they run under.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "bounds.h"
#include "response_reader.h"
#include "web_outcome.h"
#include "win32_api.h"

namespace kelpa::web {

// Sends all of `bytes`, in one send call with flags 0 unless the system takes fewer, then the rest
// in further calls. A failed send is not reported: a broken connection shows itself when the
// response is read.
void SendWhole(SOCKET socket, std::string_view bytes) noexcept;

enum class ReceiveEnd {
    Data,            // `count` bytes arrived
    Closed,          // the server closed
    Reset,           // the connection was reset or failed otherwise
    TimedOut,        // nothing came within the receive bound
    DeadlinePassed,  // the exchange's deadline passed first
};

struct Received {
    ReceiveEnd end;
    std::size_t count;
};

// The general exchange's receive: `bytes` where they arrived (Data), else empty.
struct ReceivedBytes {
    ReceiveEnd end;
    std::string_view bytes;
};

// The exchange's deadline, and the receive bound in force on its socket: once less time is left
// than the receive bound, each receive is bounded by what is left instead.
class ExchangeClock {
public:
    explicit ExchangeClock(const Bounds& bounds) noexcept
        : deadline_(bounds.exchange_ms), receive_ms_(bounds.receive_ms), applied_ms_(bounds.receive_ms) {}

    const Deadline& ExchangeDeadline() const noexcept { return deadline_; }
    // Before a receive on `socket`: false when the deadline has passed; otherwise the socket's
    // receive time-out lowered to what is left when that is less than the bound in force.
    bool BeforeReceive(SOCKET socket) noexcept;
    // Whether a receive that timed out was bounded by the deadline rather than the receive bound.
    bool DeadlineBoundedTheReceive() const noexcept { return applied_ms_ < receive_ms_; }

private:
    Deadline deadline_;
    DWORD receive_ms_;
    DWORD applied_ms_;
};

using frame::WebReason;

enum class ResponseEnd {
    Body,    // the reader has the body
    Failed,  // the reader refused the response, or a receive timed out (the reason says which)
    Broken,  // the TLS layer failed while the response was read: as a failed connection
};

// How the response ended, and why when it did not end with a body. A body that a reset ended
// carries kConnectionBroken: should it be empty, that is why.
struct ResponseOutcome {
    ResponseEnd end;
    WebReason reason;
};

// The reader's answer once it is not NeedMore, after the receive that ended as `end`.
ResponseOutcome OutcomeOfReading(ReadProgress progress, ReceiveEnd end) noexcept;

// The reason of a receive that timed out or met the deadline.
WebReason ReasonOfStall(ReceiveEnd end) noexcept;

// One receive call into `into` (at most as many bytes as an int counts), within `clock`'s bounds.
Received ReceiveSome(SOCKET socket, std::span<char> into, ExchangeClock& clock) noexcept;

}  // namespace kelpa::web
