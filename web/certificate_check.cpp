#include "certificate_check.h"

#include <cstring>

#include "address.h"
#include "unique_handle.h"

namespace kelpa::web {
namespace {

// An IPv4 address has four bytes.
constexpr std::size_t kIpv4Bytes = 4;
constexpr unsigned kMaxIpv4Part = 255;

// The four bytes of dotted IPv4 text ("127.0.0.1": four decimal numbers 0 to 255 of one to three
// digits); false for any other text, a host name.
bool DottedAddress(const char* host_name, BYTE (&address)[kIpv4Bytes]) noexcept {
    const char* at = host_name;
    for (std::size_t part = 0; part < kIpv4Bytes; ++part) {
        unsigned value = 0;
        int digits = 0;
        for (; *at >= '0' && *at <= '9' && digits < 3; ++at, ++digits) {
            value = value * 10 + static_cast<unsigned>(*at - '0');
        }
        if (digits == 0 || value > kMaxIpv4Part) {
            return false;
        }
        address[part] = static_cast<BYTE>(value);
        if (part + 1 < kIpv4Bytes && *at++ != '.') {
            return false;
        }
    }
    return *at == '\0';
}

// Whether the certificate names `address` among its subject's alternative names. The SSL policy
// compares a name with the certificate's DNS names only under Wine and with its addresses too on
// Windows: the library compares addresses itself, so that both decide alike.
bool CertificateNamesAddress(PCCERT_CONTEXT certificate, const BYTE (&address)[kIpv4Bytes]) noexcept {
    const CERT_INFO* info = certificate->pCertInfo;
    const CERT_EXTENSION* names =
        info != nullptr ? CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension)
                        : nullptr;
    if (names == nullptr) {
        return false;
    }
    platform::UniqueLocalBlock decoded;
    DWORD decoded_size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, names->Value.pbData, names->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, decoded.put(), &decoded_size) ||
        !decoded) {
        return false;
    }
    const auto* alternatives = static_cast<const CERT_ALT_NAME_INFO*>(decoded.get());
    for (DWORD at = 0; at < alternatives->cAltEntry; ++at) {
        const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[at];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == kIpv4Bytes &&
            std::memcmp(entry.IPAddress.pbData, address, kIpv4Bytes) == 0) {
            return true;
        }
    }
    return false;
}

// The host name in UTF-16, as the SSL policy takes it: host names are ASCII, so each character
// widens as it is; a name with other bytes (no international name is converted) is never verified.
bool WidenHostName(const char* host_name, WCHAR (&wide)[kAddressPartBytes]) noexcept {
    std::size_t at = 0;
    for (; host_name[at] != '\0'; ++at) {
        const auto c = static_cast<unsigned char>(host_name[at]);
        if (c >= 0x80 || at + 1 >= kAddressPartBytes) {
            return false;
        }
        wide[at] = static_cast<WCHAR>(c);
    }
    wide[at] = 0;
    return at > 0;
}

// The chain may serve for server authentication only.
char kServerAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;

}  // namespace

namespace {

WebReason ReasonOfChainErrors(DWORD errors) noexcept {
    if (errors == CERT_TRUST_NO_ERROR) {
        return WebReason::kSucceeded;
    }
    // Whom the chain ends at decides before dates: an unknown authority's dates say nothing.
    if ((errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0) {
        return WebReason::kCertUntrusted;
    }
    if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        return WebReason::kCertExpired;
    }
    return WebReason::kCertInvalid;
}

WebReason ReasonOfPolicyError(DWORD error) noexcept {
    switch (error) {
        case 0:
            return WebReason::kSucceeded;
        case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
        case static_cast<DWORD>(CERT_E_CHAINING):
            return WebReason::kCertUntrusted;
        case static_cast<DWORD>(CERT_E_EXPIRED):
            return WebReason::kCertExpired;
        case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
            return WebReason::kCertWrongName;
        default:
            return WebReason::kCertInvalid;
    }
}

}  // namespace

WebReason VerifyServerCertificate(CtxtHandle* context, const char* host_name) noexcept {
    WCHAR wide_name[kAddressPartBytes];
    if (!WidenHostName(host_name, wide_name)) {
        return WebReason::kCertWrongName;
    }
    platform::UniqueCertificate certificate;
    if (QueryContextAttributesA(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, certificate.put()) != SEC_E_OK ||
        !certificate) {
        return WebReason::kCertInvalid;
    }
    char* usages[] = {kServerAuthentication};
    CERT_CHAIN_PARA chain_request{};
    chain_request.cbSize = sizeof chain_request;
    chain_request.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_request.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_request.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    platform::UniqueCertificateChain chain;
    // The intermediate certificates the server sent are in the certificate's own store. No
    // revocation flag: an online check could stall the request behind another server.
    if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate.get()->hCertStore,
                                 &chain_request, 0, nullptr, chain.put()) ||
        !chain) {
        return WebReason::kCertInvalid;
    }
    // The chain's own error bits first: a policy may pass a chain whose issuer is missing
    // (measured: Wine's SSL policy does).
    const WebReason chain_reason = ReasonOfChainErrors(chain.get()->TrustStatus.dwErrorStatus);
    if (chain_reason != WebReason::kSucceeded) {
        return chain_reason;
    }
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = 0;  // nothing ignored
    // A dotted address is compared by the library (below), the policy checking all but the name.
    BYTE address[kIpv4Bytes];
    const bool dotted = DottedAddress(host_name, address);
    ssl.pwszServerName = dotted ? nullptr : wide_name;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict)) {
        return WebReason::kCertInvalid;
    }
    const WebReason policy_reason = ReasonOfPolicyError(verdict.dwError);
    if (policy_reason != WebReason::kSucceeded) {
        return policy_reason;
    }
    return !dotted || CertificateNamesAddress(certificate.get(), address) ? WebReason::kSucceeded
                                                                          : WebReason::kCertWrongName;
}

bool NegotiatedTls12OrLater(CtxtHandle* context) noexcept {
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesA(context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        return false;
    }
    return (info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) != 0;
}

}  // namespace kelpa::web
