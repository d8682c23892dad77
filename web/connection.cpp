#include "connection.h"

#include <cstring>
#include <limits>

#include "socket_io.h"

namespace kelpa::web {
namespace {

bool SetTimeout(SOCKET socket, int option, DWORD milliseconds) {
    // Windows takes the time-out as a DWORD of milliseconds.
    return setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&milliseconds),
                      sizeof milliseconds) == 0;
}

// The request goes out in one send call, and with Nagle's algorithm off it leaves at once: with it
// on, a request that follows an unacknowledged segment of the same socket would wait for that
// acknowledgement, which a server that delays its acknowledgements (by 40 ms on Linux, up to
// 200 ms on Windows) holds back. A socket that refuses the option still carries the request: its
// answer is not checked.
void SendWithoutDelay(SOCKET socket) {
    const BOOL no_delay = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
}

}  // namespace

void SendWhole(SOCKET socket, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        // A request longer than an int can count was refused when composed; TLS records of it
        // are sent in as many calls as they need.
        const std::size_t most = static_cast<std::size_t>(std::numeric_limits<int>::max());
        const int length = static_cast<int>(bytes.size() < most ? bytes.size() : most);
        const int sent = send(socket, bytes.data(), length, 0);
        if (sent <= 0) {
            // Not looked at further: a failed send shows itself as a failed or empty response.
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool ExchangeClock::BeforeReceive(SOCKET socket) noexcept {
    const DWORD left = deadline_.Remaining();
    if (left == 0) {
        return false;
    }
    if (left < applied_ms_ && SetTimeout(socket, SO_RCVTIMEO, left)) {
        applied_ms_ = left;
    }
    return true;
}

// Any failed receive other than a time-out ends the response like a close: servers that close
// with the request's two trailing bytes unread answer with a reset, and their responses are
// results. The reset is told apart all the same, for the reason of a response it cut.
Received ReceiveSome(SOCKET socket, std::span<char> into, ExchangeClock& clock) noexcept {
    if (!clock.BeforeReceive(socket)) {
        return {ReceiveEnd::DeadlinePassed, 0};
    }
    const std::size_t most = static_cast<std::size_t>(std::numeric_limits<int>::max());
    const int length = static_cast<int>(into.size() < most ? into.size() : most);
    const int received = recv(socket, into.data(), length, 0);
    if (received > 0) {
        return {ReceiveEnd::Data, static_cast<std::size_t>(received)};
    }
    if (received == 0) {
        return {ReceiveEnd::Closed, 0};
    }
    if (WSAGetLastError() == WSAETIMEDOUT) {
        return {clock.DeadlineBoundedTheReceive() ? ReceiveEnd::DeadlinePassed : ReceiveEnd::TimedOut, 0};
    }
    return {ReceiveEnd::Reset, 0};
}

WebReason ReasonOfStall(ReceiveEnd end) noexcept {
    return end == ReceiveEnd::DeadlinePassed ? WebReason::kExchangeTooLong : WebReason::kServerStalled;
}

WebReason Connection::Open(const char* host_name, unsigned short port) noexcept {
    const WebReason reason = [&] {
        // A failed start-up shows itself at the socket call that follows.
        session_ = platform::StartWinsockSession();
        socket_.reset(socket(AF_INET, SOCK_STREAM, 0));
        const SOCKET s = socket_.get();
        if (s == INVALID_SOCKET) {
            return WebReason::kNetworkUnavailable;
        }
        if (!SetTimeout(s, SO_RCVTIMEO, bounds_.receive_ms) || !SetTimeout(s, SO_SNDTIMEO, bounds_.send_ms)) {
            return WebReason::kNetworkUnavailable;
        }
        SendWithoutDelay(s);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        // Resolution is the system's, with the system's own time limits.
        const hostent* entry = gethostbyname(host_name);
        if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
            return WebReason::kNameNotResolved;
        }
        // The first address alone: no other of the list is tried.
        std::memcpy(&server.sin_addr, entry->h_addr_list[0], sizeof server.sin_addr);
        return Connect(server);
    }();
    if (reason != WebReason::kSucceeded) {
        Close();
    }
    return reason;
}

// The connection attempt is made without blocking and waited for with select, at most the connect
// bound (or what is left of the exchange's, if less); the socket then blocks again, so that its
// receives and sends keep their time-outs.
WebReason Connection::Connect(const sockaddr_in& server) noexcept {
    const SOCKET s = socket_.get();
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        return WebReason::kNetworkUnavailable;
    }
    if (connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        const int error = WSAGetLastError();
        if (error == WSAECONNREFUSED) {
            return WebReason::kConnectionRefused;
        }
        if (error != WSAEWOULDBLOCK) {
            return WebReason::kConnectFailed;
        }
        const DWORD left = clock_.ExchangeDeadline().Remaining();
        const DWORD wait_ms = left < bounds_.connect_ms ? left : bounds_.connect_ms;
        constexpr DWORD kMillisecondsPerSecond = 1000;
        timeval wait{static_cast<long>(wait_ms / kMillisecondsPerSecond),
                     static_cast<long>(wait_ms % kMillisecondsPerSecond * kMillisecondsPerSecond)};
        // A connection made shows as writable; a failed attempt as an exception (and, on some
        // systems, writable with an error pending): the pending error decides.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready == 0) {
            return WebReason::kConnectTimedOut;
        }
        if (ready < 0) {
            return WebReason::kConnectFailed;
        }
        int pending = 0;
        int pending_size = sizeof pending;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &pending_size) != 0) {
            return WebReason::kConnectFailed;
        }
        if (pending != 0 || !FD_ISSET(s, &writable)) {
            return pending == WSAECONNREFUSED ? WebReason::kConnectionRefused
                   : pending == WSAETIMEDOUT  ? WebReason::kConnectTimedOut
                                              : WebReason::kConnectFailed;
        }
    }
    u_long blocking = 0;
    if (ioctlsocket(s, FIONBIO, &blocking) != 0) {
        return WebReason::kConnectFailed;
    }
    return WebReason::kSucceeded;
}

WebReason Connection::StartTls(const char* host_name) noexcept {
    const WebReason reason = tls_.Start(socket_.get(), host_name, clock_);
    secure_ = reason == WebReason::kSucceeded;
    if (!secure_) {
        Close();
    }
    return reason;
}

void Connection::Close() noexcept {
    socket_.reset();
    session_.reset();
}

void Connection::Send(std::string_view request) noexcept {
    if (secure_) {
        tls_.Send(socket_.get(), request);
    } else {
        SendWhole(socket_.get(), request);
    }
}

// A receive that timed out fails the request: what a stalled server sent so far is no document.
ResponseOutcome Connection::Receive(ResponseReader& reader) noexcept {
    if (secure_) {
        return tls_.Receive(socket_.get(), reader, clock_);
    }
    char chunk[kReceiveChunkBytes];
    for (;;) {
        const Received received = ReceiveSome(socket_.get(), chunk, clock_);
        if (received.end == ReceiveEnd::Data) {
            const ReadProgress progress = reader.Feed(chunk, received.count);
            if (progress != ReadProgress::NeedMore) {
                return OutcomeOfReading(progress, ReceiveEnd::Data);
            }
            continue;
        }
        if (received.end == ReceiveEnd::TimedOut || received.end == ReceiveEnd::DeadlinePassed) {
            return {ResponseEnd::Failed, ReasonOfStall(received.end)};
        }
        return OutcomeOfReading(reader.EndOfResponse(), received.end);
    }
}

ReceivedBytes Connection::ReceiveBytes(std::span<char> room) noexcept {
    if (secure_) {
        return tls_.ReceiveNext(socket_.get(), clock_);
    }
    const Received received = ReceiveSome(socket_.get(), room, clock_);
    return {received.end,
            std::string_view(room.data(), received.end == ReceiveEnd::Data ? received.count : 0)};
}

ResponseOutcome OutcomeOfReading(ReadProgress progress, ReceiveEnd end) noexcept {
    switch (progress) {
        case ReadProgress::Finished:
            return {ResponseEnd::Body,
                    end == ReceiveEnd::Reset ? WebReason::kConnectionBroken : WebReason::kSucceeded};
        case ReadProgress::Failed:
            return {ResponseEnd::Failed, WebReason::kFailureStatus};
        case ReadProgress::TooLarge:
            return {ResponseEnd::Failed, WebReason::kResponseTooLarge};
        case ReadProgress::NeedMore:
            break;
    }
    // Not reached: the end of the response always decides.
    return {ResponseEnd::Failed,
            end == ReceiveEnd::Reset ? WebReason::kConnectionBroken : WebReason::kEmptyBody};
}

}  // namespace kelpa::web
