// The general web exchange end to end, against the test peer on 127.0.0.1: the request bytes that
// arrive, the answer, the status, the body and head the caller reads back (and nothing written past
// its buffers), each failure's reason, and the per-thread keeping of the last exchange. The request
// and response tables are the unit tests' own (exchange_cases.h), replayed through a real
// connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_cases.h"
#include "exchange_reasons.h"
#include "export_table.h"
#include "exports.h"
#include "loaded_library.h"
#include "exchange_calls.h"
#include "message_box_count.h"
#include "parallel.h"
#include "test_peer.h"
#include "web_calls.h"
#include "web_outcome.h"

namespace kelpa::test {
namespace {

using namespace std::string_literals;
using frame::WebReason;
using web::RequestFault;
using web::ResponseFault;

// The reason each refusal of the composer and of the reader is reported with: what a caller reads
// from KelpaLastWebError.
WebReason ReasonOf(RequestFault fault) { return web::ReasonOfRequestFault(fault); }
WebReason ReasonOf(ResponseFault fault) { return web::ReasonOfResponseFault(fault); }

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.IsLoaded());
        ASSERT_TRUE(calls_.Resolved());
    }
    void TearDown() override { calls_.Show(-1); }

    LoadedLibrary library_{"KELPA_BASE"};
    ExchangeCalls calls_{library_};
};

// A JSON POST with the caller's headers, in every library with the web client.
class ExchangeInEachLibrary : public ::testing::TestWithParam<std::string_view> {};

TEST_P(ExchangeInEachLibrary, PostsJsonAndReadsTheStatusHeadAndBody) {
    const LoadedLibrary library{std::string(GetParam())};
    ASSERT_TRUE(library.IsLoaded());
    const ExchangeCalls calls(library);
    ASSERT_TRUE(calls.Resolved());
    const std::string json = "{\"text\":\"h\xC3\xA9llo\"}";
    const std::string request =
        "POST /v1/send HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Kelpa\r\nAccept: */*\r\n"
        "Accept-Encoding: identity\r\nConnection: close\r\nContent-Length: 17\r\n"
        "Content-Type: application/json\r\nAuthorization: Bearer t0k\r\n\r\n" +
        json;
    const std::string head =
        "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 9\r\n";
    KELPA_START_PEER(peer, (PeerScript{request.size(), {head + "\r\n", "{\"id\":42}"}}));

    const Answer answer = calls.Call("POST", "127.0.0.1/v1/send",
                                     "Content-Type: application/json\r\nAuthorization: Bearer t0k", json);

    ExpectWholeAnswer(answer, 201, "{\"id\":42}", head);
    EXPECT_EQ(peer.Conversation().received, request);
}

INSTANTIATE_TEST_SUITE_P(WebLibraries, ExchangeInEachLibrary, ::testing::ValuesIn(kWebClientDeliverables));

// Every request row of the composer's table whose address is a plain one: sent as the table has
// it (with the peer's address for the host), or refused before any connection with its reason.
// The texts reach the export as C strings: a row with a NUL inside one is the composer's alone.
std::vector<ExchangeRequestCase> PlainRequestRows() {
    std::vector<ExchangeRequestCase> rows;
    for (const ExchangeRequestCase& row : ExchangeRequestCases()) {
        const bool c_strings = (row.method + row.address + row.headers).find('\0') == std::string::npos;
        // The peer's address is a byte longer than the table's host: a head at its bound would pass it.
        const bool fits =
            Replaced(row.request, "Host: api.test", "Host: 127.0.0.1").size() - row.body.size() <=
            web::kMaxRequestHeadBytes;
        if (c_strings && fits && (row.address.starts_with("api.test/") || row.fault != RequestFault::None)) {
            rows.push_back(row);
        }
    }
    return rows;
}

class ExchangeRequests : public Exchange, public ::testing::WithParamInterface<ExchangeRequestCase> {};

TEST_P(ExchangeRequests, ArriveAsComposedOrAreRefusedBeforeConnecting) {
    const ExchangeRequestCase& row = GetParam();
    const std::string address = Replaced(row.address, "api.test", "127.0.0.1");
    const std::string request = Replaced(row.request, "Host: api.test", "Host: 127.0.0.1");
    const bool head = row.method == "HEAD" || row.method == "head";
    const std::string reply = head ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"
                                   : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    KELPA_START_PEER(peer, (PeerScript{row.fault == RequestFault::None ? request.size() : 1, {reply}}));

    const Answer answer = calls_.Call(row.method.c_str(), address.c_str(), row.headers.c_str(), row.body);

    if (row.fault == RequestFault::None) {
        EXPECT_EQ(answer.result, head ? 0 : 2);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, head ? "" : "ok");
        EXPECT_EQ(peer.Conversation().received, request);
    } else {
        EXPECT_EQ(answer.result, -1);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.reason, static_cast<int>(ReasonOf(row.fault)));
        EXPECT_FALSE(peer.Stop().connected);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ExchangeRequests, ::testing::ValuesIn(PlainRequestRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every response row the reader's table has at the library's own bounds, sent by the peer as a
// server would and then closed: the answer, status, body and head, or -1 with the reason and the
// status read before the refusal, and nothing to read back.
std::vector<ExchangeResponseCase> FullBoundRows() {
    std::vector<ExchangeResponseCase> rows;
    for (const ExchangeResponseCase& row : ExchangeResponseCases()) {
        if (!row.small_head && !row.small_body && row.store_bytes == ExchangeResponseCase{}.store_bytes) {
            rows.push_back(row);
        }
    }
    return rows;
}

class ExchangeResponses : public Exchange, public ::testing::WithParamInterface<ExchangeResponseCase> {};

TEST_P(ExchangeResponses, ReachTheCallerAsTheReaderTakesThem) {
    const ExchangeResponseCase& row = GetParam();
    const std::string request =
        Replaced(ExchangeGet(kPeerAddress, "/r"), "GET", row.head_request ? "HEAD" : "GET");
    std::vector<std::string> sends;
    if (!row.response.empty()) {
        sends.push_back(row.response);
    }
    KELPA_START_PEER(peer, (PeerScript{request.size(), sends}));

    const Answer answer = calls_.Call(row.head_request ? "HEAD" : "GET", "127.0.0.1/r", "", "");

    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.last_status, row.status);
    EXPECT_EQ(answer.reason, static_cast<int>(ReasonOf(row.fault)));
    if (row.fault == ResponseFault::None) {
        EXPECT_EQ(answer.result, static_cast<int>(row.body.size()));
        EXPECT_TRUE(answer.body == row.body);
        EXPECT_EQ(answer.head, row.head);
        EXPECT_TRUE(answer.guards_intact);
    } else {
        EXPECT_EQ(answer.result, -1);
        Answer after;
        calls_.ReadBack(after, 16, 16);
        EXPECT_EQ(after.copied, 0);
        EXPECT_EQ(after.head, "");
    }
    EXPECT_EQ(peer.Conversation().received, request);
}

INSTANTIATE_TEST_SUITE_P(Responses, ExchangeResponses, ::testing::ValuesIn(FullBoundRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A binary body both ways, then the body read again in pieces: the bytes are kept until the
// thread's next exchange, the body cut to the room given, the head cut to its room with its NUL,
// and nothing written past either.
TEST_F(Exchange, CarriesBinaryBodiesAndKeepsThemForReadingInAnyRoom) {
    const std::string sent = "\x00\x01\xFF\r\n\x00 end"s;
    const std::string back = "\x00\xFE\r\n\r\n0\r\n\x00"s;
    const std::string request =
        "PUT /blob HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Kelpa\r\nAccept: */*\r\n"
        "Accept-Encoding: identity\r\nConnection: close\r\nContent-Length: 10\r\n\r\n" +
        sent;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n";
    KELPA_START_PEER(peer, (PeerScript{request.size(), {head + "\r\n" + back}}));

    const Answer answer = calls_.Call("PUT", "127.0.0.1/blob", nullptr, sent);

    EXPECT_EQ(answer.result, 10);
    EXPECT_TRUE(answer.body == back);
    EXPECT_TRUE(answer.guards_intact);
    EXPECT_EQ(peer.Conversation().received, request);

    struct Reading {
        std::size_t body_room;
        std::size_t head_room;
        std::string body;
        std::string head;
    };
    const Reading readings[] = {
        {0, 0, "", ""},
        {4, 1, back.substr(0, 4), ""},
        {10, 9, back, "HTTP/1.1"},
        {12, head.size() + 1, back, head},
    };
    for (const Reading& reading : readings) {
        SCOPED_TRACE("body room " + std::to_string(reading.body_room) + ", head room " +
                     std::to_string(reading.head_room));
        Answer again;
        calls_.ReadBack(again, reading.body_room, reading.head_room);
        EXPECT_EQ(again.copied, static_cast<int>(reading.body.size()));
        EXPECT_TRUE(again.body == reading.body);
        EXPECT_EQ(again.head, reading.head);
        EXPECT_TRUE(again.guards_intact);
    }
    // Null buffers and negative lengths take nothing.
    EXPECT_EQ(calls_.Result(nullptr, 10, nullptr, 100), 0);
    char byte = kPattern;
    EXPECT_EQ(calls_.Result(&byte, -1, &byte, -1), 0);
    EXPECT_EQ(byte, kPattern);
}

// A body of a megabyte, chunked in pieces of every size and sent in many sends, arrives whole.
TEST_F(Exchange, ReadsAMegabyteChunkedBody) {
    const std::string body = LongBody(std::size_t{1} << 20);
    std::vector<std::string> sends = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"};
    std::size_t at = 0;
    for (std::size_t piece = 1; at < body.size(); piece = piece * 3 + 1) {
        const std::size_t size = std::min(piece, body.size() - at);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        sends.push_back(line + body.substr(at, size) + "\r\n");
        at += size;
    }
    sends.push_back("0\r\n\r\n");
    KELPA_START_PEER(peer, (PeerScript{ExchangeGet(kPeerAddress, "/big").size(), sends}));

    const Answer answer = calls_.Call("GET", "127.0.0.1/big", "", "");

    EXPECT_EQ(answer.result, static_cast<int>(body.size()));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == body);
    EXPECT_TRUE(answer.guards_intact);
}

// Each thread reads its own last exchange, whatever another thread exchanged meanwhile, and a
// failed exchange leaves nothing of the one before.
TEST_F(Exchange, EachThreadKeepsItsOwnLastExchange) {
    const std::string first = "first thread";
    const std::string second = "second thread";
    {
        KELPA_START_PEER(peer, (PeerScript{ExchangeGet(kPeerAddress, "/t").size(), {OkResponse(first)}}));
        EXPECT_EQ(calls_.Call("GET", "127.0.0.1/t", "", "").body, first);
        peer.Conversation();
    }
    Answer other;
    Answer other_again;
    RunOnThreads(1, [&](int) {
        TestPeer peer(PeerScript{ExchangeGet(kPeerAddress, "/t").size(), {OkResponse(second)}});
        if (!peer.IsListening()) {
            ADD_FAILURE() << peer.SetupError();
            return;
        }
        other = calls_.Call("GET", "127.0.0.1/t", "", "");
        peer.Conversation();
        calls_.ReadBack(other_again, 64, 0);
    });
    EXPECT_EQ(other.body, second);
    EXPECT_EQ(other_again.body, second);
    Answer mine;
    calls_.ReadBack(mine, 64, 0);
    EXPECT_EQ(mine.body, first);

    // A refused exchange of this thread: its last exchange is gone.
    EXPECT_EQ(calls_.Call("FETCH", "127.0.0.1/t", "", "").result, -1);
    Answer none;
    calls_.ReadBack(none, 64, 16);
    EXPECT_EQ(none.copied, 0);
    EXPECT_EQ(none.head, "");
}

// Failures of the connection and of its timing: -1, the reason, the status read (0 when none),
// and the connection message box as the web request shows it: for a connection not made, unless
// turned off.
struct FailureCase {
    const char* name;
    bool peer;
    PeerScript script;
    int timeout_ms;
    bool box_on;
    WebReason reason;
    int status;
    int boxes;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class ExchangeFailures : public Exchange, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExchangeFailures, AnswerMinusOneWithTheReason) {
    const FailureCase& row = GetParam();
    MessageBoxCount boxes(library_);
    ASSERT_TRUE(boxes.IsCounting()) << boxes.Why();
    calls_.Show(row.box_on ? 1 : 0);
    std::unique_ptr<TestPeer> peer;
    if (row.peer) {
        peer = std::make_unique<TestPeer>(row.script);
        ASSERT_TRUE(peer->IsListening()) << peer->SetupError();
    }

    const Answer answer = calls_.Call("GET", "127.0.0.1/f", "", "", row.timeout_ms);

    EXPECT_EQ(answer.result, -1);
    EXPECT_EQ(answer.reason, static_cast<int>(row.reason));
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.last_status, row.status);
    EXPECT_EQ(boxes.Take(), row.boxes);
}

// A stall is bounded by the exchange's own limit, given short here; the margins are generous.
const std::string kChunkedStart = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
INSTANTIATE_TEST_SUITE_P(
    Failures, ExchangeFailures,
    ::testing::Values(
        FailureCase{"NoServerWithTheBox", false, {}, 0, true, WebReason::kConnectionRefused, 0, 1},
        FailureCase{"NoServerWithoutTheBox", false, {}, 0, false, WebReason::kConnectionRefused, 0, 0},
        FailureCase{"StallBetweenChunks", true,
                    PeerScript{ExchangeGet(kPeerAddress, "/f").size(), {kChunkedStart}, PeerEnding::Stall},
                    1500, true, WebReason::kExchangeTooLong, 200, 0},
        FailureCase{"StallBeforeTheHead", true,
                    PeerScript{ExchangeGet(kPeerAddress, "/f").size(), {}, PeerEnding::Stall}, 1500, true,
                    WebReason::kExchangeTooLong, 0, 0},
        FailureCase{"ResetInTheBody", true,
                    PeerScript{ExchangeGet(kPeerAddress, "/f").size(), {kChunkedStart}, PeerEnding::Reset}, 0,
                    true, WebReason::kConnectionBroken, 200, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::test
