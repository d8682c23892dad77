// The address a caller gives the web request: an optional scheme ("http://" or "https://", in any
// case), a host with an optional ":port", then optionally a path beginning with "/".
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpa::web {

// The host part and the path part are each kept in 260 bytes with their NUL, as addresses have
// always been split: at most 259 characters each (the scheme is counted in neither).
inline constexpr std::size_t kAddressPartBytes = 260;

// The ports of the two schemes when the address names none.
inline constexpr unsigned short kHttpPort = 80;
inline constexpr unsigned short kHttpsPort = 443;

// A port is written in decimal, 1 to 65535: at most five digits.
inline constexpr std::size_t kMaxPortDigits = 5;
inline constexpr unsigned kMaxPort = 65535;

enum class Scheme {
    Http,   // plain HTTP: no scheme, or "http://"
    Https,  // the same request inside TLS: "https://"
};

struct AddressParts {
    Scheme scheme;
    // The host part as the caller wrote it, its ":port" included: the Host line's text.
    char host[kAddressPartBytes];
    // The host part without its ":port": the name that is resolved, sent in TLS and verified.
    char host_name[kAddressPartBytes];
    unsigned short port;
    char path[kAddressPartBytes];
};

// The same parts as views into the caller's address, of any length.
struct AddressView {
    Scheme scheme;
    std::string_view host;       // the Host line's text, its ":port" included
    std::string_view host_name;  // the host part without its ":port"
    unsigned short port;
    std::string_view path;
};

// Takes the scheme off, then splits at the first "/": the characters before it are the host part
// (all of them when there is none), the rest, that "/" included, the path part (empty when there
// is none). A ":" in the host part must be followed by a port of 1 to 65535 in decimal digits
// alone. False, with `view` of no use, when the port is not one, or when an HTTPS host is a
// numeric address in any form but four decimal parts of 0 to 255 without leading zeros
// (ReadsAsAnotherAddress).
[[nodiscard]] bool ReadAddress(std::string_view address, AddressView& view) noexcept;

// ReadAddress, each part then copied into its 260 bytes. False, with `parts` of no use, when a part
// does not fit its 260 bytes or ReadAddress refuses the address.
[[nodiscard]] bool SplitAddress(std::string_view address, AddressParts& parts) noexcept;

// Whether `host_name` is made of numbers the system's address reader takes (decimal, octal after
// a leading 0, hex after "0x", one to four of them between dots) without being four decimal parts
// of 0 to 255 without leading zeros: text that the system reads as an address other than the one
// a reader of dotted decimal sees, or that no such reader takes.
[[nodiscard]] bool ReadsAsAnotherAddress(std::string_view host_name) noexcept;

}  // namespace kelpa::web
