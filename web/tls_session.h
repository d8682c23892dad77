// A TLS session over a connected socket: the handshake, the check of the server's certificate,
// the request encrypted, and the response decrypted into the response reader in pieces of at most
// 1024 bytes, as a plain response is received. What the server's handshake messages ask of the
// client while the response comes (a TLS 1.3 session ticket, a TLS 1.2 renegotiation) is answered
// on the way.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "response_reader.h"
#include "socket_io.h"
#include "tls_input.h"
#include "tls_records.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::web {

// Released in the order the resources were taken back: the context, then the credentials, then
// the input area.
class TlsSession {
public:
    TlsSession() noexcept = default;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Takes the handshake through on `socket` for `host_name` and verifies the server's
    // certificate, within `clock`'s bounds. kSucceeded, or why not: refused, not verified, a
    // protocol older than TLS 1.2, the connection closed, a receive timed out.
    [[nodiscard]] WebReason Start(SOCKET socket, const char* host_name, ExchangeClock& clock) noexcept;

    // Sends `request` encrypted, in as few records as fit and in one send call. As for a plain
    // request, a failed send shows itself when the response is read.
    void Send(SOCKET socket, std::string_view request) noexcept;

    // Receives and decrypts until the reader has its answer or the server ends the response; a
    // TLS layer that fails (a record that does not decrypt, or cut by the close, a new handshake
    // refused or whose certificate is not verified) ends it Broken.
    ResponseOutcome Receive(SOCKET socket, ResponseReader& reader, ExchangeClock& clock) noexcept;

    // The general exchange's receive: the next record's decrypted bytes (Data, not empty) where
    // they lie in the input, valid until the next call. The end of the connection is Closed; a TLS
    // layer that fails, or a record cut by the close, is Reset.
    ReceivedBytes ReceiveNext(SOCKET socket, ExchangeClock& clock) noexcept;
    // Why ReceiveNext's last Reset came: a later handshake's certificate not verified keeps the
    // certificate's reason, as Receive reports it; anything else is a broken connection.
    WebReason ResetReason() const noexcept { return reset_reason_; }

private:
    WebReason Handshake(SOCKET socket, const char* host_name, ExchangeClock& clock) noexcept;
    // The protocol and the certificate the handshake settled on, checked.
    WebReason CheckServer(ExchangeClock& clock) noexcept;
    // The handshake step the server asked for after the first handshake, over what the input holds.
    ResponseOutcome AnswerLaterHandshake(SOCKET socket, TlsInput& input, ExchangeClock& clock) noexcept;

    platform::UniqueHeapBlock input_area_;  // declared first: released last
    platform::UniqueCredentials credentials_;
    platform::UniqueSecurityContext context_;
    // The bytes the handshake received past its last message, at the start of the input area:
    // the first records, when the server sent them at once.
    std::size_t input_held_ = 0;
    // The caller's, from Start on: the name a later handshake checks the certificate against.
    const char* host_name_ = nullptr;
    // ReceiveNext's reading, from its first call on.
    std::optional<TlsInput> exchange_input_;
    std::optional<RecordReader> exchange_records_;
    WebReason reset_reason_ = WebReason::kConnectionBroken;
};

}  // namespace kelpa::web
