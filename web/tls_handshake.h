// The client's side of the TLS handshake through the security package (Schannel): credentials
// that ask for TLS 1.2 or 1.3 and leave the certificate check to the caller, then the steps of
// InitializeSecurityContext over what the server has sent so far, for the first handshake and for
// the ones the server asks for later. No socket here: the connection sends each step's token (and
// alert) and receives into the input.
#pragma once

#include <string_view>

#include "tls_input.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::web {

// The credentials of a client without a certificate of its own: TLS 1.2 and 1.3 (the package may
// offer nothing older), the server name sent (SNI), and the server's certificate left unchecked by
// the package, since the client verifies it itself (certificate_check.h) with the same code on
// every system. The newer form of the credentials comes first, since only it enables TLS 1.3; a
// system that does not know it (before Windows 10 1809, Windows Server 2016 among them) gets the
// older form, with TLS 1.2 alone. False when the package refuses both.
[[nodiscard]] bool AcquireClientCredentials(platform::UniqueCredentials& credentials) noexcept;

// Whether `received` (what the server sent, from the start of a record) says that the server
// speaks only a protocol older than TLS 1.2: a fatal protocol_version alert in an older record, or
// a ServerHello that chose an older version (which the package then refuses). Pure.
[[nodiscard]] bool AnswersWithAnOlderProtocol(std::string_view received) noexcept;

enum class HandshakeProgress {
    NeedInput,  // send the output, then receive more into the input
    Again,      // send the output, then take the next step at once: the input holds more
    Done,       // send the output: the context is ready; the input holds what came after
    Failed,     // send the output (an alert, if the package made one): refused, or a message the
                // package cannot take
};

// What a step gives the connection to send, in this order, each allocated by the package: its
// token (the client's next handshake message), then the alert it produced for a failure.
struct HandshakeOutput {
    platform::UniqueContextBuffer token;
    unsigned long token_size = 0;
    platform::UniqueContextBuffer alert;
    unsigned long alert_size = 0;
};

class Handshake {
public:
    // `host_name` (the name the certificate must carry, sent as SNI) and the owners are the
    // caller's and outlive the handshake.
    Handshake(platform::UniqueCredentials& credentials, platform::UniqueSecurityContext& context,
              const char* host_name) noexcept
        : credentials_(credentials), context_(context), host_name_(host_name) {}

    // The first step, before anything is received: its token is the client's first message.
    HandshakeProgress Start(HandshakeOutput& output) noexcept;
    // A further step over what the input holds; the bytes the package took leave the input. Also
    // the step that answers a server's request for a new handshake (DecryptMessage's
    // SEC_I_RENEGOTIATE: a TLS 1.3 post-handshake message such as a session ticket, or a TLS 1.2
    // renegotiation) over the bytes that came with it, on the established context.
    HandshakeProgress Continue(TlsInput& input, HandshakeOutput& output) noexcept;

private:
    platform::UniqueCredentials& credentials_;
    platform::UniqueSecurityContext& context_;
    const char* host_name_;
};

}  // namespace kelpa::web
