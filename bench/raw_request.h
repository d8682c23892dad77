// The baseline of a web request: the bare socket calls of one exchange, with the whole request
// written by one send call on a socket that sends without delay, as the web client writes it.
// Built on the same Windows Sockets as the web client (natively the stand-in's), in a process that
// has started Windows Sockets already.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelpa::bench {

class RawClient {
public:
    // Resolves `dotted_address` once, here, outside any timing.
    explicit RawClient(const char* dotted_address) noexcept;
    bool IsReady() const noexcept { return ready_; }

    // socket, TCP_NODELAY, connect to port 80 of the address, one send of `request`, recv until
    // the server closes, closesocket. Each receive asks for as many bytes as the web client's do.
    // The number of bytes received (header and body), or -1 when a call failed or `response` is
    // too small.
    long Request(std::string_view request, std::span<char> response) const noexcept;

private:
    std::uint32_t address_ = 0;  // network byte order
    bool ready_ = false;
};

}  // namespace kelpa::bench
