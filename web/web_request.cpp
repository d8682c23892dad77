#include "web_request.h"

#include <cstring>
#include <span>

#include "address.h"
#include "connection.h"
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

// A connection that could not be made, or whose TLS layer failed: the user is told.
void ReportConnectionFailure() noexcept {
    // Modal, and shown under the store lock: the library's other calls wait for the user.
    MessageBoxA(nullptr, kConnectionMessage, kConnectionCaption, kConnectionMessageStyle);
}

}  // namespace

int ExchangeRequest(const AddressParts& address, const char* data, int method,
                    char* response_buffer) noexcept {
    response_buffer[0] = '\0';
    // Composed before connecting: a request that cannot go out whole, or a method code that has no
    // request, opens no connection. The Host line carries the host part as the caller wrote it,
    // its ":port" included; an HTTPS request's bytes are those of the plain one.
    Request request;
    if (!ComposeRequest(method, address.host, address.path, data, request)) {
        return -1;
    }
    // The request is joined into one block and sent with one call, so that it arrives in one
    // piece. Servers such as nginx, Python's and Node's answer from what their first receives hold
    // and close without reading again; request bytes arriving after that (the line end after a
    // GET's header or a POST's body, which no header announces) make their system answer with a
    // reset, and the client's system may then discard the response.
    const platform::UniqueHeapBlock wire(HeapAlloc(GetProcessHeap(), 0, request.Size()));
    if (!wire || !request.JoinInto(std::span<char>(static_cast<char*>(wire.get()), request.Size()))) {
        return -1;
    }
    Connection connection;
    // A TLS session that cannot be set up (refused, a certificate not verified, a protocol too
    // old, a stall) is a connection that could not be made.
    if (!connection.Open(address.host_name, address.port) ||
        (address.scheme == Scheme::Https && !connection.StartTls(address.host_name))) {
        ReportConnectionFailure();
        return -1;
    }
    connection.Send(std::string_view(static_cast<const char*>(wire.get()), request.Size()));
    ResponseReader reader(std::span<char, kResponseBufferBytes>(response_buffer, kResponseBufferBytes));
    const ResponseEnd end = connection.Receive(reader);
    if (end != ResponseEnd::Body) {
        response_buffer[0] = '\0';
        if (end == ResponseEnd::Broken) {
            ReportConnectionFailure();
        }
        return -1;
    }
    return 0;
}

}  // namespace kelpa::web

KELPA_EXPORT int WINAPI PeltoWebRequest(char* body_buffer, const char* address, const char* data,
                                        int method) noexcept {
    using namespace kelpa::web;
    // Held for the whole exchange: the connection and the response are used by one call at a time.
    auto hold = kelpa::frame::HoldStoreLock();
    if (body_buffer == nullptr || address == nullptr || data == nullptr) {
        return 0;
    }
    AddressParts parts;
    if (!SplitAddress(address, parts)) {
        return 0;
    }
    const kelpa::platform::UniqueHeapBlock block(HeapAlloc(GetProcessHeap(), 0, kResponseBufferBytes));
    if (!block) {
        return 0;
    }
    char* const response = static_cast<char*>(block.get());
    if (ExchangeRequest(parts, data, method, response) != 0) {
        return 0;
    }
    // The body up to its first NUL byte, if any, is what reaches the caller.
    if (response[0] == '\0') {
        return 0;
    }
    lstrcpyA(body_buffer, response);
    return static_cast<int>(std::strlen(body_buffer));
}
