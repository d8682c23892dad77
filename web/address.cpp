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

}  // namespace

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
