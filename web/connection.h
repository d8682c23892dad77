// The connection of one web request, and every step the request takes on it: Windows Sockets
// started, a TCP socket connected to the address's port with receive and send time-outs, for an
// HTTPS address a TLS session on it, the request sent whole in one send call, and the response
// received into a reader until it has its answer.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "bounds.h"
#include "response_reader.h"
#include "socket_io.h"
#include "web_outcome.h"
#include "tls_session.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::web {

// Released in the order the resources were taken back: the TLS session, the socket, then Windows
// Sockets.
class Connection {
public:
    // The exchange's clock starts here: the deadline covers connecting, the handshake, the request
    // and the response.
    explicit Connection(const Bounds& bounds) noexcept : bounds_(bounds), clock_(bounds) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts Windows Sockets, creates the socket, sets its time-outs, turns Nagle's algorithm off,
    // resolves `host_name` (a host name or dotted IPv4 text) and connects to the first address
    // found, at `port`, waiting at most the connect bound. kSucceeded, or why not, with the socket
    // closed and Windows Sockets released already.
    [[nodiscard]] WebReason Open(const char* host_name, unsigned short port) noexcept;

    // After Open: the TLS handshake, and the check that the server's certificate is valid for
    // `host_name`. kSucceeded, or why not, with the connection closed; the request and the
    // response then travel inside TLS.
    [[nodiscard]] WebReason StartTls(const char* host_name) noexcept;

    // Sends the whole request in one send call (inside TLS: its records in one send call).
    void Send(std::string_view request) noexcept;

    // Receives until `reader` has its answer or the server ends the response.
    [[nodiscard]] ResponseOutcome Receive(ResponseReader& reader) noexcept;

    // The general exchange's receive: the next bytes of the response, within the exchange's
    // bounds: received into `room`, or inside TLS decrypted where they lie (no copy); valid until
    // the next call.
    [[nodiscard]] ReceivedBytes ReceiveBytes(std::span<char> room) noexcept;
    bool Secure() const noexcept { return secure_; }
    // Why ReceiveBytes's last Reset came (TlsSession::ResetReason inside TLS).
    WebReason ResetReason() const noexcept {
        return secure_ ? tls_.ResetReason() : WebReason::kConnectionBroken;
    }

private:
    void Close() noexcept;
    WebReason Connect(const sockaddr_in& server) noexcept;

    Bounds bounds_;
    ExchangeClock clock_;
    platform::UniqueWinsockSession session_;  // declared first: released last
    platform::UniqueSocket socket_;
    TlsSession tls_;
    bool secure_ = false;
};

}  // namespace kelpa::web
