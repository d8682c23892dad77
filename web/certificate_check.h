// The check of the server's certificate, made by the client itself: the security package is told
// to leave it to the caller, so that the same code decides on every system, and one that would
// accept anything (measured: Wine's Schannel completes the handshake with a wrong name, an unknown
// authority or an expired certificate) accepts nothing unverified.
#pragma once

#include "web_outcome.h"
#include "win32_api.h"

namespace kelpa::web {

using frame::WebReason;

// kSucceeded when the certificate the server presented in `context` chains, through the certificates
// it sent, to a root the current user's stores trust, every certificate of the chain is valid
// now and for server authentication, and the certificate carries `host_name` (the SSL policy's
// name check; for dotted IPv4 text, the library's own check of the certificate's IP addresses).
// No revocation is checked online. Nothing turns the check off. Otherwise why not: untrusted
// (an unknown or untrusted root, a chain that ends short), expired or not yet valid, for another
// name, or not valid otherwise.
[[nodiscard]] WebReason VerifyServerCertificate(CtxtHandle* context, const char* host_name) noexcept;

// True when the context's protocol is TLS 1.2 or later: the credentials ask for nothing else,
// and this holds the package to it.
[[nodiscard]] bool NegotiatedTls12OrLater(CtxtHandle* context) noexcept;

}  // namespace kelpa::web
