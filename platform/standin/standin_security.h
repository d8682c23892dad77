// secur32 and crypt32 stand-in: a security package of our own behind the calls of the Windows
// security package interface that the web client makes (credentials, the client's handshake
// steps, stream records, the server's certificate and its chain and SSL policy), and its test
// controls.
//
// It speaks no real TLS. Its protocol is the least that gives the client's code the same work as a
// real one: a handshake of one message each way, and records of a header, a body and a trailer
// whose lengths the header announces, so that received bytes can be cut anywhere, several records
// can arrive at once, and a record can be too long or broken:
//   client hello   "KH", length (2 bytes, big-endian), the target name
//   server answer  "KA", length (2 bytes), the name the server's certificate carries; or "KR", the
//                  same, from a server that also asks for a client certificate
//   no certificate "KN", length 0: the client's answer to "KR" when it has no certificate
//   record         type (0x17 data, 0x15 close, 0x16 handshake), 0x03 0x03, length (2 bytes), the
//                  plaintext with every byte XOR 0x5A, then a trailer byte: the plaintext's bytes
//                  added modulo 256
// An empty data record decrypts to no data (as some packages report a peer's close_notify); a
// close record expires the context. A handshake record after the handshake is a message the
// server sends later: DecryptMessage answers SEC_I_RENEGOTIATE and leaves the record (and what
// follows) as its extra bytes for InitializeSecurityContext, which takes it: "T" (a session
// ticket) needs nothing more; "R" (a request for a new handshake) makes the client's hello again,
// and a server answer then completes the new handshake, its certificate replacing the old one.
//
// Like Schannel, the package takes the newer credentials (SCH_CREDENTIALS, with the protocols it
// must not use) and the older ones (SCHANNEL_CRED, with those it may use); a test can make it
// refuse the newer, as a system that predates them does. A server's request for a client
// certificate is answered without one only when the client asks for that
// (ISC_REQ_USE_SUPPLIED_CREDS); otherwise each step stops at SEC_I_INCOMPLETE_CREDENTIALS. A
// server answer that is no handshake message fails the step with SEC_E_ILLEGAL_MESSAGE and, when
// the client passed a SECBUFFER_ALERT buffer, a fatal unexpected_message alert in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "standin_types.h"

using SECURITY_STATUS = LONG;
using ULONG_PTR = std::uintptr_t;
using WCHAR = wchar_t;
using HCERTSTORE = void*;

struct SecHandle {
    ULONG_PTR dwLower;
    ULONG_PTR dwUpper;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;
using PCredHandle = SecHandle*;
using PCtxtHandle = SecHandle*;

struct TimeStamp {
    DWORD LowPart;
    LONG HighPart;
};

struct SecBuffer {
    unsigned long cbBuffer;
    unsigned long BufferType;
    void* pvBuffer;
};

struct SecBufferDesc {
    unsigned long ulVersion;
    unsigned long cBuffers;
    SecBuffer* pBuffers;
};

struct SecPkgContext_StreamSizes {
    unsigned long cbHeader;
    unsigned long cbTrailer;
    unsigned long cbMaximumMessage;
    unsigned long cBuffers;
    unsigned long cbBlockSize;
};

struct SecPkgContext_ConnectionInfo {
    DWORD dwProtocol;
    unsigned aiCipher;
    DWORD dwCipherStrength;
    unsigned aiHash;
    DWORD dwHashStrength;
    unsigned aiExch;
    DWORD dwExchStrength;
};

// The newer credentials: the disabled protocols in their TLS parameters.
struct TLS_PARAMETERS {
    DWORD cAlpnIds;
    void* rgstrAlpnIds;
    DWORD grbitDisabledProtocols;
    DWORD cDisabledCrypto;
    void* pDisabledCrypto;
    DWORD dwFlags;
};
struct SCH_CREDENTIALS {
    DWORD dwVersion;
    DWORD dwCredFormat;
    DWORD cCreds;
    void* paCred;
    HCERTSTORE hRootStore;
    DWORD cMappers;
    void* aphMappers;
    DWORD dwSessionLifespan;
    DWORD dwFlags;
    DWORD cTlsParameters;
    TLS_PARAMETERS* pTlsParameters;
};

struct SCHANNEL_CRED {
    DWORD dwVersion;
    DWORD cCreds;
    void* paCred;
    HCERTSTORE hRootStore;
    DWORD cMappers;
    void* aphMappers;
    DWORD cSupportedAlgs;
    void* palgSupportedAlgs;
    DWORD grbitEnabledProtocols;
    DWORD dwMinimumCipherStrength;
    DWORD dwMaximumCipherStrength;
    DWORD dwSessionLifespan;
    DWORD dwFlags;
    DWORD dwCredFormat;
};

#define SEC_E_OK 0L
#define SEC_I_CONTINUE_NEEDED 0x00090312L
#define SEC_I_CONTEXT_EXPIRED 0x00090317L
#define SEC_I_INCOMPLETE_CREDENTIALS 0x00090320L
#define SEC_I_RENEGOTIATE 0x00090321L
#define SEC_E_INVALID_HANDLE static_cast<LONG>(0x80090301)
#define SEC_E_INTERNAL_ERROR static_cast<LONG>(0x80090304)
#define SEC_E_INVALID_TOKEN static_cast<LONG>(0x80090308)
#define SEC_E_MESSAGE_ALTERED static_cast<LONG>(0x8009030F)
#define SEC_E_UNKNOWN_CREDENTIALS static_cast<LONG>(0x8009030D)
#define SEC_E_INCOMPLETE_MESSAGE static_cast<LONG>(0x80090318)
#define SEC_E_BUFFER_TOO_SMALL static_cast<LONG>(0x80090321)
#define SEC_E_ILLEGAL_MESSAGE static_cast<LONG>(0x80090326)
#define SEC_E_DECRYPT_FAILURE static_cast<LONG>(0x80090330)

#define SECBUFFER_VERSION 0
#define SECBUFFER_EMPTY 0
#define SECBUFFER_DATA 1
#define SECBUFFER_TOKEN 2
#define SECBUFFER_MISSING 4
#define SECBUFFER_EXTRA 5
#define SECBUFFER_STREAM_TRAILER 6
#define SECBUFFER_STREAM_HEADER 7
#define SECBUFFER_ALERT 17

#define SECPKG_CRED_OUTBOUND 2
#define SECPKG_ATTR_STREAM_SIZES 4
#define SECPKG_ATTR_REMOTE_CERT_CONTEXT 0x53
#define SECPKG_ATTR_CONNECTION_INFO 0x5a

#define ISC_REQ_REPLAY_DETECT 0x00000004
#define ISC_REQ_SEQUENCE_DETECT 0x00000008
#define ISC_REQ_CONFIDENTIALITY 0x00000010
#define ISC_REQ_USE_SUPPLIED_CREDS 0x00000080
#define ISC_REQ_ALLOCATE_MEMORY 0x00000100
#define ISC_REQ_EXTENDED_ERROR 0x00004000
#define ISC_REQ_STREAM 0x00008000

#define UNISP_NAME_A "Microsoft Unified Security Protocol Provider"
#define SCHANNEL_CRED_VERSION 4
#define SCH_CREDENTIALS_VERSION 5
#define SCH_CRED_MANUAL_CRED_VALIDATION 0x00000008
#define SCH_CRED_NO_DEFAULT_CREDS 0x00000010
#define SP_PROT_TLS1_0_CLIENT 0x00000080
#define SP_PROT_TLS1_1_CLIENT 0x00000200
#define SP_PROT_TLS1_2_CLIENT 0x00000800
#define SP_PROT_TLS1_3_CLIENT 0x00002000

SECURITY_STATUS AcquireCredentialsHandleA(char* principal, char* package, unsigned long credential_use,
                                          void* logon_id, void* auth_data, void* get_key,
                                          void* get_key_argument, PCredHandle credential, TimeStamp* expiry);
SECURITY_STATUS FreeCredentialsHandle(PCredHandle credential);
SECURITY_STATUS InitializeSecurityContextA(PCredHandle credential, PCtxtHandle context, char* target_name,
                                           unsigned long request, unsigned long reserved1,
                                           unsigned long data_representation, SecBufferDesc* input,
                                           unsigned long reserved2, PCtxtHandle new_context,
                                           SecBufferDesc* output, unsigned long* attributes,
                                           TimeStamp* expiry);
SECURITY_STATUS DeleteSecurityContext(PCtxtHandle context);
SECURITY_STATUS FreeContextBuffer(void* buffer);
SECURITY_STATUS QueryContextAttributesA(PCtxtHandle context, unsigned long attribute, void* buffer);
SECURITY_STATUS EncryptMessage(PCtxtHandle context, unsigned long quality, SecBufferDesc* message,
                               unsigned long sequence);
SECURITY_STATUS DecryptMessage(PCtxtHandle context, SecBufferDesc* message, unsigned long sequence,
                               unsigned long* quality);

// crypt32: the server's certificate, its alternative names, its chain and the SSL policy. A
// certificate of the stand-in names the name of the server's answer; when that is dotted IPv4
// text, it also carries those four bytes as its one alternative name, an IP address.
struct CRYPT_DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
struct CERT_EXTENSION {
    char* pszObjId;
    BOOL fCritical;
    CRYPT_DATA_BLOB Value;
};
struct CERT_INFO {
    DWORD cExtension;
    CERT_EXTENSION* rgExtension;
};
struct CERT_ALT_NAME_ENTRY {
    DWORD dwAltNameChoice;
    CRYPT_DATA_BLOB IPAddress;
};
struct CERT_ALT_NAME_INFO {
    DWORD cAltEntry;
    CERT_ALT_NAME_ENTRY* rgAltEntry;
};

struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    CERT_INFO* pCertInfo;
    HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

struct CERT_ENHKEY_USAGE {
    DWORD cUsageIdentifier;
    char** rgpszUsageIdentifier;
};
struct CERT_USAGE_MATCH {
    DWORD dwType;
    CERT_ENHKEY_USAGE Usage;
};
struct CERT_CHAIN_PARA {
    DWORD cbSize;
    CERT_USAGE_MATCH RequestedUsage;
    // The later fields, up to the one the client sets.
    CERT_USAGE_MATCH RequestedIssuancePolicy;
    DWORD dwUrlRetrievalTimeout;
};
struct CERT_TRUST_STATUS {
    DWORD dwErrorStatus;
    DWORD dwInfoStatus;
};
struct CERT_CHAIN_CONTEXT {
    DWORD cbSize;
    CERT_TRUST_STATUS TrustStatus;
};
using PCCERT_CHAIN_CONTEXT = const CERT_CHAIN_CONTEXT*;

struct SSL_EXTRA_CERT_CHAIN_POLICY_PARA {
    DWORD cbSize;
    DWORD dwAuthType;
    DWORD fdwChecks;
    WCHAR* pwszServerName;
};
struct CERT_CHAIN_POLICY_PARA {
    DWORD cbSize;
    DWORD dwFlags;
    void* pvExtraPolicyPara;
};
struct CERT_CHAIN_POLICY_STATUS {
    DWORD cbSize;
    DWORD dwError;
    LONG lChainIndex;
    LONG lElementIndex;
    void* pvExtraPolicyStatus;
};

#define USAGE_MATCH_TYPE_AND 0
#define szOID_PKIX_KP_SERVER_AUTH "1.3.6.1.5.5.7.3.1"
#define CERT_TRUST_NO_ERROR 0
#define CERT_TRUST_IS_NOT_TIME_VALID 0x00000001
#define CERT_TRUST_IS_UNTRUSTED_ROOT 0x00000020
#define CERT_TRUST_IS_PARTIAL_CHAIN 0x00010000
#define AUTHTYPE_SERVER 2
#define CERT_CHAIN_POLICY_SSL reinterpret_cast<const char*>(4)
#define CERT_E_CN_NO_MATCH 0x800B010FU
#define CERT_E_EXPIRED 0x800B0101U
#define CERT_E_UNTRUSTEDROOT 0x800B0109U
#define CERT_E_CHAINING 0x800B010AU
#define szOID_SUBJECT_ALT_NAME2 "2.5.29.17"
#define X509_ASN_ENCODING 0x1
#define X509_ALTERNATE_NAME reinterpret_cast<const char*>(12)
#define CRYPT_DECODE_ALLOC_FLAG 0x8000
#define CERT_ALT_NAME_IP_ADDRESS 8

CERT_EXTENSION* CertFindExtension(const char* object_id, DWORD count, CERT_EXTENSION* extensions);
// With CRYPT_DECODE_ALLOC_FLAG alone: `decoded` receives a block to give back with LocalFree.
BOOL CryptDecodeObjectEx(DWORD encoding, const char* type, const BYTE* encoded, DWORD encoded_size,
                         DWORD flags, void* decode_para, void* decoded, DWORD* decoded_size);
// kernel32's release of the blocks crypt32 allocates for its caller.
void* LocalFree(void* block);

BOOL CertFreeCertificateContext(PCCERT_CONTEXT certificate);
BOOL CertGetCertificateChain(void* engine, PCCERT_CONTEXT certificate, void* time,
                             HCERTSTORE additional_store, CERT_CHAIN_PARA* chain_para, DWORD flags,
                             void* reserved, PCCERT_CHAIN_CONTEXT* chain);
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain);
BOOL CertVerifyCertificateChainPolicy(const char* policy, PCCERT_CHAIN_CONTEXT chain,
                                      CERT_CHAIN_POLICY_PARA* policy_para, CERT_CHAIN_POLICY_STATUS* status);

namespace standin {

// Every call above can be made to fail with FailCall under its own name (a failed
// DecryptMessage reports SEC_E_DECRYPT_FAILURE).

// From now on each record carries at most `bytes` of plaintext (the stream sizes' maximum
// message); 0 restores 16,384.
void SetTlsRecordLimit(std::size_t bytes);
// From now on each chain the stand-in builds carries these error bits (0: none).
void SetCertificateChainErrors(DWORD error_status);
// From now on each handshake negotiates this protocol (an SP_PROT_ bit; 0 restores TLS 1.2).
void SetNegotiatedProtocol(DWORD protocol);
// From now on AcquireCredentialsHandleA refuses the newer credentials (SCH_CREDENTIALS) with
// SEC_E_UNKNOWN_CREDENTIALS, as a system that predates them does; false takes them again.
void RefuseNewerCredentials(bool refuse);

// The credentials the package last granted: their form (SCHANNEL_CRED_VERSION or
// SCH_CREDENTIALS_VERSION), the client protocols they enable (SP_PROT_*_CLIENT bits) and their
// flags. All 0 before any.
struct GrantedCredentials {
    DWORD version;
    DWORD enabled_protocols;
    DWORD flags;
    bool operator==(const GrantedCredentials&) const = default;
};
GrantedCredentials LastGrantedCredentials();

// The server's side of the stand-in protocol, for the tests' peers. A certificate name of dotted
// IPv4 text also gives the certificate that address.
std::string TlsServerAnswer(std::string_view certificate_name);
// The answer of a server that also asks for a client certificate.
std::string TlsServerAnswerAskingForACertificate(std::string_view certificate_name);
std::string TlsRecord(std::string_view plaintext);
std::string TlsCloseRecord();
// Handshake records the server sends after the handshake: a session ticket, and a request for a
// new handshake.
std::string TlsSessionTicket();
std::string TlsRenegotiationRequest();
// The client's answer to a request for its certificate when it has none.
std::string TlsNoClientCertificate();
// The alert the package produces for a server answer that is no handshake message.
std::string TlsUnexpectedMessageAlert();
// The client's hello as the stand-in writes it for `target_name`.
std::string TlsClientHello(std::string_view target_name);
// The plaintext of the data records in `bytes` (which begin with a record), in order; stops at the
// first byte that is no whole, intact record.
std::string TlsPlaintextOf(std::string_view bytes);

// Credentials, contexts, buffers the package allocated, certificates and chains not yet given
// back, in the whole process.
int OpenSecurityObjectCount();

}  // namespace standin
