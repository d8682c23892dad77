// The connection of one web request, and every step the request takes on it: Windows Sockets
// started, a TCP socket connected to port 80 of the host with receive and send time-outs, the
// request sent whole in one send call, and the response received into a reader until it has its
// answer.
#pragma once

#include <span>
#include <string_view>

#include "response_reader.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::web {

// Every address of the web client is reached on the HTTP port.
inline constexpr unsigned short kHttpPort = 80;

// A request holds the store lock from before it connects until it has closed the connection. A
// server that accepts and then never answers, or never closes, would hold that lock, and with it
// every variable call of the library, for ever. Thirty seconds is far beyond any answer of a
// working server, and gives the lock back to the other callers within bounds.
inline constexpr DWORD kReceiveTimeoutMs = 30000;
inline constexpr DWORD kSendTimeoutMs = 30000;

// Released in the order the resources were taken back: the socket is closed, then Windows Sockets
// is released.
class Connection {
public:
    Connection() noexcept = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts Windows Sockets, creates the socket, sets its time-outs, turns Nagle's algorithm off,
    // resolves `host` (a host name or dotted IPv4 text) and connects to the first address found,
    // port 80. False when any step failed, with the socket closed and Windows Sockets released
    // already.
    [[nodiscard]] bool Open(const char* host) noexcept;

    // Sends the whole request in one send call with flags 0, so that it arrives in one piece. A
    // blocking socket sends every byte or fails; should a system send fewer, the rest follows in
    // further calls. A failed send is not reported: a broken connection shows itself when the
    // response is read.
    void Send(std::string_view request) noexcept;

    // Receives until `reader` has its answer or the server ends the response. True when the reader
    // finished; false when it refused the response or a receive timed out.
    [[nodiscard]] bool Receive(ResponseReader& reader) noexcept;

private:
    platform::UniqueWinsockSession session_;  // declared first: released last
    platform::UniqueSocket socket_;
};

}  // namespace kelpa::web
