// How long a web request may wait, each bound named with its reason. A request holds the library's
// store lock from before it connects until it has closed the connection, so each wait is also how
// long every variable call of the library may be held up.
#pragma once

#include "win32_api.h"

namespace kelpa::web {

// Connecting: a server that answers at all answers a connection attempt within a few round trips;
// a dropped attempt would otherwise wait for the system's own retries (about 21 seconds on Windows).
// Ten seconds leaves room for a slow network and a busy server.
inline constexpr DWORD kConnectTimeoutMs = 10000;

// Each receive (and send): thirty seconds is far beyond any answer of a working server, and gives
// the lock back to the other callers within bounds. It holds for each receive of a TLS handshake
// as for each receive of the response.
inline constexpr DWORD kReceiveTimeoutMs = 30000;
inline constexpr DWORD kSendTimeoutMs = 30000;

// The whole exchange, from the start of the connection to the end of the response: a server that
// trickles a byte inside each receive's bound would otherwise hold the lock for ever. A minute
// carries a 64 KiB document over the slowest link an expert program could work with.
inline constexpr DWORD kExchangeTimeoutMs = 60000;

// The bounds a request applies. They are the constants above, except in a test build
// (KELPA_WEB_TEST_BOUNDS), whose tests may shorten them through the environment variable
// KELPA_TEST_WEB_BOUNDS ("connect,exchange,receive" in milliseconds) so that a stall costs them
// seconds, not minutes. A shipping build has no such code.
struct Bounds {
    DWORD connect_ms = kConnectTimeoutMs;
    DWORD exchange_ms = kExchangeTimeoutMs;
    DWORD receive_ms = kReceiveTimeoutMs;
    DWORD send_ms = kSendTimeoutMs;
};
Bounds CurrentBounds() noexcept;

// The end of the exchange, on the system's monotonic tick count.
class Deadline {
public:
    explicit Deadline(DWORD milliseconds) noexcept : end_(GetTickCount64() + milliseconds) {}
    // The milliseconds left, 0 once passed.
    DWORD Remaining() const noexcept {
        const ULONGLONG now = GetTickCount64();
        return now >= end_ ? 0 : static_cast<DWORD>(end_ - now);
    }
    bool Passed() const noexcept { return Remaining() == 0; }

private:
    ULONGLONG end_;
};

}  // namespace kelpa::web
