#include "connection.h"

#include <cstring>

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

bool Connection::Open(const char* host) noexcept {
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
        server.sin_port = htons(kHttpPort);
        const hostent* entry = gethostbyname(host);
        if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
            return false;
        }
        // The first address alone: no other of the list is tried.
        std::memcpy(&server.sin_addr, entry->h_addr_list[0], sizeof server.sin_addr);
        return connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    }();
    if (!connected) {
        socket_.reset();
        session_.reset();
    }
    return connected;
}

void Connection::Send(std::string_view request) noexcept {
    while (!request.empty()) {
        // The request was refused when composed if it were longer than an int can count.
        const int sent = send(socket_.get(), request.data(), static_cast<int>(request.size()), 0);
        if (sent <= 0) {
            // Not looked at further: a failed send shows itself as a failed or empty response.
            return;
        }
        request.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// A receive that timed out fails the request: what a stalled server sent so far is no document.
// Any other failed receive ends the response like a close: servers that close with the request's
// two trailing bytes unread answer with a reset, and their responses are results.
bool Connection::Receive(ResponseReader& reader) noexcept {
    char chunk[kReceiveChunkBytes];
    for (;;) {
        const int received = recv(socket_.get(), chunk, sizeof chunk, 0);
        if (received > 0) {
            const ReadProgress progress = reader.Feed(chunk, static_cast<std::size_t>(received));
            if (progress != ReadProgress::NeedMore) {
                return progress == ReadProgress::Finished;
            }
            continue;
        }
        if (received == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT) {
            return false;
        }
        return reader.EndOfResponse() == ReadProgress::Finished;
    }
}

}  // namespace kelpa::web
