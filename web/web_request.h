// The web client's exports, PeltoWebRequest and the Kelpa* exports beside it (declared in
// exports.h), and the exchange behind them.
#pragma once

#include "address.h"
#include "exports.h"
#include "web_outcome.h"

namespace kelpa::web {

// Connects to the address's host and port (inside TLS for an HTTPS address), writes the request
// of `method` (1 GET, 2 POST) and reads the response into `response_buffer`
// (kResponseBufferBytes). kSucceeded: the body is there, NUL-terminated (perhaps empty: the caller
// decides); otherwise why the request failed, and the buffer holds the empty string. `http_status`
// receives the status line's code when one was read, else 0. Runs under the store lock, which the
// caller holds.
frame::WebReason ExchangeRequest(const AddressParts& address, const char* data, int method,
                                 char* response_buffer, int& http_status) noexcept;

// A connection that could not be made, or whose TLS layer failed: the connection message box,
// unless it is turned off (KelpaShowConnectionMessage, or the user's default).
void ReportConnectionFailure() noexcept;

}  // namespace kelpa::web
