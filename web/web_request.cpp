#include "web_request.h"

#include <atomic>
#include <cstring>
#include <span>

#include "address.h"
#include "connection.h"
#include "bounds.h"
#include "library_locks.h"
#include "request_writer.h"
#include "response_reader.h"
#include "unique_handle.h"

namespace kelpa::web {
namespace {

constexpr char kConnectionMessage[] = "Unable to connect to authentication server. Please try again.";
constexpr char kConnectionCaption[] = "Error";
// An OK button and the error icon.
constexpr UINT kConnectionMessageStyle = MB_OK | MB_ICONERROR;
static_assert(kConnectionMessageStyle == 0x10);

// The box's setting in this process: kFollowUser until KelpaShowConnectionMessage sets it.
constexpr LONG kFollowUser = -1;
constexpr LONG kHide = 0;
constexpr LONG kShow = 1;
std::atomic<LONG> g_show_box{kFollowUser};

// The per-user default: shown unless the value says 0.
LONG UserDefaultShowsBox() noexcept {
    platform::UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, frame::kSettingsKeyName, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return kShow;
    }
    DWORD value = kShow;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key.get(), frame::kShowConnectionMessageValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return kShow;
    }
    return value == 0 ? kHide : kShow;
}

LONG ShowsBox() noexcept {
    const LONG setting = g_show_box.load();
    return setting == kFollowUser ? UserDefaultShowsBox() : setting;
}

// The request itself, its outcome recorded by the export.
int WebRequest(char* body_buffer, const char* address, const char* data, int method,
               frame::WebOutcome& outcome) noexcept {
    if (body_buffer == nullptr || address == nullptr || data == nullptr) {
        outcome.reason = WebReason::kAddressRefused;
        return 0;
    }
    AddressParts parts;
    if (!SplitAddress(address, parts)) {
        outcome.reason = WebReason::kAddressRefused;
        return 0;
    }
    const platform::UniqueHeapBlock block(HeapAlloc(GetProcessHeap(), 0, kResponseBufferBytes));
    if (!block) {
        outcome.reason = WebReason::kOutOfMemory;
        return 0;
    }
    char* const response = static_cast<char*>(block.get());
    outcome.reason = ExchangeRequest(parts, data, method, response, outcome.http_status);
    if (outcome.reason != WebReason::kSucceeded && outcome.reason != WebReason::kConnectionBroken) {
        return 0;
    }
    // The body up to its first NUL byte, if any, is what reaches the caller.
    if (response[0] == '\0') {
        if (outcome.reason == WebReason::kSucceeded) {
            outcome.reason = WebReason::kEmptyBody;
        }
        return 0;
    }
    outcome.reason = WebReason::kSucceeded;  // a reset after a whole body ends it as a close does
    lstrcpyA(body_buffer, response);
    return static_cast<int>(std::strlen(body_buffer));
}

}  // namespace

// The user is told, unless this process or the user turned the box off (an unattended terminal,
// the Strategy Tester). The outcome is recorded either way.
void ReportConnectionFailure() noexcept {
    if (ShowsBox() == kHide) {
        return;
    }
    // Modal, and shown under the store lock: the library's other calls wait for the user.
    MessageBoxA(nullptr, kConnectionMessage, kConnectionCaption, kConnectionMessageStyle);
}

WebReason ExchangeRequest(const AddressParts& address, const char* data, int method, char* response_buffer,
                          int& http_status) noexcept {
    response_buffer[0] = '\0';
    http_status = 0;
    // Composed before connecting: a request that cannot go out whole, or a method code that has no
    // request, opens no connection. The Host line carries the host part as the caller wrote it,
    // its ":port" included; an HTTPS request's bytes are those of the plain one.
    Request request;
    if (!ComposeRequest(method, address.host, address.path, data, request)) {
        return WebReason::kRequestRefused;
    }
    // The request is joined into one block and sent with one call, so that it arrives in one
    // piece. Servers such as nginx, Python's and Node's answer from what their first receives hold
    // and close without reading again; request bytes arriving after that (the line end after a
    // GET's header or a POST's body, which no header announces) make their system answer with a
    // reset, and the client's system may then discard the response.
    const platform::UniqueHeapBlock wire(HeapAlloc(GetProcessHeap(), 0, request.Size()));
    if (!wire) {
        return WebReason::kOutOfMemory;
    }
    if (!request.JoinInto(std::span<char>(static_cast<char*>(wire.get()), request.Size()))) {
        return WebReason::kRequestRefused;
    }
    Connection connection(CurrentBounds());
    // A TLS session that cannot be set up (refused, a certificate not verified, a protocol too
    // old, a stall) is a connection that could not be made.
    WebReason opened = connection.Open(address.host_name, address.port);
    if (opened == WebReason::kSucceeded && address.scheme == Scheme::Https) {
        opened = connection.StartTls(address.host_name);
    }
    if (opened != WebReason::kSucceeded) {
        ReportConnectionFailure();
        return opened;
    }
    connection.Send(std::string_view(static_cast<const char*>(wire.get()), request.Size()));
    ResponseReader reader(std::span<char, kResponseBufferBytes>(response_buffer, kResponseBufferBytes));
    const ResponseOutcome outcome = connection.Receive(reader);
    http_status = reader.StatusCode();
    if (outcome.end != ResponseEnd::Body) {
        response_buffer[0] = '\0';
        if (outcome.end == ResponseEnd::Broken) {
            ReportConnectionFailure();
        }
        return outcome.reason;
    }
    return outcome.reason;
}

}  // namespace kelpa::web

KELPA_EXPORT int WINAPI PeltoWebRequest(char* body_buffer, const char* address, const char* data,
                                        int method) noexcept {
    // Held for the whole exchange: the connection and the response are used by one call at a time.
    auto hold = kelpa::frame::HoldStoreLock();
    kelpa::frame::WebOutcome outcome;
    const int length = kelpa::web::WebRequest(body_buffer, address, data, method, outcome);
    kelpa::frame::RecordWebOutcome(outcome);
    return length;
}

KELPA_EXPORT int WINAPI KelpaLastWebError(char* text, int text_bytes) noexcept {
    const kelpa::frame::WebOutcome outcome = kelpa::frame::LastWebOutcome();
    if (text != nullptr && text_bytes > 0) {
        kelpa::frame::DescribeWebOutcome(outcome,
                                         std::span<char>(text, static_cast<std::size_t>(text_bytes)));
    }
    return static_cast<int>(outcome.reason);
}

KELPA_EXPORT int WINAPI KelpaLastWebStatus() noexcept { return kelpa::frame::LastWebOutcome().http_status; }

KELPA_EXPORT int WINAPI KelpaShowConnectionMessage(int show) noexcept {
    using namespace kelpa::web;
    const LONG setting = show < 0 ? kFollowUser : show == 0 ? kHide : kShow;
    const LONG before = g_show_box.exchange(setting);
    return static_cast<int>(before == kFollowUser ? UserDefaultShowsBox() : before);
}
