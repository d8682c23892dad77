#include "exchange_request.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "fixed_text.h"
#include "http_text.h"

namespace kelpa::web {
namespace {

struct NamedMethod {
    std::string_view name;
    ExchangeMethod method;
};

constexpr NamedMethod kMethods[] = {
    {"GET", ExchangeMethod::Get},     {"POST", ExchangeMethod::Post},     {"PUT", ExchangeMethod::Put},
    {"PATCH", ExchangeMethod::Patch}, {"DELETE", ExchangeMethod::Delete}, {"HEAD", ExchangeMethod::Head},
};

// The header lines the library writes itself, refused from the caller: where the request goes
// (Host), how its body is framed (Content-Length, Transfer-Encoding), that the connection ends
// with the response (Connection), and that only the identity coding is offered, since the
// response reader decodes the chunked framing and no content or transfer coding besides
// (Accept-Encoding, TE).
constexpr std::string_view kReservedNames[] = {
    "Host", "Content-Length", "Connection", "Transfer-Encoding", "Accept-Encoding", "TE"};

// Written only when the caller's header lines have none of their own.
constexpr std::string_view kUserAgentName = "User-Agent";
constexpr std::string_view kAcceptName = "Accept";
constexpr std::string_view kDefaultUserAgent = "User-Agent: Kelpa\r\n";
constexpr std::string_view kDefaultAccept = "Accept: */*\r\n";

constexpr std::string_view kProtocol = " HTTP/1.1\r\n";
constexpr std::string_view kFixedLines = "Accept-Encoding: identity\r\nConnection: close\r\n";
constexpr std::string_view kRootTarget = "/";
// A fragment ("#" and what follows) names a part of the document for the caller alone: no
// request carries it.
constexpr char kFragmentMark = '#';
constexpr char kHexDigits[] = "0123456789ABCDEF";
// A byte written as "%" and two hexadecimal digits.
constexpr std::size_t kEscapedBytes = 3;

bool IsControl(unsigned char byte) noexcept { return byte < 0x20 || byte == 0x7F; }

// A blank in a path, or a byte past ASCII (UTF-8 text), goes out escaped as browsers send it.
bool NeedsEscape(unsigned char byte) noexcept { return byte == ' ' || byte >= 0x80; }

// A host name, a dotted IPv4 address, and the ":port" after either.
bool IsHostCharacter(unsigned char byte) noexcept {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == ':';
}

bool MethodHasBody(ExchangeMethod method) noexcept {
    return method == ExchangeMethod::Post || method == ExchangeMethod::Put || method == ExchangeMethod::Patch;
}

// The caller's header text, a closing CRLF taken off, checked line by line. `user_agent` and
// `accept` tell whether a line of that name is among them.
RequestFault CheckHeaderLines(std::string_view lines, bool& user_agent, bool& accept) noexcept {
    user_agent = false;
    accept = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (lines[at] == '\0') {
            return RequestFault::NulInHeaders;
        }
        const bool crlf_cr = lines[at] == '\r' && at + 1 < lines.size() && lines[at + 1] == '\n';
        const bool crlf_lf = lines[at] == '\n' && at > 0 && lines[at - 1] == '\r';
        if ((lines[at] == '\r' && !crlf_cr) || (lines[at] == '\n' && !crlf_lf)) {
            return RequestFault::BareLineBreak;
        }
    }
    while (!lines.empty()) {
        const std::size_t end = lines.find(kLineEnd);
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + kLineEnd.size());
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return RequestFault::HeaderLineWithoutColon;
        }
        const std::string_view name = line.substr(0, colon);
        if (!IsToken(name)) {
            return RequestFault::HeaderNameNotToken;
        }
        for (const char byte : line.substr(colon + 1)) {
            if (IsControl(static_cast<unsigned char>(byte)) && byte != '\t') {
                return RequestFault::ControlInHeaderValue;
            }
        }
        for (const std::string_view reserved : kReservedNames) {
            if (EqualsAnyCase(name, reserved)) {
                return RequestFault::ReservedHeader;
            }
        }
        user_agent = user_agent || EqualsAnyCase(name, kUserAgentName);
        accept = accept || EqualsAnyCase(name, kAcceptName);
        if (end == std::string_view::npos) {
            break;
        }
        // Text after the last CRLF that was taken off: an empty line between header lines.
        if (lines.empty()) {
            return RequestFault::HeaderLineWithoutColon;
        }
    }
    return RequestFault::None;
}

// Adds up the bytes of the request, saturating rather than wrapping.
class MeasuringSink {
public:
    void Put(std::string_view bytes) noexcept {
        size_ = bytes.size() > std::numeric_limits<std::size_t>::max() - size_
                    ? std::numeric_limits<std::size_t>::max()
                    : size_ + bytes.size();
    }
    std::size_t Size() const noexcept { return size_; }

private:
    std::size_t size_ = 0;
};

class WritingSink {
public:
    explicit WritingSink(char* at) noexcept : at_(at) {}
    void Put(std::string_view bytes) noexcept {
        if (!bytes.empty()) {
            std::memcpy(at_, bytes.data(), bytes.size());
            at_ += bytes.size();
        }
    }

private:
    char* at_;
};

}  // namespace

std::optional<ExchangeMethod> ExchangeMethodNamed(std::string_view name) noexcept {
    for (const NamedMethod& named : kMethods) {
        if (EqualsAnyCase(name, named.name)) {
            return named.method;
        }
    }
    return std::nullopt;
}

std::string_view ExchangeMethodName(ExchangeMethod method) noexcept {
    for (const NamedMethod& named : kMethods) {
        if (named.method == method) {
            return named.name;
        }
    }
    return {};
}

RequestFault ExchangeRequest::Compose(std::string_view method, std::string_view address,
                                      std::string_view headers, std::string_view body) noexcept {
    composed_ = false;
    const std::optional<ExchangeMethod> named = ExchangeMethodNamed(method);
    if (!named) {
        return RequestFault::UnknownMethod;
    }
    method_ = *named;
    AddressView view;
    if (!ReadAddress(address, view)) {
        return RequestFault::BadPort;
    }
    if (view.host_name.empty() || !std::all_of(view.host.begin(), view.host.end(), [](char byte) {
            return IsHostCharacter(static_cast<unsigned char>(byte));
        })) {
        return RequestFault::HostNotSendable;
    }
    if (!JoinInto(host_name_, {view.host_name})) {
        return RequestFault::HostTooLong;
    }
    const std::string_view path = view.path.substr(0, view.path.find(kFragmentMark));
    if (std::any_of(path.begin(), path.end(),
                    [](char byte) { return IsControl(static_cast<unsigned char>(byte)); })) {
        return RequestFault::TargetNotSendable;
    }
    if (headers.ends_with(kLineEnd)) {
        headers.remove_suffix(kLineEnd.size());
    }
    if (const RequestFault fault = CheckHeaderLines(headers, caller_user_agent_, caller_accept_);
        fault != RequestFault::None) {
        return fault;
    }
    if (body.size() > kMaxExchangeBodyBytes) {
        return RequestFault::BodyTooLarge;
    }
    scheme_ = view.scheme;
    port_ = view.port;
    host_ = view.host;
    path_ = path;
    headers_ = headers;
    body_ = body;
    MeasuringSink measure;
    Emit(measure);
    if (measure.Size() - body_.size() > kMaxRequestHeadBytes) {
        return RequestFault::HeadTooLarge;
    }
    size_ = measure.Size();
    composed_ = true;
    return RequestFault::None;
}

bool ExchangeRequest::WriteInto(std::span<char> out) const noexcept {
    if (!composed_ || out.size() < size_) {
        return false;
    }
    WritingSink sink(out.data());
    Emit(sink);
    return true;
}

template <typename Sink>
void ExchangeRequest::Emit(Sink& sink) const noexcept {
    sink.Put(ExchangeMethodName(method_));
    sink.Put(" ");
    if (path_.empty()) {
        sink.Put(kRootTarget);
    }
    // The path as it is, but for the bytes that go out escaped: runs of the others in one piece.
    std::size_t run = 0;
    for (std::size_t at = 0; at < path_.size(); ++at) {
        const auto byte = static_cast<unsigned char>(path_[at]);
        if (NeedsEscape(byte)) {
            sink.Put(path_.substr(run, at - run));
            const char escaped[kEscapedBytes] = {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
            sink.Put(std::string_view(escaped, kEscapedBytes));
            run = at + 1;
        }
    }
    sink.Put(path_.substr(run));
    sink.Put(kProtocol);
    sink.Put(kHostName);
    sink.Put(host_);
    sink.Put(kLineEnd);
    if (!caller_user_agent_) {
        sink.Put(kDefaultUserAgent);
    }
    if (!caller_accept_) {
        sink.Put(kDefaultAccept);
    }
    sink.Put(kFixedLines);
    // The methods whose requests carry a body always say its length, 0 included (a server may
    // refuse a POST without one); the others only when the caller gives them a body.
    if (MethodHasBody(method_) || !body_.empty()) {
        char digits[kDecimalDigitsBytes];
        const auto [digits_end, error] = std::to_chars(digits, digits + sizeof digits, body_.size());
        sink.Put(kContentLengthName);
        sink.Put(std::string_view(digits, error == std::errc() ? digits_end - digits : 0));
        sink.Put(kLineEnd);
    }
    if (!headers_.empty()) {
        sink.Put(headers_);
        sink.Put(kLineEnd);
    }
    sink.Put(kLineEnd);
    sink.Put(body_);
}

}  // namespace kelpa::web
