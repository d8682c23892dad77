#include "tls_handshake.h"

namespace kelpa::web {
namespace {

// A confidential stream with the package's own replay and sequence checks, whose tokens the
// package allocates (freed with FreeContextBuffer), and with alerts as tokens on failure.
constexpr unsigned long kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                          ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                          ISC_REQ_EXTENDED_ERROR;

// The server's input and the space for the bytes after it that the package did not take.
constexpr unsigned long kHandshakeInputBuffers = 2;

// Takes the token the package allocated, whatever the step's result: an alert comes with a
// failure.
void TakeToken(SecBuffer& out, platform::UniqueContextBuffer& token, unsigned long& token_size) noexcept {
    token.reset(out.pvBuffer);
    token_size = out.pvBuffer != nullptr ? out.cbBuffer : 0;
}

// A TLS record's header: its content type, two bytes of version, two of length. An alert record
// carries the level and the description; a handshake record the message's type, three bytes of
// length, then for a ServerHello the version the server chose.
constexpr std::size_t kRecordHeaderBytes = 5;
constexpr unsigned char kAlertRecord = 21;
constexpr unsigned char kHandshakeRecord = 22;
constexpr unsigned char kFatalLevel = 2;
constexpr unsigned char kProtocolVersionAlert = 70;
constexpr unsigned char kServerHello = 2;
constexpr std::size_t kServerVersionAt = kRecordHeaderBytes + 4;
// TLS 1.2 is version 3.3 on the wire.
constexpr unsigned kTls12Version = 0x0303;

}  // namespace

bool AnswersWithAnOlderProtocol(std::string_view received) noexcept {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(received[at]); };
    if (received.size() >= kRecordHeaderBytes + 2 && byte(0) == kAlertRecord) {
        return byte(kRecordHeaderBytes) == kFatalLevel &&
               byte(kRecordHeaderBytes + 1) == kProtocolVersionAlert;
    }
    if (received.size() >= kServerVersionAt + 2 && byte(0) == kHandshakeRecord &&
        byte(kRecordHeaderBytes) == kServerHello) {
        const unsigned version =
            static_cast<unsigned>(byte(kServerVersionAt) << 8 | byte(kServerVersionAt + 1));
        return version < kTls12Version;
    }
    return false;
}

bool AcquireClientCredentials(platform::UniqueCredentials& credentials) noexcept {
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry{};
    char package[] = UNISP_NAME_A;
    if (AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
                                  nullptr, credentials.put(), &expiry) != SEC_E_OK) {
        return false;
    }
    credentials.mark_held();
    return true;
}

HandshakeProgress Handshake::Start(platform::UniqueContextBuffer& token, unsigned long& token_size) noexcept {
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_description{SECBUFFER_VERSION, 1, &out};
    unsigned long attributes = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status = InitializeSecurityContextA(
        credentials_.get(), nullptr, const_cast<char*>(host_name_), kContextRequest, 0, 0, nullptr, 0,
        context_.put(), &out_description, &attributes, &expiry);
    TakeToken(out, token, token_size);
    if (status != SEC_I_CONTINUE_NEEDED) {
        // The first step of a client always waits for the server's answer.
        return HandshakeProgress::Failed;
    }
    context_.mark_held();
    return HandshakeProgress::NeedInput;
}

HandshakeProgress Handshake::Continue(TlsInput& input, platform::UniqueContextBuffer& token,
                                      unsigned long& token_size) noexcept {
    // A server that asks for a client certificate is answered without one: the step is taken once
    // more, as the package then expects.
    constexpr int kStepsForOneInput = 2;
    for (int step = 0; step < kStepsForOneInput; ++step) {
        SecBuffer in[kHandshakeInputBuffers] = {
            {static_cast<unsigned long>(input.Size()), SECBUFFER_TOKEN, input.Data()},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc in_description{SECBUFFER_VERSION, kHandshakeInputBuffers, in};
        SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc out_description{SECBUFFER_VERSION, 1, &out};
        unsigned long attributes = 0;
        TimeStamp expiry{};
        const SECURITY_STATUS status = InitializeSecurityContextA(
            credentials_.get(), context_.get(), const_cast<char*>(host_name_), kContextRequest, 0, 0,
            &in_description, 0, context_.get(), &out_description, &attributes, &expiry);
        TakeToken(out, token, token_size);
        if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
            continue;
        }
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            // Nothing taken; a message longer than the input can hold would never be whole.
            return input.Full() ? HandshakeProgress::Failed : HandshakeProgress::NeedInput;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            return HandshakeProgress::Failed;
        }
        const std::size_t rest = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
        if (rest > 0 && rest >= input.Size()) {
            return HandshakeProgress::Failed;  // nothing taken: the same step would take nothing again
        }
        input.KeepLast(rest);
        if (status == SEC_E_OK) {
            return HandshakeProgress::Done;
        }
        return rest > 0 ? HandshakeProgress::Again : HandshakeProgress::NeedInput;
    }
    return HandshakeProgress::Failed;
}

}  // namespace kelpa::web
