// The web request and the two document downloads end to end, against the test peer on 127.0.0.1:
// the request bytes that arrive, and what reaches the caller's buffer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "export_table.h"
#include "loaded_library.h"
#include "peer_replay.h"
#include "test_peer.h"
#include "web_calls.h"
#include "web_cases.h"

namespace kelpa::test {
namespace {

// Parameterized by a deliverable's name: each instance loads that library and resolves its
// "PeltoWebRequest" export, so the two tests below run once against every library in
// kWebClientDeliverables.
class WebRequestInEachLibrary : public ::testing::TestWithParam<std::string_view> {
protected:
    // A failed ASSERT here ends SetUp with a fatal failure, and gtest then does not run the test
    // body, so no test calls through a null export.
    void SetUp() override {
        ASSERT_TRUE(library_.IsLoaded());
        web_request_ = library_.Export<WebRequestExport>("PeltoWebRequest");
        ASSERT_NE(web_request_, nullptr);
    }

    // Built in the fixture's constructor from GetParam(), before SetUp runs; SetUp only checks
    // whether the load worked.
    LoadedLibrary library_{std::string(GetParam())};
    WebRequestExport web_request_ = nullptr;
};

// The response goes out in two sends, the header with "hello " and then "from the peer", so the
// body the caller gets is joined from two pieces: 6 + 13 = 19 bytes, which is also the return
// value.
TEST_P(WebRequestInEachLibrary, GetSendsTheRequestAndReturnsTheBody) {
    const std::string request = ExpectedGet(kLoopbackHost, "/docs/readme.txt", "lang=en&v=2");
    // The inner parentheses keep the braced initializer's commas from splitting the macro's
    // arguments.
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("hello "), "from the peer"}}));
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/docs/readme.txt", "lang=en&v=2", 1), 19);

    EXPECT_EQ(buffer.Text(), "hello from the peer");
    // Only the first 19 bytes may be written; everything past the body must keep its initial fill.
    EXPECT_TRUE(buffer.RestUntouched(19));
    EXPECT_EQ(peer.Conversation().received, request);
}

// A 1234-byte POST body; the Content-Length line is checked on its own as well, so a mismatch in
// that header is reported apart from any other difference in the request.
TEST_P(WebRequestInEachLibrary, PostSendsTheDataAsAFormBody) {
    const std::string data(1234, 'q');
    const std::string request = ExpectedPost(kLoopbackHost, "/form/submit", data);
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("stored")}}));
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/form/submit", data.c_str(), 2), 6);

    EXPECT_EQ(buffer.Text(), "stored");
    const std::string received = peer.Conversation().received;
    EXPECT_EQ(received, request);
    EXPECT_NE(received.find("\r\nContent-Length: 1234\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(WebLibraries, WebRequestInEachLibrary, ::testing::ValuesIn(kWebClientDeliverables));

// Plain fixture over WebRequestOfBase, for the TEST_F cases that need only the loopback web
// request.
class WebRequest : public WebRequestOfBase {};

// Each WebCase row chooses the peer's sends, its ending and whether it drips bytes; CallerTextOf
// gives what the caller's buffer must end up holding for that row.
TEST_P(PeerReplay, ReachesTheCallerAsTheReaderTakesIt) {
    const WebCase& row = GetParam();
    const std::string request = ExpectedGet(kLoopbackHost, "/r", "id=1");
    // With request_end_unread, the peer answers before reading the request's last two bytes. For a
    // 60-byte request, it reads 58 and answers, and only those 58 bytes are compared below.
    const std::size_t to_read = row.request_end_unread ? request.size() - 2 : request.size();
    PeerScript script{to_read, PeerSendsOf(row), row.ending};
    script.drip = row.drip;
    KELPA_START_PEER(peer, script);
    CallerBuffer buffer;
    const std::string text = CallerTextOf(row);

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/r", "id=1", 1), static_cast<int>(text.size()));

    ExpectCallerText(buffer, text);
    const PeerRecord record = peer.Conversation();
    EXPECT_TRUE(record.connected);
    EXPECT_EQ(record.received.substr(0, to_read), request.substr(0, to_read));
}

// Only the rows that are not hostile are run here.
INSTANTIATE_TEST_SUITE_P(Responses, PeerReplay, ::testing::ValuesIn(PeerCases(/*hostile=*/false)),
                         [](const auto& info) { return std::string(info.param.name); });

// Servers such as nginx, Python's http.server and Node answer a request from what their first
// receives hold, and close at once without reading again. Request bytes that reach them after that
// make their system answer with a reset, which can cost the client a response it had already
// received, or cut one still on its way. The request must therefore arrive whole, in one piece, the
// GET's closing line end and the POST's line end after its body included, although no header
// announces them. The peer here answers after its first receive, whatever it holds, and never
// reads again; several rounds each, as the bytes' timing is the system's.
struct ServerThatClosesAtOnce {
    // Shown in test names through PrintTo.
    const char* name;
    // 1 sends a GET and any other value a POST, as chosen when the expected request is built
    // below.
    int method;
    // Length of the body the peer sends back.
    std::size_t body_bytes;
};

void PrintTo(const ServerThatClosesAtOnce& row, std::ostream* out) { *out << row.name; }

class ServersThatCloseAtOnce : public WebRequestOfBase,
                               public ::testing::WithParamInterface<ServerThatClosesAtOnce> {};

// Each round starts a new peer, because the byte timing that decides whether the request arrives
// in one receive differs from run to run.
TEST_P(ServersThatCloseAtOnce, GetTheRequestInOnePieceAndTheCallerTheWholeBody) {
    constexpr int kRounds = 10;
    const ServerThatClosesAtOnce& row = GetParam();
    const std::string data = "k=v&n=1";
    const std::string request = row.method == 1 ? ExpectedGet(kLoopbackHost, "/eager", data)
                                                : ExpectedPost(kLoopbackHost, "/eager", data);
    const std::string body = LongBody(row.body_bytes);
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A read_before_answer of 1 makes the peer answer once its first receive holds any byte.
        // CloseUnread then closes without reading again, so received equals the whole request only
        // if it came in that first receive.
        KELPA_START_PEER(peer, (PeerScript{1, {OkResponse(body)}, PeerEnding::CloseUnread}));
        CallerBuffer buffer;

        EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/eager", data.c_str(), row.method),
                  static_cast<int>(body.size()));

        EXPECT_EQ(buffer.Text().size(), body.size());
        // EXPECT_TRUE on the comparison instead of EXPECT_EQ, so a mismatch does not print a body
        // of up to 65535 bytes; the size check above reports how far off it is.
        EXPECT_TRUE(buffer.Text() == body);
        EXPECT_TRUE(buffer.GuardIntact());
        EXPECT_EQ(peer.Conversation().received, request);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServersThatCloseAtOnce,
                         ::testing::Values(ServerThatClosesAtOnce{"GetOfSevenBytes", 1, 7},
                                           ServerThatClosesAtOnce{"GetOf65535Bytes", 1, 65535},
                                           ServerThatClosesAtOnce{"PostOfSevenBytes", 2, 7},
                                           ServerThatClosesAtOnce{"PostOf65535Bytes", 2, 65535}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no "/" the whole address is the host, and the request is built with an empty path.
TEST_F(WebRequest, AnAddressWithoutSlashIsAllHost) {
    const std::string request = ExpectedGet(kLoopbackHost, "", "q=1");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("root")}}));
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1", "q=1", 1), 4);

    EXPECT_EQ(peer.Conversation().received, request);
    EXPECT_EQ(buffer.Text(), "root");
}

// "http://" in any case is the plain request of the address without it; a port, even the
// default one, is sent in the Host line as written.
struct PlainAddressForm {
    const char* name;
    const char* address;
    std::string host_line;
};

void PrintTo(const PlainAddressForm& row, std::ostream* out) { *out << row.name; }

class PlainAddressForms : public WebRequestOfBase, public ::testing::WithParamInterface<PlainAddressForm> {};

// The peer gets each of these, so the scheme prefix, in either case, and ":80" both reach the same
// listener. Only the Host line differs, carrying ":80" when the address names the port.
TEST_P(PlainAddressForms, MakeThePlainRequestOnPort80) {
    const PlainAddressForm& row = GetParam();
    const std::string request = ExpectedGet(row.host_line, "/docs", "q=1");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("plain")}}));
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), row.address, "q=1", 1), 5);

    EXPECT_EQ(buffer.Text(), "plain");
    EXPECT_EQ(peer.Conversation().received, request);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PlainAddressForms,
    ::testing::Values(PlainAddressForm{"HttpScheme", "http://127.0.0.1/docs", kLoopbackHost},
                      PlainAddressForm{"HttpSchemeInCapitals", "HTTP://127.0.0.1/docs", kLoopbackHost},
                      PlainAddressForm{"Port80", "127.0.0.1:80/docs", kLoopbackHost + ":80"},
                      PlainAddressForm{"HttpSchemeAndPort80", "http://127.0.0.1:80/docs",
                                       kLoopbackHost + ":80"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing listens for this request, so the call returns 0 and the buffer keeps its fill.
TEST_F(WebRequest, NoServerGivesZeroAndLeavesTheBufferAlone) {
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/nobody/home", "", 1), 0);
    EXPECT_TRUE(buffer.IsUntouched());
}

// The peer reads nothing before answering; connected being false after Stop shows that none of the
// three codes opened a connection.
TEST_F(WebRequest, OtherMethodCodesOpenNoConnection) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("unexpected")}}));
    CallerBuffer buffer;
    for (int method : {0, 3, -1}) {
        EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "d", method), 0) << method;
    }
    EXPECT_FALSE(peer.Stop().connected);
    EXPECT_TRUE(buffer.IsUntouched());
}

// Each address goes over the limit in a different part: a 256-character target with the query, a
// 260-character host, and a 260-character path sent by POST with empty data.
TEST_F(WebRequest, RequestsThatCannotGoOutWholeAreNotSent) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("unexpected")}}));
    CallerBuffer buffer;
    const std::string long_target = "127.0.0.1/" + std::string(250, 'p');  // 256 with "?" and "dddd"
    const std::string long_host_part = std::string(260, 'h') + "/p";
    const std::string long_path_part = "127.0.0.1/" + std::string(259, 'p');
    // Like the checks below it, this ends in 0 with no connection and an untouched buffer.
    EXPECT_EQ(web_request_(buffer.Data(), long_target.c_str(), "dddd", 1), 0);
    EXPECT_EQ(web_request_(buffer.Data(), long_host_part.c_str(), "", 2), 0);
    EXPECT_EQ(web_request_(buffer.Data(), long_path_part.c_str(), "", 2), 0);
    EXPECT_FALSE(peer.Stop().connected);
    EXPECT_TRUE(buffer.IsUntouched());
}

// Each of the three pointers is null in turn; none of these calls may write to the buffer.
TEST_F(WebRequest, NullArgumentsGiveZero) {
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(nullptr, "127.0.0.1/p", "", 1), 0);
    EXPECT_EQ(web_request_(buffer.Data(), nullptr, "", 1), 0);
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", nullptr, 1), 0);
    EXPECT_TRUE(buffer.IsUntouched());
}

// Fixed path that grabWeb requests from kGridSettingsHost, whatever data and method it is given.
constexpr char kGridSettingsPath[] = "/tidewell09_member/KELPA_LATTICE/GRID_SETTING.txt";

// One of the two downloads, loaded from the deliverable that carries it. The tests serve its
// document from this machine: a build whose download host is another machine skips them.
struct Download {
    const char* deliverable;
    const char* export_name;
    // Bound to a namespace-level host constant; a copy of Download keeps referring to that same
    // string.
    const std::string& host;
    // Named in the skip message, so the reader knows which build setting points the host
    // elsewhere.
    const char* host_setting;  // the build setting that names the host
};

// Export is the download's function-pointer type. The library is loaded in the constructor, but
// nothing is resolved until SetUp has confirmed that the download's host is this machine.
template <typename Export>
class DownloadTest : public ::testing::Test {
protected:
    explicit DownloadTest(const Download& download) : download_(download), library_(download.deliverable) {}

    void SetUp() override {
        // WhyNotLoopback returns an empty string when the host is loopback; any other text becomes
        // the skip reason.
        if (const std::string why = WhyNotLoopback(download_.host, download_.host_setting); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(library_.IsLoaded());
        fetch_ = library_.Export<Export>(download_.export_name);
        ASSERT_NE(fetch_, nullptr);
    }

    const Download download_;
    LoadedLibrary library_;
    Export fetch_ = nullptr;
};

class GrabWeb : public DownloadTest<GrabWebExport> {
protected:
    GrabWeb() : DownloadTest({"KELPA_LATTICE", "grabWeb", kGridSettingsHost, "KELPA_GRID_SETTINGS_HOST"}) {}
};

// The document is 119 's' plus ';' = 120 bytes, and grabWeb returns that length.
TEST_F(GrabWeb, GetsTheGridSettingsDocumentAndReturnsItsLength) {
    const std::string document = std::string(119, 's') + ";";
    const std::string request = ExpectedGet(kGridSettingsHost, kGridSettingsPath, "");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse(document)}}));
    CallerBuffer buffer;

    // Empty data with method 1 is sent as a GET with an empty query.
    EXPECT_EQ(fetch_(buffer.Data(), "", 1), 120);

    EXPECT_EQ(peer.Conversation().received, request);
    EXPECT_EQ(buffer.Text(), document);
}

TEST_F(GrabWeb, PostsDataToTheGridSettingsPath) {
    const std::string request = ExpectedPost(kGridSettingsHost, kGridSettingsPath, "account=42");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("grid=1")}}));
    CallerBuffer buffer;

    // The return value is the body's length: "grid=1" is 6 bytes.
    EXPECT_EQ(fetch_(buffer.Data(), "account=42", 2), 6);

    EXPECT_EQ(peer.Conversation().received, request);
    EXPECT_EQ(buffer.Text(), "grid=1");
}

TEST_F(GrabWeb, AFailedDownloadLeavesTheBufferAlone) {
    // The peer answers without reading first, since the test checks only the result and not the
    // request.
    KELPA_START_PEER(peer, (PeerScript{0, {"HTTP/1.0 404 Not Found\r\n\r\n"}}));
    CallerBuffer buffer;
    EXPECT_EQ(fetch_(buffer.Data(), "", 1), 0);
    EXPECT_TRUE(buffer.IsUntouched());
    // With a null buffer or null data the call returns 0.
    EXPECT_EQ(fetch_(nullptr, "", 1), 0);
    EXPECT_EQ(fetch_(buffer.Data(), nullptr, 1), 0);
}

class Courier1 : public DownloadTest<Courier1Export> {
protected:
    Courier1() : DownloadTest({"KELPA_COURIER", "COURIER1", kMemberAreaHost, "KELPA_MEMBER_AREA_HOST"}) {}
};

TEST_F(Courier1, FetchesTheMemberDocumentWithTheFixedQuery) {
    const std::string request = ExpectedGet(kMemberAreaHost, "/memberarea/KELPA_GOLD/terms.txt", "ok=1");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("member terms")}}));
    CallerBuffer buffer;

    // Unlike grabWeb, COURIER1 returns 1 on success and not the body's length; the folder is
    // placed after "KELPA_" and the query is always "ok=1".
    EXPECT_EQ(fetch_(buffer.Data(), "GOLD", "terms.txt"), 1);

    EXPECT_EQ(peer.Conversation().received, request);
    EXPECT_EQ(buffer.Text(), "member terms");
    // "member terms" is 12 bytes; nothing past it may be written.
    EXPECT_TRUE(buffer.RestUntouched(12));
}

TEST_F(Courier1, ANotFoundDocumentGivesZeroAndLeavesTheBufferAlone) {
    KELPA_START_PEER(peer, (PeerScript{0, {"HTTP/1.1 404 Not Found\r\n\r\nmissing"}}));
    CallerBuffer buffer;
    EXPECT_EQ(fetch_(buffer.Data(), "GOLD", "missing.txt"), 0);
    EXPECT_TRUE(buffer.IsUntouched());
}

TEST_F(Courier1, AnEmptyDocumentGivesZero) {
    KELPA_START_PEER(peer, (PeerScript{0, {"HTTP/1.0 200 OK\r\n\r\n"}}));
    CallerBuffer buffer;
    EXPECT_EQ(fetch_(buffer.Data(), "GOLD", "empty.txt"), 0);
    EXPECT_TRUE(buffer.IsUntouched());
}

TEST_F(Courier1, AnAddressOfTwoHundredFiftyFiveCharactersIsSent) {
    const std::string folder(255 - kMemberAreaHost.size() - 18 - 1 - 3, 'f');
    const std::string request = ExpectedGet(kMemberAreaHost, "/memberarea/KELPA_" + folder + "/doc", "ok=1");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("long")}}));
    CallerBuffer buffer;

    EXPECT_EQ(fetch_(buffer.Data(), folder.c_str(), "doc"), 1);

    EXPECT_EQ(peer.Conversation().received, request);
}

TEST_F(Courier1, AnAddressOverTwoHundredFiftyFiveCharactersIsNotSent) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("unexpected")}}));
    CallerBuffer buffer;
    // The host, "/memberarea/KELPA_", the folder, "/" and the document: 256 characters.
    const std::string folder(256 - kMemberAreaHost.size() - 18 - 1 - 3, 'f');
    // One character more than the previous test, so the address reaches 256 and no connection is
    // opened.
    EXPECT_EQ(fetch_(buffer.Data(), folder.c_str(), "doc"), 0);
    // Null buffer, folder or document each return 0 before any connection is made, which the Stop
    // check below confirms.
    EXPECT_EQ(fetch_(nullptr, "GOLD", "doc"), 0);
    EXPECT_EQ(fetch_(buffer.Data(), nullptr, "doc"), 0);
    EXPECT_EQ(fetch_(buffer.Data(), "GOLD", nullptr), 0);
    EXPECT_FALSE(peer.Stop().connected);
    EXPECT_TRUE(buffer.IsUntouched());
}

}  // namespace
}  // namespace kelpa::test
