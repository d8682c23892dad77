/*
 * Times WinHTTP GETs against one host on its default HTTP or HTTPS port. FetchFresh opens a
 * session and connection for each call, and Handle closes them on return, with keep-alive turned
 * off on the request. FetchKeptAlive opens its session and connection on first use and holds them
 * until the destructor closes them. Both end in Fetch, which sends the request, requires status
 * 200 and reads the body into the caller's span. Fetch returns the body's length, or -1 with the
 * reason recorded in last_error_.
 */
#include "winhttp_client.h"

#include <windows.h>
#include <winhttp.h>

namespace kelpa::bench {
namespace {

constexpr wchar_t kUserAgent[] = L"kelpa_bench";

// A WinHTTP handle closed when its scope ends.
class Handle {
public:
    // Copying is deleted below, so each handle is closed exactly once, by the one owner whose
    // scope ends.
    explicit Handle(HINTERNET handle) noexcept : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const noexcept { return handle_; }

private:
    HINTERNET handle_;
};

// A session that asks for TLS 1.2, as the web client does, so that both negotiate the same protocol
// whatever the defaults of the WinHTTP at hand.
HINTERNET OpenSession() noexcept {
    HINTERNET session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    // When the protocol cannot be set, the session is closed and null returned, so callers report
    // "WinHttpOpen failed" with the last error code.
    if (session != nullptr &&
        !WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        WinHttpCloseHandle(session);
        return nullptr;
    }
    return session;
}

}  // namespace

WinHttpClient::WinHttpClient(const std::wstring& host, bool secure) noexcept : host_(host), secure_(secure) {}

WinHttpClient::~WinHttpClient() {
    if (kept_connection_ != nullptr) {
        WinHttpCloseHandle(kept_connection_);
    }
    if (kept_session_ != nullptr) {
        WinHttpCloseHandle(kept_session_);
    }
}

long WinHttpClient::FetchFresh(const wchar_t* path, std::span<char> body) const noexcept {
    const Handle session(OpenSession());
    if (session.get() == nullptr) {
        last_error_ = "WinHttpOpen failed: " + std::to_string(GetLastError());
        return -1;
    }
    const Handle connection(WinHttpConnect(
        session.get(), host_.c_str(), secure_ ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT, 0));
    if (connection.get() == nullptr) {
        last_error_ = "WinHttpConnect failed: " + std::to_string(GetLastError());
        return -1;
    }
    return Fetch(connection.get(), path, /*keep_alive=*/false, body);
}

long WinHttpClient::FetchKeptAlive(const wchar_t* path, std::span<char> body) noexcept {
    // The kept session and connection are each opened once. If the connect fails, the session
    // stays for the next call to reuse.
    if (kept_session_ == nullptr) {
        kept_session_ = OpenSession();
        if (kept_session_ == nullptr) {
            last_error_ = "WinHttpOpen failed: " + std::to_string(GetLastError());
            return -1;
        }
    }
    if (kept_connection_ == nullptr) {
        kept_connection_ =
            WinHttpConnect(kept_session_, host_.c_str(),
                           secure_ ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT, 0);
        if (kept_connection_ == nullptr) {
            last_error_ = "WinHttpConnect failed: " + std::to_string(GetLastError());
            return -1;
        }
    }
    return Fetch(kept_connection_, path, /*keep_alive=*/true, body);
}

long WinHttpClient::Fetch(void* connection, const wchar_t* path, bool keep_alive,
                          std::span<char> body) const noexcept {
    const Handle request(WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, secure_ ? WINHTTP_FLAG_SECURE : 0));
    if (request.get() == nullptr) {
        last_error_ = "WinHttpOpenRequest failed: " + std::to_string(GetLastError());
        return -1;
    }
    // Only fresh fetches turn off keep-alive, so their connection closes after the response rather
    // than being held in WinHTTP's pool.
    if (!keep_alive) {
        DWORD feature = WINHTTP_DISABLE_KEEP_ALIVE;
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature)) {
            last_error_ =
                "WinHttpSetOption(WINHTTP_DISABLE_KEEP_ALIVE) failed: " + std::to_string(GetLastError());
            return -1;
        }
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0)) {
        last_error_ = "WinHttpSendRequest failed: " + std::to_string(GetLastError());
        return -1;
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
        last_error_ = "WinHttpReceiveResponse failed: " + std::to_string(GetLastError());
        return -1;
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD in status. A failed query and any
    // status other than 200 give the same error.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX) ||
        status != HTTP_STATUS_OK) {
        last_error_ = "the response's status is not 200 OK";
        return -1;
    }
    std::size_t length = 0;
    // Reads until WinHttpReadData reports 0 bytes, the end of the body. Once the span is full, a
    // one-byte probe decides: with a 1024-byte span, a 1024-byte body probes 0 and returns 1024,
    // while a 1025-byte body probes 1 and returns -1.
    for (;;) {
        DWORD read = 0;
        if (length == body.size()) {
            char probe = 0;  // the body must end here: anything more does not fit
            if (!WinHttpReadData(request.get(), &probe, 1, &read) || read != 0) {
                last_error_ = "the body does not fit";
                return -1;
            }
            break;
        }
        // Each read is offered only the room still left in the span, so length never exceeds
        // body.size().
        if (!WinHttpReadData(request.get(), body.data() + length, static_cast<DWORD>(body.size() - length),
                             &read)) {
            last_error_ = "WinHttpReadData failed: " + std::to_string(GetLastError());
            return -1;
        }
        if (read == 0) {
            break;
        }
        length += read;
    }
    return static_cast<long>(length);
}

}  // namespace kelpa::bench
