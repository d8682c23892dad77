// The HTTP/1.1 request of the general web exchange: any of six methods, the caller's own header
// lines and a body of any bytes. Composing is pure: the method, the address, the header lines and
// the body are checked and measured before any connection is opened, and the request's bytes are
// then written into an area of the caller's, in the order they go out in one send call.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "address.h"
#include "caller_sizes.h"

namespace kelpa::web {

enum class ExchangeMethod { Get, Post, Put, Patch, Delete, Head };

// A body, sent or received, of at most the bound the contract promises its callers (64 MiB,
// caller_sizes.h, with its reason). A larger one is refused before anything is allocated for it.
inline constexpr std::size_t kMaxExchangeBodyBytes = contract::kExchangeBodyBytes;

// The request's head (request line, every header line, the empty line) is at most 64 KiB: twice
// what common servers read at all (nginx: four buffers of 8 KiB), so a head that no server could
// answer is refused before a connection, and none that one could is.
inline constexpr std::size_t kMaxRequestHeadBytes = std::size_t{64} << 10;

// Why a request was not composed: each refusal its own value.
enum class RequestFault {
    None,
    UnknownMethod,           // not GET, POST, PUT, PATCH, DELETE or HEAD
    BadPort,                 // the address's ":" is not followed by a port of 1 to 65535
    HostNotSendable,         // an empty host, or one with a character no host name has
    HostTooLong,             // a host part past the 259 characters the connection resolves
    TargetNotSendable,       // a control character in the path
    BareLineBreak,           // a CR or LF in the header text that is not part of a CRLF
    NulInHeaders,            // a NUL byte in the header text
    HeaderLineWithoutColon,  // a header line without a ":", or an empty line between header lines
    HeaderNameNotToken,      // an empty header name, or one with a blank or separator (before the ":")
    ControlInHeaderValue,    // a control character other than a tab in a header value
    ReservedHeader,          // a header line the library writes itself (Host, Content-Length, ...)
    HeadTooLarge,            // the request's head past kMaxRequestHeadBytes
    BodyTooLarge,            // the body past kMaxExchangeBodyBytes
};

// By its name, in upper case as HTTP writes it, or in any case; nothing for any other word.
std::optional<ExchangeMethod> ExchangeMethodNamed(std::string_view name) noexcept;
// The name as the request line carries it.
std::string_view ExchangeMethodName(ExchangeMethod method) noexcept;

// A composed request. It keeps views into the caller's address, header text and body, which must
// outlive it.
class ExchangeRequest {
public:
    ExchangeRequest() noexcept = default;
    ExchangeRequest(const ExchangeRequest&) = delete;
    ExchangeRequest& operator=(const ExchangeRequest&) = delete;

    // Checks everything and measures the request; RequestFault::None when it can be written.
    [[nodiscard]] RequestFault Compose(std::string_view method, std::string_view address,
                                       std::string_view headers, std::string_view body) noexcept;

    // After a composition without a fault: where the request goes.
    ExchangeMethod Method() const noexcept { return method_; }
    Scheme AddressScheme() const noexcept { return scheme_; }
    unsigned short Port() const noexcept { return port_; }
    // The name that is resolved, sent in TLS and verified, NUL-terminated.
    const char* HostName() const noexcept { return host_name_; }

    // The request's bytes in all.
    std::size_t Size() const noexcept { return size_; }

    // Writes the request to the start of `out`, which holds Size() bytes at least; false, with
    // nothing written, when it holds fewer or nothing was composed.
    [[nodiscard]] bool WriteInto(std::span<char> out) const noexcept;

private:
    template <typename Sink>
    void Emit(Sink& sink) const noexcept;

    bool composed_ = false;
    ExchangeMethod method_ = ExchangeMethod::Get;
    Scheme scheme_ = Scheme::Http;
    unsigned short port_ = kHttpPort;
    char host_name_[kAddressPartBytes] = {};
    std::string_view host_;
    std::string_view path_;
    std::string_view headers_;  // the caller's header lines, a closing CRLF taken off
    std::string_view body_;
    bool caller_user_agent_ = false;
    bool caller_accept_ = false;
    std::size_t size_ = 0;
};

}  // namespace kelpa::web
