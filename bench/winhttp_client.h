// The stock Windows HTTP client as the baseline of an HTTPS request: WinHTTP fetching a document
// from the benchmark's TLS document server, with the certificate checks it makes by default (the
// Wine prefix's Root store, where tools/bench.sh puts the run's test authority). Windows builds
// only; the benchmark alone links winhttp.dll.
#pragma once

#include <span>
#include <string>

namespace kelpa::bench {

class WinHttpClient {
public:
    // `host` is the server's dotted address, port 443 (or port 80 and plain HTTP when not `secure`).
    explicit WinHttpClient(const std::wstring& host, bool secure = true) noexcept;
    ~WinHttpClient();
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    // A GET of `path` over a connection of its own, as one PeltoWebRequest makes it: a new session
    // and connection handle, keep-alive disabled, all closed again before returning. The body's
    // length in `body`, or -1 when a call failed or the body does not fit.
    long FetchFresh(const wchar_t* path, std::span<char> body) const noexcept;

    // The same GET on the connection the previous call of this function left open (the first call
    // opens it): what the transfer costs without a handshake.
    long FetchKeptAlive(const wchar_t* path, std::span<char> body) noexcept;

    // Why the last call failed: the function and GetLastError().
    const std::string& LastError() const noexcept { return last_error_; }

private:
    long Fetch(void* connection, const wchar_t* path, bool keep_alive, std::span<char> body) const noexcept;

    std::wstring host_;
    bool secure_;
    void* kept_session_ = nullptr;
    void* kept_connection_ = nullptr;
    mutable std::string last_error_;
};

}  // namespace kelpa::bench
