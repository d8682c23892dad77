// The web client's export, PeltoWebRequest (declared in exports.h), and the exchange behind it.
#pragma once

#include "address.h"
#include "exports.h"

namespace kelpa::web {

// Connects to the address's host and port (inside TLS for an HTTPS address), writes the request
// of `method` (1 GET, 2 POST) and reads the response into `response_buffer`
// (kResponseBufferBytes). 0: the body is there, NUL-terminated. -1: the request failed, and the
// buffer holds the empty string. Runs under the store lock, which the caller holds.
int ExchangeRequest(const AddressParts& address, const char* data, int method,
                    char* response_buffer) noexcept;

}  // namespace kelpa::web
