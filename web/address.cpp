#include "address.h"

#include "fixed_text.h"
#include "http_text.h"

namespace kelpa::web {
namespace {

constexpr std::string_view kHttpPrefix = "http://";
constexpr std::string_view kHttpsPrefix = "https://";

// Whether `text` begins with `prefix` (lower-case), whatever the case of its letters.
bool StartsWithAnyCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t at = 0; at < prefix.size(); ++at) {
        if (LowerAscii(text[at]) != prefix[at]) {
            return false;
        }
    }
    return true;
}

// Takes the scheme off the front of `address`; no scheme is plain HTTP.
Scheme TakeScheme(std::string_view& address) noexcept {
    if (StartsWithAnyCase(address, kHttpsPrefix)) {
        address.remove_prefix(kHttpsPrefix.size());
        return Scheme::Https;
    }
    if (StartsWithAnyCase(address, kHttpPrefix)) {
        address.remove_prefix(kHttpPrefix.size());
    }
    return Scheme::Http;
}

// 1 to 65535 in one to five decimal digits, nothing else (no sign, no blank); 0 when it is not.
unsigned PortValue(std::string_view digits) noexcept {
    if (digits.empty() || digits.size() > kMaxPortDigits) {
        return 0;
    }
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= kMaxPort ? value : 0;
}

bool IsDecimalPart(std::string_view part) noexcept {
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
        return false;
    }
    unsigned value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 255;
}

// A part the system's address reader takes as a number: decimal digits (octal after a leading 0),
// or hex digits after "0x".
bool IsNumberPart(std::string_view part) noexcept {
    if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        for (char c : part) {
            const char lower = LowerAscii(c);
            if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) {
                return false;
            }
        }
        return true;
    }
    if (part.empty()) {
        return false;
    }
    for (char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadsAsAnotherAddress(std::string_view host_name) noexcept {
    // Four decimal parts of 0 to 255 without leading zeros: one reading only.
    std::size_t parts = 0;
    bool canonical = true;
    bool numeric = true;
    std::string_view rest = host_name;
    for (;;) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        ++parts;
        canonical = canonical && IsDecimalPart(part);
        numeric = numeric && IsNumberPart(part);
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    return numeric && !(canonical && parts == 4);
}

bool ReadAddress(std::string_view address, AddressView& view) noexcept {
    view.scheme = TakeScheme(address);
    const std::size_t slash = address.find('/');
    view.host = address.substr(0, slash);
    view.path = slash == std::string_view::npos ? std::string_view() : address.substr(slash);
    view.host_name = view.host;
    view.port = view.scheme == Scheme::Https ? kHttpsPort : kHttpPort;
    if (const std::size_t colon = view.host.find(':'); colon != std::string_view::npos) {
        const unsigned port = PortValue(view.host.substr(colon + 1));
        if (port == 0) {
            return false;
        }
        view.port = static_cast<unsigned short>(port);
        view.host_name = view.host.substr(0, colon);
    }
    // The certificate check reads a dotted address as four decimal parts; the system's resolver
    // would read "010.0.0.1" as 8.0.0.1 and "127.1" as 127.0.0.1. A host that could be read two
    // ways is refused rather than connected to one address and checked as another. Plain HTTP
    // checks no certificate and keeps the system's reading.
    if (view.scheme == Scheme::Https && ReadsAsAnotherAddress(view.host_name)) {
        return false;
    }
    return true;
}

bool SplitAddress(std::string_view address, AddressParts& parts) noexcept {
    AddressView view;
    if (!ReadAddress(address, view)) {
        return false;
    }
    parts.scheme = view.scheme;
    parts.port = view.port;
    return JoinInto(parts.host, {view.host}).has_value() &&
           JoinInto(parts.host_name, {view.host_name}).has_value() &&
           JoinInto(parts.path, {view.path}).has_value();
}

}  // namespace kelpa::web
