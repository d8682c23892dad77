#include "tls_handshake.h"

#include "tls_record_layout.h"

namespace kelpa::web {
namespace {

namespace tls = platform::tls;

// A confidential stream with the package's own replay and sequence checks, whose tokens the
// package allocates (freed with FreeContextBuffer), with alerts as tokens on failure, and that
// goes on without a client certificate when a server asks for one (optionally, as many servers
// that also serve clients with certificates do): the client has none, and the package would
// otherwise stop to ask for one.
constexpr unsigned long kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                          ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                          ISC_REQ_EXTENDED_ERROR | ISC_REQ_USE_SUPPLIED_CREDS;

// The server's input and the space for the bytes after it that the package did not take.
constexpr unsigned long kHandshakeInputBuffers = 2;
// The token, and the alert the package produces when a step fails.
constexpr unsigned long kHandshakeOutputBuffers = 2;

// The protocols the client speaks: TLS 1.2 and 1.3. The newer credentials name the disabled ones,
// so every other bit is set there.
constexpr DWORD kClientProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// The older credentials know no TLS 1.3 (a system that has it knows the newer ones).
constexpr DWORD kOlderCredentialsProtocols = SP_PROT_TLS1_2_CLIENT;
constexpr DWORD kCredentialsFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;

// A step's output buffers, their memory the package's.
struct StepOutput {
    SecBuffer buffers[kHandshakeOutputBuffers] = {
        {0, SECBUFFER_TOKEN, nullptr},
        {0, SECBUFFER_ALERT, nullptr},
    };
    SecBufferDesc description{SECBUFFER_VERSION, kHandshakeOutputBuffers, buffers};

    // Hands what the package allocated to `output`, whatever the step's result: an alert comes
    // with a failure.
    void TakeInto(HandshakeOutput& output) noexcept {
        output.token.reset(buffers[0].pvBuffer);
        output.token_size = buffers[0].pvBuffer != nullptr ? buffers[0].cbBuffer : 0;
        output.alert.reset(buffers[1].pvBuffer);
        output.alert_size = buffers[1].pvBuffer != nullptr ? buffers[1].cbBuffer : 0;
    }
};

bool Acquire(void* settings, platform::UniqueCredentials& credentials) noexcept {
    TimeStamp expiry{};
    char package[] = UNISP_NAME_A;
    if (AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, settings, nullptr, nullptr,
                                  credentials.put(), &expiry) != SEC_E_OK) {
        return false;
    }
    credentials.mark_held();
    return true;
}

// A record's version, an alert record's description byte, and a ServerHello's version.
constexpr std::size_t kRecordVersionAt = 1;
constexpr std::size_t kAlertDescriptionAt = tls::kRecordHeaderBytes + 1;
constexpr std::size_t kServerVersionAt = tls::kRecordHeaderBytes + tls::kHandshakeHeaderBytes;

}  // namespace

bool AnswersWithAnOlderProtocol(std::string_view received) noexcept {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(received[at]); };
    const auto version_at = [&](std::size_t at) {
        return static_cast<unsigned>(byte(at) << 8 | byte(at + 1));
    };
    if (received.size() >= tls::kRecordHeaderBytes + tls::kAlertBodyBytes && byte(0) == tls::kAlertRecord) {
        // A server of TLS 1.3 alone that a client without it reaches says protocol_version too, in
        // a record of version 3.3; an older server's record carries its older version.
        return byte(tls::kRecordHeaderBytes) == tls::kFatalLevel &&
               byte(kAlertDescriptionAt) == tls::kProtocolVersionAlert &&
               version_at(kRecordVersionAt) < tls::kTls12Version;
    }
    if (received.size() >= kServerVersionAt + 2 && byte(0) == tls::kHandshakeRecord &&
        byte(tls::kRecordHeaderBytes) == tls::kServerHello) {
        return version_at(kServerVersionAt) < tls::kTls12Version;
    }
    return false;
}

bool AcquireClientCredentials(platform::UniqueCredentials& credentials) noexcept {
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~kClientProtocols;
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = kCredentialsFlags;
    current.cTlsParameters = 1;
    current.pTlsParameters = &parameters;
    if (Acquire(&current, credentials)) {
        return true;
    }
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.grbitEnabledProtocols = kOlderCredentialsProtocols;
    older.dwFlags = kCredentialsFlags;
    return Acquire(&older, credentials);
}

HandshakeProgress Handshake::Start(HandshakeOutput& output) noexcept {
    StepOutput out;
    unsigned long attributes = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status = InitializeSecurityContextA(
        credentials_.get(), nullptr, const_cast<char*>(host_name_), kContextRequest, 0, 0, nullptr, 0,
        context_.put(), &out.description, &attributes, &expiry);
    out.TakeInto(output);
    if (status != SEC_I_CONTINUE_NEEDED) {
        // The first step of a client always waits for the server's answer.
        return HandshakeProgress::Failed;
    }
    context_.mark_held();
    return HandshakeProgress::NeedInput;
}

HandshakeProgress Handshake::Continue(TlsInput& input, HandshakeOutput& output) noexcept {
    // Should the package still ask for a client certificate, the step is taken once more without
    // one, as the package then expects.
    constexpr int kStepsForOneInput = 2;
    for (int step = 0; step < kStepsForOneInput; ++step) {
        SecBuffer in[kHandshakeInputBuffers] = {
            {static_cast<unsigned long>(input.Size()), SECBUFFER_TOKEN, input.Data()},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc in_description{SECBUFFER_VERSION, kHandshakeInputBuffers, in};
        StepOutput out;
        unsigned long attributes = 0;
        TimeStamp expiry{};
        const SECURITY_STATUS status = InitializeSecurityContextA(
            credentials_.get(), context_.get(), const_cast<char*>(host_name_), kContextRequest, 0, 0,
            &in_description, 0, context_.get(), &out.description, &attributes, &expiry);
        out.TakeInto(output);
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
