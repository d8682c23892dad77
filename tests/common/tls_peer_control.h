// The Windows hosts' side of the loopback TLS peer (tls_peer.py, started beside the host by
// tests/acceptance/https_run.py, which also makes a test authority and trusts it in the host's Wine
// prefix alone): a test hands the peer a script over its control port, makes its request to the
// script's port, and reads back the request bytes the peer decrypted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "test_peer.h"

namespace kelpa::test {

// One scripted TLS conversation; the fields are those of tls_peer.py's scripts.
struct TlsScript {
    unsigned short port = 443;
    std::string certificate = "server-chain";
    std::string protocol = "tls";
    std::string client_certificate = {};  // "optional", or empty: none asked for
    bool stall_handshake = false;
    bool stall_half_server_hello = false;
    int stall_seconds = 0;  // 0: the peer's default
    std::size_t read = 0;
    std::vector<std::string> answer;
    std::size_t record_bytes = 0;
    std::size_t piece_bytes = 0;
    long stall_after = -1;  // -1: the whole answer
    std::string ending = "close_notify";
};

// A port other than HTTPS's own for the scripts whose address names one, and the host and origin
// the client reaches it by: the test authority's server certificates name localhost (and 127.0.0.1).
inline constexpr unsigned short kTlsPort = 8443;
inline const std::string kTlsHost = "localhost:8443";
inline const std::string kTlsOrigin = "https://" + kTlsHost;

// The control port of the TLS peer, from the environment (KELPA_TLS_PEER_PORT); 0 when no peer
// runs beside this host.
unsigned short TlsPeerControlPort();

class TlsPeer {
public:
    explicit TlsPeer(const TlsScript& script);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    bool IsReady() const { return ready_; }
    const std::string& SetupError() const { return setup_error_; }

    // Waits for the end of the conversation (bounded by the peer's own limits) and tells whether a
    // client came and the request bytes it sent, decrypted.
    PeerRecord Conversation();

private:
    std::uintptr_t control_;
    bool ready_ = false;
    std::string setup_error_;
};

}  // namespace kelpa::test

#define KELPA_START_TLS_PEER(peer, script) \
    ::kelpa::test::TlsPeer peer(script);   \
    ASSERT_TRUE((peer).IsReady()) << (peer).SetupError()
