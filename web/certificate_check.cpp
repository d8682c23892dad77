#include "certificate_check.h"

#include "address.h"
#include "unique_handle.h"

namespace kelpa::web {
namespace {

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

bool VerifyServerCertificate(CtxtHandle* context, const char* host_name) noexcept {
    WCHAR wide_name[kAddressPartBytes];
    if (!WidenHostName(host_name, wide_name)) {
        return false;
    }
    platform::UniqueCertificate certificate;
    if (QueryContextAttributesA(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, certificate.put()) != SEC_E_OK ||
        !certificate) {
        return false;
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
        return false;
    }
    // The chain's own error bits first: a policy may pass a chain whose issuer is missing
    // (measured: Wine's SSL policy does).
    if (chain.get()->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
        return false;
    }
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = 0;  // nothing ignored
    ssl.pwszServerName = wide_name;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict) &&
           verdict.dwError == 0;
}

bool NegotiatedTls12OrLater(CtxtHandle* context) noexcept {
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesA(context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        return false;
    }
    return (info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) != 0;
}

}  // namespace kelpa::web
