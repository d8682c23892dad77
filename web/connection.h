// The connection of one web request, and every step the request takes on it: Windows Sockets
// started, a TCP socket connected to the address's port with receive and send time-outs, for an
// HTTPS address a TLS session on it, the request sent whole in one send call, and the response
// received into a reader until it has its answer.
#pragma once

#include <optional>
#include <string_view>

#include "response_reader.h"
#include "tls_session.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::web {

// A request holds the store lock from before it connects until it has closed the connection. A
// server that accepts and then never answers, or never closes, would hold that lock, and with it
// every variable call of the library, for ever. Thirty seconds is far beyond any answer of a
// working server, and gives the lock back to the other callers within bounds. The bound holds for
// each receive of a TLS handshake as for each receive of the response.
inline constexpr DWORD kReceiveTimeoutMs = 30000;
inline constexpr DWORD kSendTimeoutMs = 30000;

enum class ResponseEnd {
    Body,    // the reader has the body
    Failed,  // the reader refused the response, or a receive timed out
    Broken,  // the TLS layer failed while the response was read: as a failed connection
};

// Released in the order the resources were taken back: the TLS session, the socket, then Windows
// Sockets.
class Connection {
public:
    Connection() noexcept = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts Windows Sockets, creates the socket, sets its time-outs, turns Nagle's algorithm off,
    // resolves `host_name` (a host name or dotted IPv4 text) and connects to the first address
    // found, at `port`. False when any step failed, with the socket closed and Windows Sockets
    // released already.
    [[nodiscard]] bool Open(const char* host_name, unsigned short port) noexcept;

    // After Open: the TLS handshake, and the check that the server's certificate is valid for
    // `host_name`. False on any failure, with the connection closed; the request and the response
    // then travel inside TLS.
    [[nodiscard]] bool StartTls(const char* host_name) noexcept;

    // Sends the whole request in one send call (inside TLS: its records in one send call).
    void Send(std::string_view request) noexcept;

    // Receives until `reader` has its answer or the server ends the response.
    [[nodiscard]] ResponseEnd Receive(ResponseReader& reader) noexcept;

private:
    void Close() noexcept;

    platform::UniqueWinsockSession session_;  // declared first: released last
    platform::UniqueSocket socket_;
    TlsSession tls_;
    bool secure_ = false;
};

}  // namespace kelpa::web
