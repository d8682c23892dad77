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

// Any failed receive other than a time-out ends the response like a close: servers that close
// with the request's two trailing bytes unread answer with a reset, and their responses are
// results.
Received ReceiveSome(SOCKET socket, std::span<char> into) noexcept {
    const std::size_t most = static_cast<std::size_t>(std::numeric_limits<int>::max());
    const int length = static_cast<int>(into.size() < most ? into.size() : most);
    const int received = recv(socket, into.data(), length, 0);
    if (received > 0) {
        return {ReceiveEnd::Data, static_cast<std::size_t>(received)};
    }
    if (received == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT) {
        return {ReceiveEnd::TimedOut, 0};
    }
    return {ReceiveEnd::Closed, 0};
}

bool Connection::Open(const char* host_name, unsigned short port) noexcept {
    const bool connected = [&] {
        // A failed start-up shows itself at the socket call that follows.
        session_ = platform::StartWinsockSession();
        socket_.reset(socket(AF_INET, SOCK_STREAM, 0));
        const SOCKET s = socket_.get();
        if (s == INVALID_SOCKET) {
            return false;
        }
        if (!SetTimeout(s, SO_RCVTIMEO, kReceiveTimeoutMs) || !SetTimeout(s, SO_SNDTIMEO, kSendTimeoutMs)) {
            return false;
        }
        SendWithoutDelay(s);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        const hostent* entry = gethostbyname(host_name);
        if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
            return false;
        }
        // The first address alone: no other of the list is tried.
        std::memcpy(&server.sin_addr, entry->h_addr_list[0], sizeof server.sin_addr);
        return connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    }();
    if (!connected) {
        Close();
    }
    return connected;
}

bool Connection::StartTls(const char* host_name) noexcept {
    secure_ = tls_.Start(socket_.get(), host_name);
    if (!secure_) {
        Close();
    }
    return secure_;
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
ResponseEnd Connection::Receive(ResponseReader& reader) noexcept {
    if (secure_) {
        switch (tls_.Receive(socket_.get(), reader)) {
            case TlsReading::Finished:
                return ResponseEnd::Body;
            case TlsReading::Refused:
                return ResponseEnd::Failed;
            case TlsReading::Broken:
                return ResponseEnd::Broken;
        }
    }
    char chunk[kReceiveChunkBytes];
    for (;;) {
        const Received received = ReceiveSome(socket_.get(), chunk);
        if (received.end == ReceiveEnd::Data) {
            const ReadProgress progress = reader.Feed(chunk, received.count);
            if (progress != ReadProgress::NeedMore) {
                return progress == ReadProgress::Finished ? ResponseEnd::Body : ResponseEnd::Failed;
            }
            continue;
        }
        if (received.end == ReceiveEnd::TimedOut) {
            return ResponseEnd::Failed;
        }
        return reader.EndOfResponse() == ReadProgress::Finished ? ResponseEnd::Body : ResponseEnd::Failed;
    }
}

}  // namespace kelpa::web
