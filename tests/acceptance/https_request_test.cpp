// HTTPS end to end in the Windows hosts, against the loopback TLS peer (tls_peer_control.h) with a
// test authority that only the test's Wine prefix trusts: the request bytes the peer decrypts, the
// web case table's replayable rows over TLS, and servers whose TLS is hostile or broken, each of
// which gives 0 or the exact body, never writes past the caller's buffer and never hangs. These
// tests run when tests/acceptance/https_run.py has started the peer (its ctest steps), and skip
// otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tls_peer_control.h"
#include "web_calls.h"
#include "web_cases.h"
#include "web_outcome.h"

namespace kelpa::test {
namespace {

class Https : public WebRequestOfBase {
protected:
    void SetUp() override {
        if (TlsPeerControlPort() == 0) {
            GTEST_SKIP() << "no TLS peer: run through tests/acceptance/https_run.py (ctest's *_https steps)";
        }
        WebRequestOfBase::SetUp();
    }

    static TlsScript Answering(std::size_t read, std::vector<std::string> answer) {
        TlsScript script;
        script.port = kTlsPort;
        script.read = read;
        script.answer = std::move(answer);
        return script;
    }
};

// The plain request's bytes go out inside TLS, and the answer reaches the caller exactly: a GET
// with its query (its answer in two sends), a POST with its form body, a POST longer than one
// record's 16,384 bytes (in as few records as fit); an address without a port goes to port 443
// and its Host line names none; the scheme in any case; a dotted address, compared with the
// certificate's IP addresses by the library itself (the test authority's server certificate
// names 127.0.0.1); a server that asks for a client certificate (and takes a client without one)
// gets the handshake without one; and a plain server on a port of its own, through an "http://"
// address with a port.
struct HttpsSend {
    const char* name;
    std::string origin;  // the address before the path, as the caller writes it
    std::string host;    // what the Host line carries
    const char* path;
    std::string data;
    int method;  // 1 GET, 2 POST
    std::vector<std::string> answer;
    std::string text;
    unsigned short port = kTlsPort;
    std::string protocol = "tls";
    std::string client_certificate = {};
};

void PrintTo(const HttpsSend& row, std::ostream* out) { *out << row.name; }

class HttpsSends : public Https, public ::testing::WithParamInterface<HttpsSend> {};

TEST_P(HttpsSends, ThePlainRequestBytesAndTheAnswer) {
    const HttpsSend& row = GetParam();
    const std::string request = row.method == 1 ? ExpectedGet(row.host, row.path, row.data)
                                                : ExpectedPost(row.host, row.path, row.data);
    TlsScript script = Answering(request.size(), row.answer);
    script.port = row.port;
    script.protocol = row.protocol;
    script.client_certificate = row.client_certificate;
    KELPA_START_TLS_PEER(peer, script);
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), (row.origin + row.path).c_str(), row.data.c_str(), row.method),
              static_cast<int>(row.text.size()));

    ExpectCallerText(buffer, row.text);
    EXPECT_EQ(peer.Conversation().received, request);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpsSends,
    ::testing::Values(
        HttpsSend{"Get",
                  kTlsOrigin,
                  kTlsHost,
                  "/docs/readme.txt",
                  "lang=en&v=2",
                  1,
                  {OkResponse("hello "), "from the peer"},
                  "hello from the peer"},
        HttpsSend{"PostOfAFormBody",
                  kTlsOrigin,
                  kTlsHost,
                  "/form/submit",
                  std::string(1234, 'q'),
                  2,
                  {OkResponse("stored")},
                  "stored"},
        HttpsSend{"PostLongerThanARecord",
                  kTlsOrigin,
                  kTlsHost,
                  "/long",
                  std::string(40000, 'r'),
                  2,
                  {OkResponse("long stored")},
                  "long stored"},
        HttpsSend{"WithoutAPortToPort443",
                  "https://localhost",
                  "localhost",
                  "/r",
                  "id=1",
                  1,
                  {OkResponse("on 443")},
                  "on 443",
                  443},
        HttpsSend{
            "SchemeInAnyCase", "HtTpS://localhost:8443", kTlsHost, "/r", "", 1, {OkResponse("case")}, "case"},
        HttpsSend{"DottedAddressTheCertificateNames",
                  "https://127.0.0.1:8443",
                  "127.0.0.1:8443",
                  "/r",
                  "",
                  1,
                  {OkResponse("by address")},
                  "by address"},
        HttpsSend{"ServerAskingForAClientCertificate",
                  kTlsOrigin,
                  kTlsHost,
                  "/asks",
                  "c=1",
                  1,
                  {OkResponse("asked, none given")},
                  "asked, none given",
                  kTlsPort,
                  "tls",
                  "optional"},
        HttpsSend{"HttpAddressWithAPort",
                  "http://127.0.0.1:8080",
                  "127.0.0.1:8080",
                  "/plain",
                  "p=1",
                  1,
                  {OkResponse("plain on 8080")},
                  "plain on 8080",
                  8080,
                  "plain"}),
    [](const auto& info) { return std::string(info.param.name); });

// A dotted address the certificate does not name (the wrong-name certificate names no address)
// fails.
TEST_F(Https, ADottedAddressTheCertificateDoesNotNameFails) {
    TlsScript script = Answering(0, {OkResponse("unexpected")});
    script.certificate = "wrong-name";
    KELPA_START_TLS_PEER(peer, script);
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://127.0.0.1:8443/r", "", 1), 0);

    EXPECT_TRUE(buffer.IsUntouched());
    EXPECT_TRUE(peer.Conversation().connected);
}

TEST_F(Https, ABodyOf65535BytesReachesTheCaller) {
    const std::string body = LongBody(65535);
    KELPA_START_TLS_PEER(peer, Answering(ExpectedGet(kTlsHost, "/big", "").size(), {OkResponse(body)}));
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), (kTlsOrigin + "/big").c_str(), "", 1), 65535);

    EXPECT_TRUE(buffer.Text() == body);
    EXPECT_TRUE(buffer.GuardIntact());
    EXPECT_TRUE(peer.Conversation().connected);
}

// The rows of web_cases.h, each answer in a TLS record of its own (a dripped row in records of
// one byte each), so that the reader sees the decrypted stream as it sees a plain one.
class HttpsReplay : public Https, public ::testing::WithParamInterface<WebCase> {};

std::string TlsEndingOf(PeerEnding ending) {
    switch (ending) {
        case PeerEnding::Close:
            return "close_notify";
        case PeerEnding::Stall:
            return "stall";
        case PeerEnding::Reset:
        case PeerEnding::CloseUnread:
            return "close";
    }
    return "close_notify";
}

TEST_P(HttpsReplay, ReachesTheCallerAsTheReaderTakesIt) {
    const WebCase& row = GetParam();
    const std::string request = ExpectedGet(kTlsHost, "/r", "id=1");
    TlsScript script =
        Answering(row.request_end_unread ? request.size() - 2 : request.size(), PeerSendsOf(row));
    script.ending = TlsEndingOf(row.ending);
    if (row.drip) {
        script.record_bytes = 1;
    }
    KELPA_START_TLS_PEER(peer, script);
    CallerBuffer buffer;
    const std::string text = CallerTextOf(row);

    EXPECT_EQ(web_request_(buffer.Data(), (kTlsOrigin + "/r").c_str(), "id=1", 1),
              static_cast<int>(text.size()));

    ExpectCallerText(buffer, text);
    EXPECT_EQ(peer.Conversation().received.substr(0, script.read), request.substr(0, script.read));
}

INSTANTIATE_TEST_SUITE_P(Responses, HttpsReplay, ::testing::ValuesIn(PeerCases(/*hostile=*/false)),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Hostile, HttpsReplay, ::testing::ValuesIn(PeerCases(/*hostile=*/true)),
                         [](const auto& info) { return std::string(info.param.name); });

// Servers whose TLS is wrong: `text` is what must reach the caller (empty: the request gives 0
// and the caller's buffer is not written), and `reason` what KelpaLastWebError then says.
struct HostileTls {
    const char* name;
    TlsScript script;
    std::string text;
    frame::WebReason reason = frame::WebReason::kSucceeded;
};

void PrintTo(const HostileTls& row, std::ostream* out) { *out << row.name; }

class HostileTlsServers : public Https, public ::testing::WithParamInterface<HostileTls> {};

TEST_P(HostileTlsServers, GiveZeroOrTheExactBody) {
    const HostileTls& row = GetParam();
    KELPA_START_TLS_PEER(peer, row.script);
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), (kTlsOrigin + "/h").c_str(), "", 1),
              static_cast<int>(row.text.size()));

    EXPECT_TRUE(buffer.GuardIntact());
    if (row.text.empty()) {
        EXPECT_TRUE(buffer.IsUntouched());
    } else {
        EXPECT_TRUE(buffer.Text() == row.text);
        EXPECT_TRUE(buffer.RestUntouched(row.text.size()));
    }
    EXPECT_TRUE(peer.Conversation().connected);
    const auto last_error = library_.Export<decltype(&KelpaLastWebError)>("KelpaLastWebError");
    ASSERT_NE(last_error, nullptr);
    EXPECT_EQ(last_error(nullptr, 0), static_cast<int>(row.reason));
}

const std::string kHostileBody = "the body of a hostile server";
const std::size_t kRequestBytes = ExpectedGet(kTlsHost, "/h", "").size();

TlsScript HostileScript(void (*change)(TlsScript&), std::string response = OkResponse(kHostileBody)) {
    TlsScript script;
    script.port = kTlsPort;
    script.read = kRequestBytes;
    script.answer = {std::move(response)};
    change(script);
    return script;
}

// A server that is refused before the request: its certificate, or its protocol, is not one the
// library takes. The caller gets 0 and `reason`.
HostileTls RefusedCertificate(const char* name, const char* certificate, frame::WebReason reason) {
    TlsScript script = HostileScript([](TlsScript&) {});
    script.certificate = certificate;
    return {name, script, "", reason};
}

HostileTls RefusedProtocol(const char* name, const char* protocol, frame::WebReason reason) {
    TlsScript script = HostileScript([](TlsScript&) {});
    script.protocol = protocol;
    return {name, script, "", reason};
}

std::vector<HostileTls> HostileTlsRows() {
    using frame::WebReason;
    const std::string mid_body = LongBody(5000);
    return {
        RefusedCertificate("WrongName", "wrong-name", WebReason::kCertWrongName),
        RefusedCertificate("UnknownAuthorityLeafOnly", "untrusted", WebReason::kCertUntrusted),
        RefusedCertificate("UnknownAuthorityFullChain", "untrusted-chain", WebReason::kCertUntrusted),
        RefusedCertificate("Expired", "expired", WebReason::kCertExpired),
        RefusedCertificate("SelfSigned", "self-signed", WebReason::kCertUntrusted),
        RefusedProtocol("Tls10Only", "tls1.0", WebReason::kProtocolTooOld),
        RefusedProtocol("Tls11Only", "tls1.1", WebReason::kProtocolTooOld),
        RefusedProtocol("PlainHttpOnTheTlsPort", "plain", WebReason::kTlsHandshakeFailed),
        RefusedProtocol("GarbageInsteadOfAHandshake", "garbage", WebReason::kTlsHandshakeFailed),
        // Each piece of the handshake and of the records in a receive of its own.
        {"OneBytePieces", HostileScript([](TlsScript& s) { s.piece_bytes = 1; }), kHostileBody},
        {"CloseWithoutCloseNotify", HostileScript([](TlsScript& s) { s.ending = "close"; }), kHostileBody},
        {"TruncatedRecordThenClose", HostileScript([](TlsScript& s) { s.ending = "truncate"; }), "",
         frame::WebReason::kConnectionBroken},
        // Too large for the caller's buffer: the request fails whole.
        {"BodyOfOneMebibyte", HostileScript([](TlsScript&) {}, OkResponse(LongBody(1 << 20))), "",
         frame::WebReason::kResponseTooLarge},
        // Both answered by the 30-second receive time-out.
        {"StallInTheHandshake", HostileScript([](TlsScript& s) { s.stall_handshake = true; }), "",
         frame::WebReason::kServerStalled},
        {"StallMidBody", HostileScript([](TlsScript& s) { s.stall_after = 3000; }, OkResponse(mid_body)), "",
         frame::WebReason::kServerStalled},
    };
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileTlsServers, ::testing::ValuesIn(HostileTlsRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that stalls in the middle of the handshake, under shortened bounds: the receive bound
// ends the request as a server stalled. The peer gives up (and closes) long after that bound and
// long before the real one, so a request that waited on the real bound would end as a failed
// handshake instead.
struct HandshakeStall {
    const char* name;
    void (*change)(TlsScript&);
};

void PrintTo(const HandshakeStall& row, std::ostream* out) { *out << row.name; }

class HttpsHandshakeStalls : public Https, public ::testing::WithParamInterface<HandshakeStall> {
protected:
    void TearDown() override { SetBounds(nullptr); }
};

// "connect,exchange,receive" in milliseconds, and the peer's stall in seconds: bounds the test
// waits for, never times it measures.
constexpr char kShortBounds[] = "5000,20000,1500";
constexpr int kPeerStallSeconds = 10;

TEST_P(HttpsHandshakeStalls, EndAsAServerStalledWithinTheReceiveBound) {
    if (!BoundsCanBeShortened()) {
        GTEST_SKIP() << "a shipping build: its bounds are not shortened";
    }
    SetBounds(kShortBounds);
    TlsScript script = HostileScript(GetParam().change);
    script.stall_seconds = kPeerStallSeconds;
    KELPA_START_TLS_PEER(peer, script);
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), (kTlsOrigin + "/h").c_str(), "", 1), 0);

    EXPECT_TRUE(buffer.IsUntouched());
    const auto last_error = library_.Export<decltype(&KelpaLastWebError)>("KelpaLastWebError");
    ASSERT_NE(last_error, nullptr);
    EXPECT_EQ(last_error(nullptr, 0), static_cast<int>(frame::WebReason::kServerStalled));
    EXPECT_TRUE(peer.Conversation().connected);
}

INSTANTIATE_TEST_SUITE_P(Stalls, HttpsHandshakeStalls,
                         ::testing::Values(HandshakeStall{"ReadsTheHelloAndNeverAnswers",
                                                          [](TlsScript& s) { s.stall_handshake = true; }},
                                           HandshakeStall{
                                               "SendsHalfAServerHello",
                                               [](TlsScript& s) { s.stall_half_server_hello = true; }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::test
