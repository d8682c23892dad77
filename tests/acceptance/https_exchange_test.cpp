// The general web exchange over HTTPS in the Windows hosts, against the loopback TLS peer with the
// test authority only the test's Wine prefix trusts (as https_request_test.cpp): the request bytes
// the peer decrypts, a body spread over many records and sends, and a record cut by the close.
// These tests run when tests/acceptance/https_run.py has started the peer, and skip otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_calls.h"
#include "tls_peer_control.h"
#include "web_cases.h"
#include "web_outcome.h"

namespace kelpa::test {
namespace {

class HttpsExchange : public ::testing::Test {
protected:
    void SetUp() override {
        if (TlsPeerControlPort() == 0) {
            GTEST_SKIP() << "no TLS peer: run through tests/acceptance/https_run.py (ctest's *_https steps)";
        }
        ASSERT_TRUE(library_.IsLoaded());
        ASSERT_TRUE(calls_.Resolved());
    }

    LoadedLibrary library_{"KELPA_BASE"};
    ExchangeCalls calls_{library_};
};

TEST_F(HttpsExchange, PostsJsonInsideTlsAndReadsTheAnswer) {
    const std::string json = "{\"ok\":true}";
    const std::string request =
        "POST /v1/send HTTP/1.1\r\nHost: " + kTlsHost +
        "\r\nUser-Agent: Kelpa\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n"
        "Content-Length: 11\r\nContent-Type: application/json\r\n\r\n" +
        json;
    const std::string head = "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n";
    KELPA_START_TLS_PEER(
        peer, (TlsScript{.port = kTlsPort, .read = request.size(), .answer = {head + "\r\n", "missing"}}));

    const Answer answer =
        calls_.Call("POST", (kTlsOrigin + "/v1/send").c_str(), "Content-Type: application/json", json);

    ExpectWholeAnswer(answer, 404, "missing", head);
    EXPECT_EQ(peer.Conversation().received, request);
}

// A megabyte, chunked, in records of 1,000 bytes.
TEST_F(HttpsExchange, ReadsAChunkedMegabyteFromManyRecords) {
    const std::string body = LongBody(std::size_t{1} << 20);
    const std::string request = ExchangeGet(kTlsHost, "/big");
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    constexpr std::size_t kChunkBytes = 65536;
    for (std::size_t at = 0; at < body.size(); at += kChunkBytes) {
        char line[16];
        std::snprintf(line, sizeof line, "%zx\r\n", kChunkBytes);
        chunked += line + body.substr(at, kChunkBytes) + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const TlsScript script{
        .port = kTlsPort, .read = request.size(), .answer = {chunked}, .record_bytes = 1000};
    KELPA_START_TLS_PEER(peer, script);

    const Answer answer = calls_.Call("GET", (kTlsOrigin + "/big").c_str(), "", "");

    EXPECT_EQ(answer.result, static_cast<int>(body.size()));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == body);
    EXPECT_EQ(peer.Conversation().received, request);
}

// A record cut by the close, in a body that runs to the close: the exchange cannot know the body
// whole, and says the connection broke.
TEST_F(HttpsExchange, ARecordCutByTheCloseBreaksTheExchange) {
    const std::string request = ExchangeGet(kTlsHost, "/cut");
    const TlsScript script{.port = kTlsPort,
                           .read = request.size(),
                           .answer = {"HTTP/1.1 200 OK\r\n\r\n", "to the close"},
                           .ending = "truncate"};
    KELPA_START_TLS_PEER(peer, script);
    calls_.Show(0);

    const Answer answer = calls_.Call("GET", (kTlsOrigin + "/cut").c_str(), "", "");
    calls_.Show(-1);

    EXPECT_EQ(answer.result, -1);
    EXPECT_EQ(answer.reason, static_cast<int>(frame::WebReason::kConnectionBroken));
    EXPECT_EQ(answer.status, 200);
}

}  // namespace
}  // namespace kelpa::test
