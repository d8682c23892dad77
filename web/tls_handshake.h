// The client's side of the TLS handshake through the security package (Schannel): credentials
// that ask for TLS 1.2 and leave the certificate check to the caller, then the steps of
// InitializeSecurityContext over what the server has sent so far. No socket here: the connection
// sends each step's token and receives into the input.
#pragma once

#include <string_view>

#include "tls_input.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::web {

// The credentials of a client without a certificate of its own: TLS 1.2 only (the package may
// offer nothing older), the server name sent (SNI), and the server's certificate left unchecked by
// the package, since the client verifies it itself (certificate_check.h) with the same code on
// every system. False when the package refuses.
[[nodiscard]] bool AcquireClientCredentials(platform::UniqueCredentials& credentials) noexcept;

// Whether `received` (what the server sent, from the start of a record) says that the server
// speaks only a protocol older than TLS 1.2: a fatal protocol_version alert, or a ServerHello that
// chose an older version (which the package then refuses). Pure.
[[nodiscard]] bool AnswersWithAnOlderProtocol(std::string_view received) noexcept;

enum class HandshakeProgress {
    NeedInput,  // send the token (if any), then receive more into the input
    Again,      // send the token (if any), then take the next step at once: the input holds more
    Done,       // send the token (if any): the context is ready; the input holds what came after
    Failed,     // refused, or a message the package cannot take
};

class Handshake {
public:
    // `host_name` (the name the certificate must carry, sent as SNI) and the owners are the
    // caller's and outlive the handshake.
    Handshake(platform::UniqueCredentials& credentials, platform::UniqueSecurityContext& context,
              const char* host_name) noexcept
        : credentials_(credentials), context_(context), host_name_(host_name) {}

    // The first step, before anything is received: its token is the client's first message.
    HandshakeProgress Start(platform::UniqueContextBuffer& token, unsigned long& token_size) noexcept;
    // A further step over what the input holds; the bytes the package took leave the input.
    HandshakeProgress Continue(TlsInput& input, platform::UniqueContextBuffer& token,
                               unsigned long& token_size) noexcept;

private:
    platform::UniqueCredentials& credentials_;
    platform::UniqueSecurityContext& context_;
    const char* host_name_;
};

}  // namespace kelpa::web
