// The stand-in security package: the protocol described in standin_security.h.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "standin_faults.h"
#include "standin_security.h"
#include "tls_record_layout.h"

namespace {

namespace tls = kelpa::platform::tls;

// Each handshake message that Framed builds starts with one of these two-character prefixes,
// followed by a two-byte big-endian body length and then the body. InitializeSecurityContextA
// tells a server answer apart from one that asks for a certificate by comparing only these two
// bytes.
constexpr char kHelloMagic[] = "KH";
constexpr char kAnswerMagic[] = "KA";
constexpr char kAnswerAskingMagic[] = "KR";
constexpr char kNoCertificateMagic[] = "KN";
// Two prefix bytes plus two length bytes. InitializeSecurityContextA needs all four before it can
// read the prefix and the body length of a server answer.
constexpr std::size_t kHandshakeHeaderBytes = 4;
// The stand-in's records carry a TLS record's header, its content types and version.
constexpr std::size_t kRecordHeaderBytes = tls::kRecordHeaderBytes;
// The single trailer byte is a checksum: the sum, modulo 256, of the unmasked plaintext bytes.
constexpr std::size_t kRecordTrailerBytes = 1;
constexpr unsigned char kDataRecord = tls::kApplicationDataRecord;
constexpr unsigned char kCloseRecord = tls::kAlertRecord;
constexpr unsigned char kHandshakeRecord = tls::kHandshakeRecord;
constexpr unsigned char kVersionMajor = tls::kVersionMajor;
constexpr unsigned char kVersionMinor = tls::kTls12Minor;
// Each plaintext byte is XORed with this mask. XOR undoes itself, so the same mask serves Record,
// DecryptMessage, TakeLaterHandshakeRecord and TlsPlaintextOf.
constexpr unsigned char kMask = 0x5A;
// The messages of a handshake record after the handshake.
constexpr char kSessionTicket[] = "T";
// TakeLaterHandshakeRecord compares the whole unmasked record body with these strings, so a body
// with anything extra counts as neither message.
constexpr char kRenegotiationRequest[] = "R";
// Every client protocol bit, for the newer credentials, which name the disabled ones.
constexpr DWORD kClientProtocolBits =
    SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// This is used when SetTlsRecordLimit is given 0. It is reported as cbMaximumMessage in the stream
// sizes, and EncryptMessage refuses data larger than the current limit.
constexpr std::size_t kDefaultRecordLimit = 16384;
// Each handle keeps its tag in dwUpper, and every check compares dwUpper with the tag. Freeing a
// handle sets dwUpper to 0, so a second free or any later use of that handle gets
// SEC_E_INVALID_HANDLE.
constexpr ULONG_PTR kCredentialsTag = 0x4B435245;  // every handle the stand-in gives carries a tag
constexpr ULONG_PTR kContextTag = 0x4B435458;

// The mutex guards the record limit, chain errors, protocol, refusal flag and last grant below.
// g_open_objects is atomic and is updated outside the mutex.
std::mutex g_mutex;
std::size_t g_record_limit = kDefaultRecordLimit;
DWORD g_chain_errors = 0;
DWORD g_protocol = SP_PROT_TLS1_2_CLIENT;
bool g_refuse_newer_credentials = false;
standin::GrantedCredentials g_granted{};
// Each allocation of a credential, context, token buffer, certificate, chain or decoded block adds
// one, and the matching free subtracts one. OpenSecurityObjectCount reads this count.
std::atomic<int> g_open_objects{0};

// A context: whether its handshake is done, whether a new one is under way, and the name the
// server's certificate carries.
struct Context {
    // established is set once a server answer is accepted. While it is set and renegotiating is
    // not, InitializeSecurityContextA sends its input to TakeLaterHandshakeRecord instead of
    // reading a server answer.
    bool established = false;
    bool renegotiating = false;
    // This holds the body of the last accepted server answer. QueryContextAttributesA copies it
    // into each certificate it hands out.
    std::string certificate_name;
};

// Dotted IPv4 text: its four bytes.
bool Ipv4Bytes(const std::string& text, BYTE (&bytes)[4]) {
    unsigned parts[4];
    char end = 0;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) !=
        4) {
        return false;
    }
    for (int at = 0; at < 4; ++at) {
        if (parts[at] > 255) {
            return false;
        }
        bytes[at] = static_cast<BYTE>(parts[at]);
    }
    return true;
}

// The context, its CERT_INFO, the extension, the object id and the address bytes all live in this
// one object. The pointers between them therefore stay valid until CertFreeCertificateContext
// deletes the whole object. When the name is not dotted IPv4, info stays zeroed and carries no
// extension.
struct Certificate {
    CERT_CONTEXT context{};
    std::string name;
    CERT_INFO info{};
    CERT_EXTENSION alternative_names{};
    char names_object_id[sizeof szOID_SUBJECT_ALT_NAME2] = szOID_SUBJECT_ALT_NAME2;
    BYTE address[4]{};
};

// The decoded alternative names, in one block: the list, its one entry and the address's bytes.
struct DecodedAlternativeNames {
    // info comes first, so the block pointer that CryptDecodeObjectEx hands out is also a pointer
    // to the CERT_ALT_NAME_INFO. Its entry points at address inside the same block, so LocalFree
    // releases everything with one delete.
    CERT_ALT_NAME_INFO info;
    CERT_ALT_NAME_ENTRY entry;
    BYTE address[4];
};

// context comes first so that CertFreeCertificateChain and CertVerifyCertificateChainPolicy can
// cast the handed-out chain pointer back to Chain and reach name.
struct Chain {
    CERT_CHAIN_CONTEXT context{};
    std::string name;
};

// A null handle, or one whose dwUpper is not the context tag, yields null. This includes a handle
// already passed to DeleteSecurityContext, because deletion zeroes its dwUpper.
Context* ContextOf(PCtxtHandle handle) {
    if (handle == nullptr || handle->dwUpper != kContextTag) {
        return nullptr;
    }
    return reinterpret_cast<Context*>(handle->dwLower);
}

// The value is read big-endian: bytes {0x01, 0x02} give 258.
std::size_t LengthAt(const unsigned char* bytes) { return std::size_t{bytes[0]} << 8 | bytes[1]; }

// For a four-byte body "host", the result is the two magic characters, 0x00, 0x04, then "host":
// eight bytes in all.
std::string Framed(const char* magic, std::string_view body) {
    std::string framed(magic, 2);
    framed += static_cast<char>(body.size() >> 8);
    framed += static_cast<char>(body.size() & 0xff);
    framed += body;
    return framed;
}

// The record has five header bytes (type, version major, version minor, length high, length low),
// then the masked plaintext, then the checksum. For plaintext "ab" the checksum is 0x61 + 0x62 =
// 0xC3, computed on the unmasked bytes.
std::string Record(unsigned char type, std::string_view plaintext) {
    std::string record;
    record += static_cast<char>(type);
    record += static_cast<char>(kVersionMajor);
    record += static_cast<char>(kVersionMinor);
    record += static_cast<char>(plaintext.size() >> 8);
    record += static_cast<char>(plaintext.size() & 0xff);
    unsigned char sum = 0;
    for (char c : plaintext) {
        record += static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    }
    record += static_cast<char>(sum);
    return record;
}

// Token buffers are arrays from new[], which FreeContextBuffer releases with delete[]. A failed
// allocation returns null and leaves the open-object count unchanged.
void* AllocateToken(std::string_view bytes) {
    char* token = new (std::nothrow) char[bytes.size()];
    if (token != nullptr) {
        std::memcpy(token, bytes.data(), bytes.size());
        ++g_open_objects;
    }
    return token;
}

// Returns the first buffer of the given type. A null description, or one with no buffer of that
// type, yields null.
SecBuffer* FindBuffer(SecBufferDesc* description, unsigned long type) {
    if (description == nullptr) {
        return nullptr;
    }
    for (unsigned long at = 0; at < description->cBuffers; ++at) {
        if (description->pBuffers[at].BufferType == type) {
            return &description->pBuffers[at];
        }
    }
    return nullptr;
}

}  // namespace

// Only the UNISP_NAME_A package with outbound use is accepted. The first DWORD of auth_data
// decides whether it is read as SCH_CREDENTIALS or as SCHANNEL_CRED, and any other version is
// refused.
SECURITY_STATUS AcquireCredentialsHandleA(char* /*principal*/, char* package, unsigned long credential_use,
                                          void* /*logon_id*/, void* auth_data, void* /*get_key*/,
                                          void* /*get_key_argument*/, PCredHandle credential,
                                          TimeStamp* /*expiry*/) {
    if (standin::ShouldFail("AcquireCredentialsHandleA")) {
        return SEC_E_INTERNAL_ERROR;
    }
    if (package == nullptr || std::strcmp(package, UNISP_NAME_A) != 0 ||
        credential_use != SECPKG_CRED_OUTBOUND || auth_data == nullptr || credential == nullptr) {
        return SEC_E_INTERNAL_ERROR;
    }
    // Both forms begin with their version.
    const DWORD version = *static_cast<const DWORD*>(auth_data);
    standin::GrantedCredentials granted{};
    if (version == SCH_CREDENTIALS_VERSION) {
        const auto* settings = static_cast<const SCH_CREDENTIALS*>(auth_data);
        {
            std::lock_guard<std::mutex> hold(g_mutex);
            // A refusal, like the injected fault above, returns before g_granted is written, so
            // LastGrantedCredentials still reports the previous grant.
            if (g_refuse_newer_credentials) {
                return SEC_E_UNKNOWN_CREDENTIALS;
            }
        }
        // The disabled bits of every TLS parameter entry are combined, and the grant is every
        // client bit except those. For example, one entry disabling TLS 1.0 and 1.1 leaves TLS 1.2
        // and 1.3 enabled.
        DWORD disabled = 0;
        for (DWORD at = 0; at < settings->cTlsParameters; ++at) {
            disabled |= settings->pTlsParameters[at].grbitDisabledProtocols;
        }
        granted = {version, kClientProtocolBits & ~disabled, settings->dwFlags};
    } else if (version == SCHANNEL_CRED_VERSION) {
        const auto* settings = static_cast<const SCHANNEL_CRED*>(auth_data);
        granted = {version, settings->grbitEnabledProtocols, settings->dwFlags};
    } else {
        return SEC_E_INTERNAL_ERROR;
    }
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        g_granted = granted;
    }
    // The handle carries the enabled protocol bits in dwLower and the credentials tag in dwUpper.
    credential->dwLower = granted.enabled_protocols;
    credential->dwUpper = kCredentialsTag;
    ++g_open_objects;
    return SEC_E_OK;
}

SECURITY_STATUS FreeCredentialsHandle(PCredHandle credential) {
    if (credential == nullptr || credential->dwUpper != kCredentialsTag) {
        return SEC_E_INVALID_HANDLE;
    }
    // With dwUpper cleared, any later call with this handle, including a second free, returns
    // SEC_E_INVALID_HANDLE.
    credential->dwUpper = 0;
    --g_open_objects;
    return SEC_E_OK;
}

namespace {

// The bytes InitializeSecurityContextA left for the next step, after the ones it took.
void LeaveExtra(SecBufferDesc* input, std::size_t taken) {
    // Callers have already checked that input holds at least two buffers. Only the type and count
    // of buffer 1 are set: the leftover bytes are the last cbBuffer bytes of buffer 0. For
    // example, 20 bytes held with 12 taken marks 8 as extra. When nothing is left, buffer 1 is not
    // touched.
    SecBuffer& in = input->pBuffers[0];
    if (in.cbBuffer > taken) {
        input->pBuffers[1].BufferType = SECBUFFER_EXTRA;
        input->pBuffers[1].cbBuffer = static_cast<unsigned long>(in.cbBuffer - taken);
    }
}

// On allocation failure the token is left with a null pointer and zero length, and false is
// returned.
bool GiveToken(SecBuffer& token, std::string_view bytes) {
    token.pvBuffer = AllocateToken(bytes);
    token.cbBuffer = token.pvBuffer != nullptr ? static_cast<unsigned long>(bytes.size()) : 0;
    return token.pvBuffer != nullptr;
}

// A handshake record after the handshake: a session ticket is taken; a request for a new
// handshake sends the hello again and waits for a server answer.
SECURITY_STATUS TakeLaterHandshakeRecord(Context& state, const char* target_name, SecBufferDesc* input,
                                         SecBuffer& token) {
    const SecBuffer& in = input->pBuffers[0];
    const auto* bytes = static_cast<const unsigned char*>(in.pvBuffer);
    if (in.cbBuffer < kRecordHeaderBytes) {
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    if (bytes[0] != kHandshakeRecord || bytes[1] != kVersionMajor || bytes[2] != kVersionMinor) {
        return SEC_E_ILLEGAL_MESSAGE;
    }
    // The record's plaintext length is read from its header, and the full record adds the header
    // and the one checksum byte to it.
    const std::size_t plaintext = LengthAt(bytes + tls::kRecordLengthAt);
    const std::size_t length = kRecordHeaderBytes + plaintext + kRecordTrailerBytes;
    if (in.cbBuffer < length) {
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    std::string message;
    unsigned char sum = 0;
    // The body is unmasked while the checksum is summed over the unmasked bytes, just as Record
    // computed it.
    for (std::size_t at = kRecordHeaderBytes; at < kRecordHeaderBytes + plaintext; ++at) {
        message += static_cast<char>(bytes[at] ^ kMask);
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(message.back()));
    }
    if (sum != bytes[length - 1]) {
        return SEC_E_ILLEGAL_MESSAGE;
    }
    // Any following bytes are marked as extra before the message kind is checked, so they stay
    // marked even when the message is refused.
    LeaveExtra(input, length);
    if (message == kSessionTicket) {
        return SEC_E_OK;
    }
    if (message != kRenegotiationRequest) {
        return SEC_E_ILLEGAL_MESSAGE;
    }
    // A renegotiation request is answered with a fresh hello for the same target. Setting
    // renegotiating makes the next call read a server answer, which then replaces the certificate
    // name.
    if (!GiveToken(token, standin::TlsClientHello(target_name))) {
        return SEC_E_INTERNAL_ERROR;
    }
    state.renegotiating = true;
    return SEC_I_CONTINUE_NEEDED;
}

}  // namespace

// There are three paths. With no context, it creates one and returns the hello. With an
// established context that is not renegotiating, it takes a later handshake record. Otherwise it
// reads a server answer, accepts it, and leaves any following bytes as extra.
SECURITY_STATUS InitializeSecurityContextA(PCredHandle credential, PCtxtHandle context, char* target_name,
                                           unsigned long request, unsigned long /*reserved1*/,
                                           unsigned long /*data_representation*/, SecBufferDesc* input,
                                           unsigned long /*reserved2*/, PCtxtHandle new_context,
                                           SecBufferDesc* output, unsigned long* attributes,
                                           TimeStamp* /*expiry*/) {
    if (credential == nullptr || credential->dwUpper != kCredentialsTag || output == nullptr ||
        output->cBuffers < 1 || target_name == nullptr) {
        return SEC_E_INVALID_HANDLE;
    }
    if (attributes != nullptr) {
        *attributes = 0;
    }
    // The token and alert outputs are cleared before the injected fault and every other return, so
    // a failed call never leaves a caller with a stale buffer pointer to free.
    SecBuffer& token = output->pBuffers[0];
    token.pvBuffer = nullptr;
    token.cbBuffer = 0;
    SecBuffer* alert = FindBuffer(output, SECBUFFER_ALERT);
    if (alert != nullptr) {
        alert->pvBuffer = nullptr;
        alert->cbBuffer = 0;
    }
    if (standin::ShouldFail("InitializeSecurityContextA")) {
        return SEC_E_INTERNAL_ERROR;
    }
    if (context == nullptr) {
        // The first step: the client's hello.
        if (new_context == nullptr) {
            return SEC_E_INVALID_HANDLE;
        }
        const std::string hello = standin::TlsClientHello(target_name);
        token.pvBuffer = AllocateToken(hello);
        token.cbBuffer = static_cast<unsigned long>(hello.size());
        // The context is owned through the handle's dwLower until DeleteSecurityContext deletes
        // it.
        Context* created = new (std::nothrow) Context;
        if (created == nullptr || token.pvBuffer == nullptr) {
            delete created;
            return SEC_E_INTERNAL_ERROR;
        }
        ++g_open_objects;
        new_context->dwLower = reinterpret_cast<ULONG_PTR>(created);
        new_context->dwUpper = kContextTag;
        return SEC_I_CONTINUE_NEEDED;
    }
    Context* state = ContextOf(context);
    if (state == nullptr || input == nullptr || input->cBuffers < 2) {
        return SEC_E_INVALID_HANDLE;
    }
    if (state->established && !state->renegotiating) {
        return TakeLaterHandshakeRecord(*state, target_name, input, token);
    }
    SecBuffer& in = input->pBuffers[0];
    const auto* bytes = static_cast<const unsigned char*>(in.pvBuffer);
    if (in.cbBuffer < kHandshakeHeaderBytes) {
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    // Any other prefix is answered with a fatal unexpected-message alert in the caller's alert
    // buffer, when the caller supplied one, and the call returns SEC_E_ILLEGAL_MESSAGE.
    const bool asks_for_certificate = std::memcmp(bytes, kAnswerAskingMagic, 2) == 0;
    if (std::memcmp(bytes, kAnswerMagic, 2) != 0 && !asks_for_certificate) {
        if (alert != nullptr && !GiveToken(*alert, standin::TlsUnexpectedMessageAlert())) {
            return SEC_E_INTERNAL_ERROR;
        }
        return SEC_E_ILLEGAL_MESSAGE;
    }
    // The body length comes from bytes 2 and 3. An answer naming "host" is 4 + 4 = 8 bytes.
    const std::size_t length = kHandshakeHeaderBytes + LengthAt(bytes + 2);
    if (in.cbBuffer < length) {
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    if (asks_for_certificate) {
        // Without the client's word that it has no certificate to give, the package stops to ask
        // for one, at every step.
        if ((request & ISC_REQ_USE_SUPPLIED_CREDS) == 0) {
            // Nothing is consumed and the context is unchanged, so the same input can be passed
            // again with ISC_REQ_USE_SUPPLIED_CREDS set.
            return SEC_I_INCOMPLETE_CREDENTIALS;
        }
        // The no-certificate message goes out as the token together with SEC_E_OK, and the caller
        // is expected to send it.
        if (!GiveToken(token, standin::TlsNoClientCertificate())) {
            return SEC_E_INTERNAL_ERROR;
        }
    }
    state->certificate_name.assign(reinterpret_cast<const char*>(bytes) + kHandshakeHeaderBytes,
                                   length - kHandshakeHeaderBytes);
    state->established = true;
    state->renegotiating = false;
    LeaveExtra(input, length);
    return SEC_E_OK;
}

// Deleting the context and zeroing dwUpper means a second delete, and any later use of this
// handle, returns SEC_E_INVALID_HANDLE.
SECURITY_STATUS DeleteSecurityContext(PCtxtHandle context) {
    Context* state = ContextOf(context);
    if (state == nullptr) {
        return SEC_E_INVALID_HANDLE;
    }
    delete state;
    context->dwUpper = 0;
    --g_open_objects;
    return SEC_E_OK;
}

// This is meant only for token buffers from AllocateToken. A null pointer is accepted and changes
// nothing.
SECURITY_STATUS FreeContextBuffer(void* buffer) {
    if (buffer != nullptr) {
        delete[] static_cast<char*>(buffer);
        --g_open_objects;
    }
    return SEC_E_OK;
}

SECURITY_STATUS QueryContextAttributesA(PCtxtHandle context, unsigned long attribute, void* buffer) {
    Context* state = ContextOf(context);
    // Every attribute is refused until a server answer has been accepted.
    if (state == nullptr || !state->established || buffer == nullptr) {
        return SEC_E_INVALID_HANDLE;
    }
    if (standin::ShouldFail("QueryContextAttributesA")) {
        return SEC_E_INTERNAL_ERROR;
    }
    switch (attribute) {
        case SECPKG_ATTR_STREAM_SIZES: {
            std::lock_guard<std::mutex> hold(g_mutex);
            *static_cast<SecPkgContext_StreamSizes*>(buffer) = SecPkgContext_StreamSizes{
                kRecordHeaderBytes, kRecordTrailerBytes, static_cast<unsigned long>(g_record_limit), 4, 1};
            return SEC_E_OK;
        }
        case SECPKG_ATTR_CONNECTION_INFO: {
            std::lock_guard<std::mutex> hold(g_mutex);
            SecPkgContext_ConnectionInfo info{};
            // The protocol reported is whatever SetNegotiatedProtocol last set. It does not depend
            // on what the credentials granted.
            info.dwProtocol = g_protocol;
            *static_cast<SecPkgContext_ConnectionInfo*>(buffer) = info;
            return SEC_E_OK;
        }
        case SECPKG_ATTR_REMOTE_CERT_CONTEXT: {
            auto* certificate = new (std::nothrow) Certificate;
            if (certificate == nullptr) {
                return SEC_E_INTERNAL_ERROR;
            }
            certificate->name = state->certificate_name;
            certificate->context.pCertInfo = &certificate->info;
            if (Ipv4Bytes(certificate->name, certificate->address)) {
                // The stand-in's encoding of the alternative names: the four bytes alone.
                certificate->alternative_names = CERT_EXTENSION{certificate->names_object_id, FALSE,
                                                                CRYPT_DATA_BLOB{4, certificate->address}};
                certificate->info = CERT_INFO{1, &certificate->alternative_names};
            }
            ++g_open_objects;
            *static_cast<PCCERT_CONTEXT*>(buffer) = &certificate->context;
            return SEC_E_OK;
        }
        default:
            return SEC_E_INVALID_TOKEN;
    }
}

// The data buffer is masked in place. The header and trailer buffers receive the first and last
// bytes of the record Record builds. For 10 bytes of data, the record is the header, 10 masked
// bytes and 1 checksum byte.
SECURITY_STATUS EncryptMessage(PCtxtHandle context, unsigned long /*quality*/, SecBufferDesc* message,
                               unsigned long /*sequence*/) {
    Context* state = ContextOf(context);
    SecBuffer* header = FindBuffer(message, SECBUFFER_STREAM_HEADER);
    SecBuffer* data = FindBuffer(message, SECBUFFER_DATA);
    SecBuffer* trailer = FindBuffer(message, SECBUFFER_STREAM_TRAILER);
    if (state == nullptr || !state->established || header == nullptr || data == nullptr ||
        trailer == nullptr) {
        return SEC_E_INVALID_HANDLE;
    }
    if (standin::ShouldFail("EncryptMessage")) {
        return SEC_E_INTERNAL_ERROR;
    }
    std::size_t limit = 0;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        limit = g_record_limit;
    }
    // The header and trailer buffers must be at least their fixed sizes, and on success they are
    // trimmed to exactly those sizes.
    if (header->cbBuffer < kRecordHeaderBytes || trailer->cbBuffer < kRecordTrailerBytes ||
        data->cbBuffer > limit) {
        return SEC_E_BUFFER_TOO_SMALL;
    }
    const std::string record =
        Record(kDataRecord, std::string_view(static_cast<const char*>(data->pvBuffer), data->cbBuffer));
    std::memcpy(header->pvBuffer, record.data(), kRecordHeaderBytes);
    std::memcpy(data->pvBuffer, record.data() + kRecordHeaderBytes, data->cbBuffer);
    std::memcpy(trailer->pvBuffer, record.data() + kRecordHeaderBytes + data->cbBuffer, kRecordTrailerBytes);
    header->cbBuffer = kRecordHeaderBytes;
    trailer->cbBuffer = kRecordTrailerBytes;
    return SEC_E_OK;
}

// Buffer 0 holds the received bytes, and the record is unmasked in place. On success the four
// buffers are rewritten to point at the record's header, data, trailer and any bytes after the
// record.
SECURITY_STATUS DecryptMessage(PCtxtHandle context, SecBufferDesc* message, unsigned long /*sequence*/,
                               unsigned long* /*quality*/) {
    Context* state = ContextOf(context);
    if (state == nullptr || !state->established || message == nullptr || message->cBuffers < 4 ||
        message->pBuffers[0].BufferType != SECBUFFER_DATA) {
        return SEC_E_INVALID_HANDLE;
    }
    if (standin::ShouldFail("DecryptMessage")) {
        return SEC_E_DECRYPT_FAILURE;
    }
    SecBuffer* buffers = message->pBuffers;
    auto* bytes = static_cast<unsigned char*>(buffers[0].pvBuffer);
    const std::size_t held = buffers[0].cbBuffer;
    if (held < kRecordHeaderBytes) {
        // The count of bytes still needed goes into buffer 1 as SECBUFFER_MISSING.
        buffers[1] =
            SecBuffer{static_cast<unsigned long>(kRecordHeaderBytes - held), SECBUFFER_MISSING, nullptr};
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    if ((bytes[0] != kDataRecord && bytes[0] != kCloseRecord && bytes[0] != kHandshakeRecord) ||
        bytes[1] != kVersionMajor || bytes[2] != kVersionMinor) {
        return SEC_E_DECRYPT_FAILURE;
    }
    const std::size_t plaintext = LengthAt(bytes + tls::kRecordLengthAt);
    const std::size_t length = kRecordHeaderBytes + plaintext + kRecordTrailerBytes;
    if (held < length) {
        // For example, holding 20 bytes of a 30-byte record reports 10 missing.
        buffers[1] = SecBuffer{static_cast<unsigned long>(length - held), SECBUFFER_MISSING, nullptr};
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    // Handshake records are neither unmasked nor checksummed here. All the held bytes are handed
    // back as extra, and TakeLaterHandshakeRecord checks the record when the caller passes it to
    // InitializeSecurityContextA.
    if (bytes[0] == kHandshakeRecord) {
        // A handshake message after the handshake: the record and what follows are left, as they
        // came, for InitializeSecurityContextA.
        buffers[0] = SecBuffer{0, SECBUFFER_EMPTY, nullptr};
        buffers[1] = SecBuffer{0, SECBUFFER_EMPTY, nullptr};
        buffers[2] = SecBuffer{0, SECBUFFER_EMPTY, nullptr};
        buffers[3] = SecBuffer{static_cast<unsigned long>(held), SECBUFFER_EXTRA, bytes};
        return SEC_I_RENEGOTIATE;
    }
    unsigned char sum = 0;
    for (std::size_t at = kRecordHeaderBytes; at < kRecordHeaderBytes + plaintext; ++at) {
        bytes[at] ^= kMask;
        sum = static_cast<unsigned char>(sum + bytes[at]);
    }
    if (sum != bytes[length - 1]) {
        return SEC_E_MESSAGE_ALTERED;
    }
    buffers[0] = SecBuffer{static_cast<unsigned long>(kRecordHeaderBytes), SECBUFFER_STREAM_HEADER, bytes};
    buffers[1] = SecBuffer{static_cast<unsigned long>(plaintext), SECBUFFER_DATA, bytes + kRecordHeaderBytes};
    buffers[2] = SecBuffer{static_cast<unsigned long>(kRecordTrailerBytes), SECBUFFER_STREAM_TRAILER,
                           bytes + kRecordHeaderBytes + plaintext};
    // Bytes after the record are left as extra for the next call. They are not unmasked.
    buffers[3] = held > length
                     ? SecBuffer{static_cast<unsigned long>(held - length), SECBUFFER_EXTRA, bytes + length}
                     : SecBuffer{0, SECBUFFER_EMPTY, nullptr};
    // A close record gets the same buffer layout as data, with its data buffer usually empty, as
    // TlsCloseRecord builds it.
    if (bytes[0] == kCloseRecord) {
        return SEC_I_CONTEXT_EXPIRED;
    }
    return SEC_E_OK;
}

// This is meant only for certificates from QueryContextAttributesA. It relies on context being
// their first member.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT certificate) {
    if (certificate != nullptr) {
        // The context is the first member of the stand-in's certificate.
        delete reinterpret_cast<const Certificate*>(certificate);
        --g_open_objects;
    }
    return TRUE;
}

// No chain is actually built. The chain carries the certificate's name for the policy check and
// the error status last given to SetCertificateChainErrors.
BOOL CertGetCertificateChain(void* /*engine*/, PCCERT_CONTEXT certificate, void* /*time*/,
                             HCERTSTORE /*additional_store*/, CERT_CHAIN_PARA* chain_para, DWORD /*flags*/,
                             void* /*reserved*/, PCCERT_CHAIN_CONTEXT* chain) {
    if (certificate == nullptr || chain_para == nullptr || chain == nullptr ||
        standin::ShouldFail("CertGetCertificateChain")) {
        return FALSE;
    }
    auto* built = new (std::nothrow) Chain;
    if (built == nullptr) {
        return FALSE;
    }
    built->name = reinterpret_cast<const Certificate*>(certificate)->name;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        built->context.TrustStatus.dwErrorStatus = g_chain_errors;
    }
    ++g_open_objects;
    *chain = &built->context;
    return TRUE;
}

void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain) {
    if (chain != nullptr) {
        delete reinterpret_cast<const Chain*>(chain);
        --g_open_objects;
    }
}

// The policy is recognised by pointer identity with CERT_CHAIN_POLICY_SSL. Each wide character of
// the server name is narrowed to a char. TRUE is returned even on a mismatch, because the result
// goes in status->dwError, and the chain's trust status is not consulted.
BOOL CertVerifyCertificateChainPolicy(const char* policy, PCCERT_CHAIN_CONTEXT chain,
                                      CERT_CHAIN_POLICY_PARA* policy_para, CERT_CHAIN_POLICY_STATUS* status) {
    if (policy != CERT_CHAIN_POLICY_SSL || chain == nullptr || policy_para == nullptr || status == nullptr ||
        policy_para->pvExtraPolicyPara == nullptr) {
        return FALSE;
    }
    const auto* ssl = static_cast<const SSL_EXTRA_CERT_CHAIN_POLICY_PARA*>(policy_para->pvExtraPolicyPara);
    std::string server_name;
    for (const WCHAR* at = ssl->pwszServerName; at != nullptr && *at != 0; ++at) {
        server_name += static_cast<char>(*at);
    }
    // Without a server name the policy checks no name.
    const bool matches =
        ssl->dwAuthType == AUTHTYPE_SERVER &&
        (ssl->pwszServerName == nullptr || server_name == reinterpret_cast<const Chain*>(chain)->name);
    status->dwError = matches ? 0 : CERT_E_CN_NO_MATCH;
    return TRUE;
}

// Returns the first extension whose object id matches. A count of 0 yields null.
CERT_EXTENSION* CertFindExtension(const char* object_id, DWORD count, CERT_EXTENSION* extensions) {
    for (DWORD at = 0; at < count; ++at) {
        if (std::strcmp(extensions[at].pszObjId, object_id) == 0) {
            return &extensions[at];
        }
    }
    return nullptr;
}

// Only the four-byte alternative-names encoding from QueryContextAttributesA is decoded, with the
// type compared by pointer identity. The block's address is written through decoded, and the
// caller frees it with LocalFree.
BOOL CryptDecodeObjectEx(DWORD encoding, const char* type, const BYTE* encoded, DWORD encoded_size,
                         DWORD flags, void* /*decode_para*/, void* decoded, DWORD* decoded_size) {
    if (encoding != X509_ASN_ENCODING || type != X509_ALTERNATE_NAME || flags != CRYPT_DECODE_ALLOC_FLAG ||
        encoded_size != 4 || decoded == nullptr || standin::ShouldFail("CryptDecodeObjectEx")) {
        return FALSE;
    }
    auto* block = new (std::nothrow) DecodedAlternativeNames;
    if (block == nullptr) {
        return FALSE;
    }
    std::memcpy(block->address, encoded, 4);
    block->entry = CERT_ALT_NAME_ENTRY{CERT_ALT_NAME_IP_ADDRESS, CRYPT_DATA_BLOB{4, block->address}};
    block->info = CERT_ALT_NAME_INFO{1, &block->entry};
    ++g_open_objects;
    *static_cast<void**>(decoded) = block;
    if (decoded_size != nullptr) {
        *decoded_size = sizeof(DecodedAlternativeNames);
    }
    return TRUE;
}

// Always returns null.
void* LocalFree(void* block) {
    if (block != nullptr) {
        // Only CryptDecodeObjectEx allocates local blocks in the stand-in.
        delete static_cast<DecodedAlternativeNames*>(block);
        --g_open_objects;
    }
    return nullptr;
}

namespace standin {

void SetTlsRecordLimit(std::size_t bytes) {
    std::lock_guard<std::mutex> hold(g_mutex);
    // A limit of 0 restores the default.
    g_record_limit = bytes != 0 ? bytes : kDefaultRecordLimit;
}

void SetCertificateChainErrors(DWORD error_status) {
    std::lock_guard<std::mutex> hold(g_mutex);
    // Each chain built afterwards carries this status.
    g_chain_errors = error_status;
}

void SetNegotiatedProtocol(DWORD protocol) {
    std::lock_guard<std::mutex> hold(g_mutex);
    // A protocol of 0 restores TLS 1.2.
    g_protocol = protocol != 0 ? protocol : SP_PROT_TLS1_2_CLIENT;
}

void RefuseNewerCredentials(bool refuse) {
    std::lock_guard<std::mutex> hold(g_mutex);
    // Only the SCH_CREDENTIALS form is refused. SCHANNEL_CRED requests are still granted.
    g_refuse_newer_credentials = refuse;
}

GrantedCredentials LastGrantedCredentials() {
    std::lock_guard<std::mutex> hold(g_mutex);
    // Before any grant this is the zero-initialized value.
    return g_granted;
}

// These build the server-side bytes that a peer sends in reply to InitializeSecurityContextA or
// DecryptMessage.
std::string TlsServerAnswer(std::string_view certificate_name) {
    return Framed(kAnswerMagic, certificate_name);
}
std::string TlsServerAnswerAskingForACertificate(std::string_view certificate_name) {
    return Framed(kAnswerAskingMagic, certificate_name);
}
std::string TlsRecord(std::string_view plaintext) { return Record(kDataRecord, plaintext); }
std::string TlsCloseRecord() { return Record(kCloseRecord, {}); }
std::string TlsSessionTicket() { return Record(kHandshakeRecord, kSessionTicket); }
std::string TlsRenegotiationRequest() { return Record(kHandshakeRecord, kRenegotiationRequest); }
std::string TlsNoClientCertificate() { return Framed(kNoCertificateMagic, {}); }
std::string TlsUnexpectedMessageAlert() {
    // Unlike Record's output, the alert's body is neither masked nor followed by a checksum: the
    // header gives a length of kAlertBodyBytes, followed by the level and the description.
    const unsigned char alert[] = {
        tls::kAlertRecord,           kVersionMajor, kVersionMinor, 0, tls::kAlertBodyBytes, tls::kFatalLevel,
        tls::kUnexpectedMessageAlert};
    return std::string(reinterpret_cast<const char*>(alert), sizeof alert);
}
std::string TlsClientHello(std::string_view target_name) { return Framed(kHelloMagic, target_name); }

// Data records are unmasked one after another. Decoding stops at the first non-data record or
// incomplete record, and the checksum is not checked. For example, records "ab" and "c" give
// "abc".
std::string TlsPlaintextOf(std::string_view bytes) {
    std::string plaintext;
    while (bytes.size() >= kRecordHeaderBytes) {
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t length =
            kRecordHeaderBytes + LengthAt(header + tls::kRecordLengthAt) + kRecordTrailerBytes;
        if (header[0] != kDataRecord || bytes.size() < length) {
            break;
        }
        for (std::size_t at = kRecordHeaderBytes; at + kRecordTrailerBytes < length; ++at) {
            plaintext += static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ kMask);
        }
        bytes.remove_prefix(length);
    }
    return plaintext;
}

// This is zero once every allocated object has been freed.
int OpenSecurityObjectCount() { return g_open_objects.load(); }

}  // namespace standin
