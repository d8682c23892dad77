/*
 * Implements RawClient. The constructor resolves the address once and keeps its first IPv4
 * address. Each Request then opens its own socket, connects, writes the whole request in one send,
 * and reads until the server closes.
 */
#include "raw_request.h"

#include <cstring>

#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::bench {
namespace {

// The web client's receive size, so that both read a response in the same number of calls.
constexpr std::size_t kReceiveChunkBytes = 1024;
constexpr unsigned short kHttpPort = 80;

}  // namespace

RawClient::RawClient(const char* dotted_address) noexcept {
    const hostent* entry = gethostbyname(dotted_address);
    if (entry != nullptr && entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr) {
        // hostent already gives the address in network byte order, so it is copied unchanged.
        // ready_ stays false when resolution fails.
        std::memcpy(&address_, entry->h_addr_list[0], sizeof address_);
        ready_ = true;
    }
}

long RawClient::Request(std::string_view request, std::span<char> response) const noexcept {
    const platform::UniqueSocket connection(socket(AF_INET, SOCK_STREAM, 0));
    if (!connection) {
        return -1;
    }
    const BOOL on = TRUE;
    // Turning off the send delay lets the single send leave at once, as the web client's does.
    if (setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
        return -1;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(kHttpPort);
    std::memcpy(&server.sin_addr, &address_, sizeof address_);
    if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        return -1;
    }
    if (send(connection.get(), request.data(), static_cast<int>(request.size()), 0) !=
        static_cast<int>(request.size())) {
        return -1;
    }
    std::size_t stored = 0;
    for (;;) {
        // Each recv may fill a whole chunk, so 1024 bytes of room must always remain. With a
        // 4096-byte span, four full chunks leave no room, and the call returns -1 before the
        // closing read.
        if (response.size() - stored < kReceiveChunkBytes) {
            return -1;
        }
        const int received = recv(connection.get(), response.data() + stored, kReceiveChunkBytes, 0);
        // Zero means the server closed the connection, which ends the response.
        if (received == 0) {
            return static_cast<long>(stored);
        }
        if (received < 0) {
            return -1;
        }
        stored += static_cast<std::size_t>(received);
    }
}

}  // namespace kelpa::bench
