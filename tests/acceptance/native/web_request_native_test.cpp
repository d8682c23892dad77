// The web request as the stand-in sees it: the request in one send call, the socket time-outs, the
// connection message box and the locks held while it is up, the failure paths of every Windows
// call, and every socket, Windows Sockets start-up and heap block given back after each case.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange_calls.h"
#include "loaded_library.h"
#include "test_peer.h"
#include "web_calls.h"
#include "web_outcome.h"
#include "win32_api.h"

namespace kelpa::test {
namespace {

using standin::LockEvent;

// A form body of several of the system's segments.
const std::string kLongFormData = "q=" + std::string(70000, 'f');

// The exact text every connection failure's message box must carry; ConnectionFailures,
// ShowsTheMessageBoxUnderBothLocks and TlsFailures compare it character for character.
const std::string kConnectionMessage = "Unable to connect to authentication server. Please try again.";

// A deliverable loaded with its two locks told apart: created in the order operations lock, store
// lock.
struct LibraryWithLocks {
    // Journals only the load itself, so every Initialize entry belongs to this deliverable. The
    // order in which they come is all that tells the operations lock from the store lock.
    explicit LibraryWithLocks(const char* deliverable) {
        standin::StartLockJournal();
        library = std::make_unique<LoadedLibrary>(deliverable);
        for (const standin::LockJournalEntry& entry : standin::StopLockJournal()) {
            if (entry.event == LockEvent::Initialize) {
                // Other events of the load are dropped, so `created` holds only the created
                // sections, in creation order.
                created.push_back(entry.section);
            }
        }
    }
    // Both accessors give null unless the load created exactly two sections. A load that created a
    // different number then fails every comparison of held sections instead of indexing past the
    // vector.
    const CRITICAL_SECTION* OperationsLock() const { return created.size() == 2 ? created[0] : nullptr; }
    const CRITICAL_SECTION* StoreLock() const { return created.size() == 2 ? created[1] : nullptr; }

    std::unique_ptr<LoadedLibrary> library;
    std::vector<const CRITICAL_SECTION*> created;
};

// Flattens the send journal to one string per send call, so a comparison checks how the bytes were
// split as well as what they were. Each call must also carry flags 0, which is where "without
// flags" is enforced.
std::vector<std::string> SentBytes(const std::vector<standin::SendCall>& calls) {
    std::vector<std::string> bytes;
    for (const standin::SendCall& call : calls) {
        EXPECT_EQ(call.flags, 0);
        bytes.push_back(call.bytes);
    }
    return bytes;
}

class NativeWeb : public ::testing::Test {
protected:
    // Clears failures and message boxes a previous case may have left. The heap count is taken as
    // a baseline rather than assumed zero, because the loaded library may already hold blocks of
    // its own. Requiring two created sections here keeps StoreLock() non-null in every case.
    void SetUp() override {
        standin::ClearFailures();
        standin::TakeMessageBoxes();
        heap_blocks_before_ = standin::LiveHeapBlockCount();
        ASSERT_TRUE(base_.library->IsLoaded());
        ASSERT_EQ(base_.created.size(), 2u);
        web_request_ = base_.library->Export<WebRequestExport>("PeltoWebRequest");
        ASSERT_NE(web_request_, nullptr);
    }

    void TearDown() override {
        standin::ClearFailures();
        standin::ShortenSocketTimeouts(0);
        standin::CapSendLength(0);
        EXPECT_EQ(standin::LiveHeapBlockCount(), heap_blocks_before_);
        EXPECT_EQ(standin::OpenSocketCount(), 0);
        // A non-zero count means a WSAStartup without its WSACleanup; the request must balance its
        // own start-up.
        EXPECT_EQ(standin::WinsockSessionCount(), 0);
        // Every box a case expects it takes; any other is a fault.
        EXPECT_TRUE(standin::TakeMessageBoxes().empty());
    }

    // A fresh KELPA_BASE load for each test object, built before SetUp runs, so lock addresses and
    // heap baselines are per case.
    LibraryWithLocks base_{"KELPA_BASE"};
    // Resolved in SetUp. Every test calls it as (buffer, address, data, method) and compares the
    // int result against the body length written to the buffer.
    WebRequestExport web_request_ = nullptr;
    int heap_blocks_before_ = 0;
};

// Each request goes out whole in one send call, without flags, so that it arrives in one piece:
// servers that answer from their first receives and close at once would otherwise leave its last
// bytes unread, and their reset can cost the client the response.
struct RequestInOneSendCall {
    // The row's name, used by PrintTo and as the instantiated test name.
    const char* name;
    const char* address;
    const char* data;
    // 1 sends a GET and 2 a POST, matching the ExpectedGet and ExpectedPost the rows build.
    int method;
    // The exact bytes the peer must receive, and the single string the send journal must hold.
    std::string request;
};

void PrintTo(const RequestInOneSendCall& row, std::ostream* out) { *out << row.name; }

class RequestsInOneSendCall : public NativeWeb, public ::testing::WithParamInterface<RequestInOneSendCall> {};

// The peer is scripted with the request's length and one OK response. The result 2 below is the
// length of the body "ok".
TEST_P(RequestsInOneSendCall, GoOutWholeInOneSendCall) {
    const RequestInOneSendCall& row = GetParam();
    KELPA_START_PEER(peer, (PeerScript{row.request.size(), {OkResponse("ok")}}));
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), row.address, row.data, row.method), 2);

    // A one-element vector: any split of the request across calls fails here even if the peer
    // still gets every byte.
    EXPECT_EQ(SentBytes(standin::StopSendJournal()), std::vector<std::string>{row.request});
    EXPECT_EQ(peer.Conversation().received, row.request);
}

// The long POST's body is 70,002 characters, far beyond one segment, so it proves the single call
// holds for large requests too.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestsInOneSendCall,
    ::testing::Values(RequestInOneSendCall{"AGet", "127.0.0.1/a/b.txt", "x=1", 1,
                                           ExpectedGet(kLoopbackHost, "/a/b.txt", "x=1")},
                      RequestInOneSendCall{"APostWithEmptyPath", "127.0.0.1", "k=v", 2,
                                           ExpectedPost(kLoopbackHost, "", "k=v")},
                      RequestInOneSendCall{"APostOfALongBody", "127.0.0.1/f", kLongFormData.c_str(), 2,
                                           ExpectedPost(kLoopbackHost, "/f", kLongFormData)}),
    [](const auto& info) { return std::string(info.param.name); });

// Should the system take fewer bytes than asked, the rest follows in further calls, in order.
TEST_F(NativeWeb, ASendThatTakesFewerBytesIsFollowedByTheRest) {
    const std::string request = ExpectedPost(kLoopbackHost, "/short", "d=1");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("ok")}}));
    constexpr std::size_t kCap = 100;
    standin::CapSendLength(kCap);
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/short", "d=1", 2), 2);

    // The journal records what each call was asked to send, not what it took. Each call asks for
    // everything left: for a 250-byte request, the calls carry 250, 150 and 50 bytes, starting at
    // offsets 0, 100 and 200.
    std::vector<std::string> expected_calls;
    for (std::size_t at = 0; at < request.size(); at += kCap) {
        expected_calls.push_back(request.substr(at));
    }
    EXPECT_EQ(SentBytes(standin::StopSendJournal()), expected_calls);
    EXPECT_EQ(peer.Conversation().received, request);
}

TEST_F(NativeWeb, TheSocketGetsThirtySecondTimeOutsBothWays) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("ok")}}));
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/t", "", 1), 2);
    const standin::SocketTimeouts asked = standin::RequestedSocketTimeouts();
    EXPECT_EQ(asked.receive_ms, 30000u);
    EXPECT_EQ(asked.send_ms, 30000u);
}

// Nagle's algorithm is off before the request goes out, so that it never waits for the
// acknowledgement of an earlier segment; the send call and its bytes stay as they are.
TEST_F(NativeWeb, TheRequestIsSentWithoutWaiting) {
    // GET and POST both go through the same socket option; each iteration starts its own peer.
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method == 1 ? "GET" : "POST");
        const std::string request =
            method == 1 ? ExpectedGet(kLoopbackHost, "/n", "d=1") : ExpectedPost(kLoopbackHost, "/n", "d=1");
        KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("ok")}}));
        CallerBuffer buffer;
        standin::StartSendJournal();

        EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/n", "d=1", method), 2);

        const std::vector<standin::SendCall> calls = standin::StopSendJournal();
        EXPECT_EQ(calls.size(), 1u);
        for (const standin::SendCall& call : calls) {
            // no_delay is the option's state at the moment of the send, so it proves the option
            // was set before the request went out.
            EXPECT_TRUE(call.no_delay) << call.bytes;
        }
        EXPECT_EQ(peer.Conversation().received, request);
    }
}

// The option only makes the request faster: a socket that refuses it still carries the request.
TEST_F(NativeWeb, ASocketThatRefusesNoDelayStillCarriesTheRequest) {
    const std::string request = ExpectedGet(kLoopbackHost, "/n", "d=1");
    KELPA_START_PEER(peer, (PeerScript{request.size(), {OkResponse("ok")}}));
    // Skip 2 lets the two time-out calls succeed; the third setsockopt, the no-delay option, fails
    // once.
    standin::FailCall("setsockopt", 2);  // the two time-outs are set; the next call fails
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/n", "d=1", 1), 2);

    // Still 2 with body "ok": the refused option changes nothing in the result.
    EXPECT_EQ(buffer.Text(), "ok");
    const std::vector<standin::SendCall> calls = standin::StopSendJournal();
    EXPECT_EQ(calls.size(), 1u);
    for (const standin::SendCall& call : calls) {
        // The option was refused, so the send went out without it. It was still one call.
        EXPECT_FALSE(call.no_delay) << call.bytes;
    }
    EXPECT_EQ(peer.Conversation().received, request);
    // No box either: a refused no-delay option is not treated as a connection failure.
    EXPECT_TRUE(standin::TakeMessageBoxes().empty());
}

// Each way a connection can fail: the call returns 0, writes nothing, sends nothing, gives back
// what it took, and shows the one message box while it holds the store lock.
struct ConnectionFailure {
    // The row's name, used by PrintTo and as the test name.
    const char* name;
    // When not null, the name of the single Windows call that fails once.
    const char* failing_call;  // injected, or null
    const char* address;
    // False leaves nothing listening, so the connection fails without any injected failure.
    bool route_to_peer;
};

void PrintTo(const ConnectionFailure& row, std::ostream* out) { *out << row.name; }

class ConnectionFailures : public NativeWeb, public ::testing::WithParamInterface<ConnectionFailure> {};

// The failure must surface as 0, no send, an untouched buffer and exactly one box. The box is
// shown while the store lock alone is held.
TEST_P(ConnectionFailures, ShowTheMessageBoxUnderTheStoreLockAndReturnZero) {
    const ConnectionFailure& row = GetParam();
    std::unique_ptr<TestPeer> peer;
    if (row.route_to_peer) {
        // Started only for rows that route to a peer; its answer must never reach the caller.
        peer = std::make_unique<TestPeer>(PeerScript{0, {OkResponse("unexpected")}});
        ASSERT_TRUE(peer->IsListening());
    }
    if (row.failing_call != nullptr) {
        standin::FailCall(row.failing_call);
    }
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), row.address, "d=1", 1), 0);

    EXPECT_TRUE(standin::StopSendJournal().empty());
    EXPECT_TRUE(buffer.IsUntouched());
    const std::vector<standin::MessageBoxCall> boxes = standin::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, kConnectionMessage);
    EXPECT_EQ(boxes[0].caption, "Error");
    // Style is compared as the raw flag value the library passes.
    EXPECT_EQ(boxes[0].style, 0x10u);
    // Exactly the store lock, and not the operations lock, is held while the box is up.
    EXPECT_EQ(boxes[0].held_sections, std::vector<const CRITICAL_SECTION*>{base_.StoreLock()});
    // The connection was given back before the box went up.
    if (peer) {
        // For every routed row the peer reports no connection still up once it stops, including
        // rows that failed before any connect.
        EXPECT_FALSE(peer->Stop().connected);
    }
}

// Five rows inject one failing call. UnknownHost relies on the ".test" name not resolving, and
// NothingListens on the loopback port having no peer.
INSTANTIATE_TEST_SUITE_P(
    Calls, ConnectionFailures,
    ::testing::Values(ConnectionFailure{"StartupFails", "WSAStartup", "127.0.0.1/p", true},
                      ConnectionFailure{"SocketFails", "socket", "127.0.0.1/p", true},
                      ConnectionFailure{"TimeOutCannotBeSet", "setsockopt", "127.0.0.1/p", true},
                      ConnectionFailure{"ResolverFails", "gethostbyname", "127.0.0.1/p", true},
                      ConnectionFailure{"ConnectFails", "connect", "127.0.0.1/p", true},
                      ConnectionFailure{"UnknownHost", nullptr, "no-such-host.test/p", true},
                      ConnectionFailure{"NothingListens", nullptr, "127.0.0.1/p", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The test's own WSAStartup raises the session count to 1 first. The library's start-up then
// fails, and it must not call WSACleanup for a start-up it never got, or the count would fall to
// 0.
TEST_F(NativeWeb, AFailedStartupIsNotCleanedUpOnSomeoneElsesAccount) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);  // the host's own start-up
    standin::FailCall("WSAStartup");
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "", 1), 0);
    EXPECT_EQ(standin::WinsockSessionCount(), 1);
    // The test balances its own start-up, so TearDown sees 0 sessions. The single box is taken so
    // TearDown does not count it as a fault.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(standin::TakeMessageBoxes().size(), 1u);
}

// The response buffer is taken first, then the block the request is joined in: without either,
// no connection is opened.
class HeapBlocksOfTheRequest : public NativeWeb, public ::testing::WithParamInterface<int> {};

// Skip 0 fails the first HeapAlloc, the response buffer. Skip 1 lets that succeed and fails the
// second, the request block.
TEST_P(HeapBlocksOfTheRequest, WithoutEitherNoRequest) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("unexpected")}}));
    standin::FailCall("HeapAlloc", GetParam());
    const int sockets_before = standin::SocketsCreatedSoFar();
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "", 1), 0);

    // A failed allocation is no connection failure: no box, no socket and no connection at the
    // peer.
    EXPECT_TRUE(standin::TakeMessageBoxes().empty());
    EXPECT_EQ(standin::SocketsCreatedSoFar(), sockets_before);
    EXPECT_TRUE(buffer.IsUntouched());
    EXPECT_FALSE(peer.Stop().connected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, HeapBlocksOfTheRequest, ::testing::Values(0, 1), [](const auto& info) {
    return info.param == 0 ? "ResponseBuffer" : "RequestBlock";
});

// Calls refused before any connection: no socket, no message box, the buffer untouched.
struct RefusedCall {
    const char* name;
    // True passes a null pointer as the caller's buffer.
    bool null_body;
    // The text "(null)" makes the test pass a null address pointer; any other text is passed as it
    // is.
    std::string address;
    const char* data;
    int method;
};

void PrintTo(const RefusedCall& row, std::ostream* out) { *out << row.name; }

class RefusedCalls : public NativeWeb, public ::testing::WithParamInterface<RefusedCall> {};

// Only the socket count is checked here; TearDown's empty-box check shows that no row raises a
// box.
TEST_P(RefusedCalls, OpenNoConnection) {
    const RefusedCall& row = GetParam();
    const int sockets_before = standin::SocketsCreatedSoFar();
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(row.null_body ? nullptr : buffer.Data(),
                           row.address == "(null)" ? nullptr : row.address.c_str(), row.data, row.method),
              0);
    EXPECT_EQ(standin::SocketsCreatedSoFar(), sockets_before);
    EXPECT_TRUE(buffer.IsUntouched());
}

// The lengths sit one past each limit. HostPartOf260 is 260 'h' characters, and PathPartOf260 is
// '/' plus 259, so 260. GetHostWithPortOf248 is 243 + ":8443" = 248 against 247. GetTargetOf256's
// path is only 250 characters, so its data must count toward the GET's target. Port 65536 is one
// past the largest port.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedCalls,
    ::testing::Values(RefusedCall{"MethodZero", false, "127.0.0.1/p", "", 0},
                      RefusedCall{"MethodThree", false, "127.0.0.1/p", "", 3},
                      RefusedCall{"NegativeMethod", false, "127.0.0.1/p", "", -2},
                      RefusedCall{"NullBody", true, "127.0.0.1/p", "", 1},
                      RefusedCall{"NullAddress", false, "(null)", "", 1},
                      RefusedCall{"NullData", false, "127.0.0.1/p", nullptr, 2},
                      RefusedCall{"HostPartOf260", false, std::string(260, 'h') + "/p", "", 2},
                      RefusedCall{"PathPartOf260", false, "127.0.0.1/" + std::string(259, 'p'), "", 2},
                      RefusedCall{"GetTargetOf256", false, "127.0.0.1/" + std::string(249, 'p'), "data!", 1},
                      RefusedCall{"GetHostOf248", false, std::string(248, 'h') + "/p", "", 1},
                      RefusedCall{"PortZero", false, "127.0.0.1:0/p", "", 1},
                      RefusedCall{"PortPastTheRange", false, "https://127.0.0.1:65536/p", "", 1},
                      RefusedCall{"EmptyPort", false, "127.0.0.1:/p", "", 2},
                      RefusedCall{"OtherScheme", false, "ftp://127.0.0.1/p", "", 1},
                      // The port counts in the 247 characters of a GET's Host line.
                      RefusedCall{"GetHostWithPortOf248", false,
                                  "https://" + std::string(243, 'h') + ":8443/p", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that stops answering: the receive time-out (shortened here) fails the request, and
// nothing of what it sent reaches the caller.
struct StalledServer {
    // The row's name, used by PrintTo and as the test name.
    const char* name;
    // What the peer sends before it stalls; empty means it accepts and sends nothing.
    std::vector<std::string> answer;
};

void PrintTo(const StalledServer& row, std::ostream* out) { *out << row.name; }

class StalledServers : public NativeWeb, public ::testing::WithParamInterface<StalledServer> {};

// The shortened time-out lets each row's stall end the request quickly instead of waiting the
// 30-second bound.
TEST_P(StalledServers, FailTheRequestAtTheReceiveTimeOut) {
    standin::ShortenSocketTimeouts(300);
    KELPA_START_PEER(peer, (PeerScript{0, GetParam().answer, PeerEnding::Stall}));
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/slow", "", 1), 0);

    EXPECT_TRUE(buffer.IsUntouched());
    // The library closed the connection, which ended the peer's wait.
    EXPECT_TRUE(peer.Conversation().connected);
}

// Three stall points: before any byte, inside the header, and inside the body. Each must give 0.
INSTANTIATE_TEST_SUITE_P(Answers, StalledServers,
                         ::testing::Values(StalledServer{"SilentAfterAccepting", {}},
                                           StalledServer{"InTheHeader", {"HTTP/1.0 200 OK\r\nServer: x"}},
                                           StalledServer{"InTheBody", {OkResponse("the first half")}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The header declares Content-Length 0 but the peer sends "all" and then stalls. The result is 3,
// the bytes already received, not 0. A time-out gives 0 (see StalledServers), so reading ended
// without the time-out firing.
TEST_F(NativeWeb, AContentLengthOfZeroEndsTheReadingWithoutWaiting) {
    standin::ShortenSocketTimeouts(300);
    KELPA_START_PEER(peer,
                     (PeerScript{0, {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nall"}, PeerEnding::Stall}));
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/z", "", 1), 3);
    EXPECT_EQ(buffer.Text(), "all");
}

// Skip 1 lets the first recv deliver the response and fails the second. Unlike a stall, this keeps
// what was read: 9 is the length of "cut short".
TEST_F(NativeWeb, AFailedReceiveOtherThanATimeOutEndsTheResponse) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("cut short")}, PeerEnding::Stall}));
    standin::FailCall("recv", 1);
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/r", "", 1), 9);
    EXPECT_EQ(buffer.Text(), "cut short");
}

// The connection is attempted without blocking and waited for at most the connect bound: a wait
// that ends with nothing ready is a connection timed out, told to the user like any failed
// connection, and the socket is closed; the socket blocks again once connected.
TEST_F(NativeWeb, AConnectionAttemptNotAnsweredInTimeFailsWithItsReason) {
    // A failing select stands in for a connect wait that ends with nothing ready. Its reason is
    // read back through KelpaLastWebError with a null buffer and 0 length.
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("never read")}}));
    standin::FailCall("select");
    const auto last_error = base_.library->Export<decltype(&KelpaLastWebError)>("KelpaLastWebError");
    ASSERT_NE(last_error, nullptr);
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/c", "", 1), 0);

    EXPECT_EQ(last_error(nullptr, 0), static_cast<int>(kelpa::frame::WebReason::kConnectTimedOut));
    EXPECT_TRUE(buffer.IsUntouched());
    EXPECT_EQ(standin::TakeMessageBoxes().size(), 1u);
    // Stopped explicitly once the call has returned, since no connection ever reached the peer.
    peer.Stop();
}

// Every send fails (times -1). The journal holds one call, so the library does not retry. The peer
// received nothing, yet the response is still read: 15 is the length of "answered anyway".
TEST_F(NativeWeb, FailedSendsAreNotRetriedAndTheResponseIsStillRead) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("answered anyway")}}));
    standin::FailCall("send", 0, -1);
    standin::StartSendJournal();
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/s", "", 1), 15);
    EXPECT_EQ(standin::StopSendJournal().size(), 1u);
    EXPECT_EQ(peer.Conversation().received, "");
}

// Pairs of event and section, so a whole sequence, order included, compares in one EXPECT_EQ.
std::vector<std::pair<LockEvent, const CRITICAL_SECTION*>> LockSteps(
    const std::vector<standin::LockJournalEntry>& journal) {
    std::vector<std::pair<LockEvent, const CRITICAL_SECTION*>> steps;
    for (const standin::LockJournalEntry& entry : journal) {
        steps.emplace_back(entry.event, entry.section);
    }
    return steps;
}

// Only the store lock is entered and left, once; the operations lock never appears. The result 1
// is the length of "x".
TEST_F(NativeWeb, TheWebRequestHoldsTheStoreLockAlone) {
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("x")}}));
    CallerBuffer buffer;
    standin::StartLockJournal();
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/l", "", 1), 1);
    const auto steps = LockSteps(standin::StopLockJournal());
    const decltype(steps) expected = {{LockEvent::Enter, base_.StoreLock()},
                                      {LockEvent::Leave, base_.StoreLock()}};
    EXPECT_EQ(steps, expected);
}

// Runs only when WhyNotLoopback gives empty text for kGridSettingsHost; otherwise the case is
// skipped with that text as the reason.
TEST_F(NativeWeb, GrabWebTakesNoLockOfItsOwn) {
    if (const std::string why = WhyNotLoopback(kGridSettingsHost, "KELPA_GRID_SETTINGS_HOST"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    LibraryWithLocks lattice("KELPA_LATTICE");
    ASSERT_TRUE(lattice.library->IsLoaded());
    auto grab_web = lattice.library->Export<GrabWebExport>("grabWeb");
    ASSERT_NE(grab_web, nullptr);
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("grid")}}));
    CallerBuffer buffer;
    standin::StartLockJournal();
    // grabWeb gets no address from the caller; 4 is the length of "grid". Its only lock steps are
    // the store lock's single enter and leave.
    EXPECT_EQ(grab_web(buffer.Data(), "", 1), 4);
    const auto steps = LockSteps(standin::StopLockJournal());
    const decltype(steps) expected = {{LockEvent::Enter, lattice.StoreLock()},
                                      {LockEvent::Leave, lattice.StoreLock()}};
    EXPECT_EQ(steps, expected);
}

// Loads KELPA_COURIER next to the base fixture's KELPA_BASE. NativeWeb::SetUp runs first, so the
// base checks and web_request_ still hold.
class NativeCourier : public NativeWeb {
protected:
    void SetUp() override {
        NativeWeb::SetUp();
        ASSERT_TRUE(courier_.library->IsLoaded());
        courier1_ = courier_.library->Export<Courier1Export>("COURIER1");
        ASSERT_NE(courier1_, nullptr);
    }

    LibraryWithLocks courier_{"KELPA_COURIER"};
    Courier1Export courier1_ = nullptr;
};

// Skipped in the same way as grabWeb when kMemberAreaHost does not lead to loopback.
TEST_F(NativeCourier, TakesTheOperationsLockAndTheStoreLockInsideIt) {
    if (const std::string why = WhyNotLoopback(kMemberAreaHost, "KELPA_MEMBER_AREA_HOST"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    KELPA_START_PEER(peer, (PeerScript{0, {OkResponse("doc")}}));
    CallerBuffer buffer;
    standin::StartLockJournal();
    EXPECT_EQ(courier1_(buffer.Data(), "GOLD", "doc.txt"), 1);
    const auto steps = LockSteps(standin::StopLockJournal());
    // Strict nesting: the operations lock outermost, the store lock taken and released inside it.
    const decltype(steps) expected = {{LockEvent::Enter, courier_.OperationsLock()},
                                      {LockEvent::Enter, courier_.StoreLock()},
                                      {LockEvent::Leave, courier_.StoreLock()},
                                      {LockEvent::Leave, courier_.OperationsLock()}};
    EXPECT_EQ(steps, expected);
}

// No peer is started, so the call returns 0. The box is up while both locks are held, in the order
// operations lock, store lock.
TEST_F(NativeCourier, ShowsTheMessageBoxUnderBothLocks) {
    CallerBuffer buffer;
    EXPECT_EQ(courier1_(buffer.Data(), "GOLD", "doc.txt"), 0);
    const std::vector<standin::MessageBoxCall> boxes = standin::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kConnectionMessage);
    const std::vector<const CRITICAL_SECTION*> both = {courier_.OperationsLock(), courier_.StoreLock()};
    EXPECT_EQ(boxes[0].held_sections, both);
    EXPECT_TRUE(buffer.IsUntouched());
}

// Two calls refused before any connection, one with a 300-character folder and one with a null
// buffer. Each enters and leaves only the operations lock, once.
TEST_F(NativeCourier, RefusedArgumentsOpenNoConnectionAndReleaseTheLock) {
    const int sockets_before = standin::SocketsCreatedSoFar();
    CallerBuffer buffer;
    const std::string long_folder(300, 'f');
    standin::StartLockJournal();
    EXPECT_EQ(courier1_(buffer.Data(), long_folder.c_str(), "doc"), 0);
    EXPECT_EQ(courier1_(nullptr, "GOLD", "doc"), 0);
    const auto steps = LockSteps(standin::StopLockJournal());
    const decltype(steps) expected = {{LockEvent::Enter, courier_.OperationsLock()},
                                      {LockEvent::Leave, courier_.OperationsLock()},
                                      {LockEvent::Enter, courier_.OperationsLock()},
                                      {LockEvent::Leave, courier_.OperationsLock()}};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(standin::SocketsCreatedSoFar(), sockets_before);
    EXPECT_TRUE(buffer.IsUntouched());
}

// HTTPS through the stand-in security package (standin_security.h): the test peer plays the
// server's side of the stand-in protocol on the routed port 443. The request's bytes are the plain
// request's, in records, in one send call after the handshake's; every failure of the TLS layer is
// a failed connection with its message box; every security object is given back.
class NativeHttps : public NativeWeb {
protected:
    // A baseline for security objects, checked again in TearDown.
    void SetUp() override {
        NativeWeb::SetUp();
        security_objects_before_ = standin::OpenSecurityObjectCount();
    }

    // The TLS knobs are reset before the count is checked. NativeWeb::TearDown runs last, so its
    // socket, heap and box checks cover HTTPS cases too.
    void TearDown() override {
        standin::SetTlsRecordLimit(0);
        standin::SetCertificateChainErrors(0);
        standin::SetNegotiatedProtocol(0);
        standin::RefuseNewerCredentials(false);
        standin::RouteHttpsPort(0);
        EXPECT_EQ(standin::OpenSecurityObjectCount(), security_objects_before_);
        NativeWeb::TearDown();
    }

    int security_objects_before_ = 0;
};

// The hello the library is expected to send for "localhost", and the server answer that completes
// that handshake. Most HTTPS cases share them.
const std::string kTlsHello = standin::TlsClientHello("localhost");
const std::string kTlsAnswer = standin::TlsServerAnswer("localhost");

// The peer waits for the hello's length, then answers with the handshake and one record. The
// result 11 is the length of "secure body".
TEST_F(NativeHttps, TheRequestGoesOutInRecordsInOneSendCallAfterTheHandshake) {
    KELPA_START_PEER(
        peer, (PeerScript{kTlsHello.size(), {kTlsAnswer + standin::TlsRecord(OkResponse("secure body"))}}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/r", "id=1", 1), 11);

    EXPECT_EQ(buffer.Text(), "secure body");
    const std::vector<std::string> sends = SentBytes(standin::StopSendJournal());
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0], kTlsHello);
    EXPECT_EQ(standin::TlsPlaintextOf(sends[1]), ExpectedGet("localhost", "/r", "id=1"));
    // The peer got exactly the two sends joined, so nothing else went out in between.
    EXPECT_EQ(peer.Conversation().received, sends[0] + sends[1]);
    EXPECT_TRUE(standin::TakeMessageBoxes().empty());
}

// A dotted address is verified against the certificate's IP addresses by the library itself.
TEST_F(NativeHttps, ADottedAddressIsVerifiedAgainstTheCertificatesAddress) {
    // Both the hello and the certificate name 127.0.0.1. 10 is the length of "by address".
    const std::string hello = standin::TlsClientHello("127.0.0.1");
    KELPA_START_PEER(
        peer,
        (PeerScript{hello.size(),
                    {standin::TlsServerAnswer("127.0.0.1") + standin::TlsRecord(OkResponse("by address"))}}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://127.0.0.1/a", "", 1), 10);

    EXPECT_EQ(buffer.Text(), "by address");
}

TEST_F(NativeHttps, ACertificateOfAnotherAddressIsNotVerified) {
    const std::string hello = standin::TlsClientHello("127.0.0.1");
    KELPA_START_PEER(
        peer, (PeerScript{hello.size(),
                          {standin::TlsServerAnswer("127.0.0.2") + standin::TlsRecord(OkResponse("x"))}}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://127.0.0.1/a", "", 1), 0);

    EXPECT_TRUE(buffer.IsUntouched());
    EXPECT_EQ(standin::TakeMessageBoxes().size(), 1u);
}

// With records of at most 1000 bytes, the count is the request size divided by 1000, rounded up. A
// 70,500-byte request would need 71 records and 426 bytes of framing. The host keeps ":443"
// because the address gives the port.
TEST_F(NativeHttps, ALongPostGoesOutInAsFewRecordsAsFit) {
    constexpr std::size_t kRecordLimit = 1000;
    standin::SetTlsRecordLimit(kRecordLimit);
    const std::string request = ExpectedPost("localhost:443", "/f", kLongFormData);
    KELPA_START_PEER(peer,
                     (PeerScript{kTlsHello.size(), {kTlsAnswer + standin::TlsRecord(OkResponse("ok"))}}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost:443/f", kLongFormData.c_str(), 2), 2);

    const std::vector<std::string> sends = SentBytes(standin::StopSendJournal());
    ASSERT_EQ(sends.size(), 2u);
    // EXPECT_TRUE keeps gtest from printing two strings of some 70,000 characters when they
    // differ.
    EXPECT_TRUE(standin::TlsPlaintextOf(sends[1]) == request);
    const std::size_t records = (request.size() + kRecordLimit - 1) / kRecordLimit;
    // Each record adds the stand-in's header of 5 bytes and trailer of 1.
    EXPECT_EQ(sends[1].size(), request.size() + records * 6);
}

// A body in records that a close record ends, and records cut anywhere by the system: the body.
TEST_F(NativeHttps, ACloseRecordEndsTheBody) {
    // The close record follows "second", so the later "never" record must not be read. 12 is the
    // length of "first second".
    KELPA_START_PEER(peer, (PeerScript{kTlsHello.size(),
                                       {kTlsAnswer + standin::TlsRecord("HTTP/1.0 200 OK\r\n\r\nfirst "),
                                        standin::TlsRecord("second") + standin::TlsCloseRecord(),
                                        standin::TlsRecord("never")},
                                       PeerEnding::Stall}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/c", "", 1), 12);

    EXPECT_EQ(buffer.Text(), "first second");
}

TEST_F(NativeHttps, DrippedRecordsGiveTheBody) {
    PeerScript script{kTlsHello.size(),
                      {kTlsAnswer + standin::TlsRecord(OkResponse("drip")) + standin::TlsRecord("ped")}};
    // Drip makes the peer send its bytes piecemeal, so records arrive cut at arbitrary points; 7
    // is the length of "dripped".
    script.drip = true;
    KELPA_START_PEER(peer, script);
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/d", "", 1), 7);

    EXPECT_EQ(buffer.Text(), "dripped");
}

// Each way the TLS layer can fail: 0, the caller's buffer untouched, the connection's message box.
struct TlsFailure {
    // The row's name, used by PrintTo and as the test name.
    const char* name;
    std::vector<std::string> answer;
    // When not null, one call that fails once.
    const char* failing_call = nullptr;
    void (*arrange)() = nullptr;
};

void PrintTo(const TlsFailure& row, std::ostream* out) { *out << row.name; }

class TlsFailures : public NativeHttps, public ::testing::WithParamInterface<TlsFailure> {};

// The peer closes after its answer, and the short time-out bounds any row where it sends too
// little.
TEST_P(TlsFailures, AreAFailedConnection) {
    const TlsFailure& row = GetParam();
    standin::ShortenSocketTimeouts(300);
    KELPA_START_PEER(peer, (PeerScript{kTlsHello.size(), row.answer, PeerEnding::Close}));
    standin::RouteHttpsPort(peer.Port());
    if (row.failing_call != nullptr) {
        standin::FailCall(row.failing_call);
    }
    if (row.arrange != nullptr) {
        row.arrange();
    }
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/x", "", 1), 0);

    EXPECT_TRUE(buffer.IsUntouched());
    const std::vector<standin::MessageBoxCall> boxes = standin::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kConnectionMessage);
    EXPECT_EQ(boxes[0].held_sections, std::vector<const CRITICAL_SECTION*>{base_.StoreLock()});
}

// A complete handshake and record. Rows that use it fail only through the injected call or
// setting, never through the answer itself.
const std::string kGoodAnswer = kTlsAnswer + standin::TlsRecord(OkResponse("unexpected"));

// Drops the last 3 bytes, so the peer's close falls inside a record.
std::string CutRecord() {
    const std::string record = standin::TlsRecord(OkResponse("cut short"));
    return record.substr(0, record.size() - 3);
}

// Adds one to the record's final byte, its one-byte trailer, so the record no longer checks out.
std::string BrokenRecord() {
    std::string record = standin::TlsRecord(OkResponse("broken"));
    record.back() = static_cast<char>(record.back() + 1);
    return record;
}

// CredentialsRefused fails both acquisition calls (skip 0, times 2), the newer form and then the
// older. NoHeapForTheInput skips 2, so the response buffer and the request block are allocated and
// the third allocation fails.
INSTANTIATE_TEST_SUITE_P(
    Failures, TlsFailures,
    ::testing::Values(
        TlsFailure{"CertificateOfAnotherName",
                   {standin::TlsServerAnswer("other.test") + standin::TlsRecord(OkResponse("x"))}},
        TlsFailure{
            "ChainWithAnError", {kGoodAnswer}, nullptr, [] { standin::SetCertificateChainErrors(0x20); }},
        TlsFailure{"ProtocolOlderThanTls12",
                   {kGoodAnswer},
                   nullptr,
                   [] { standin::SetNegotiatedProtocol(SP_PROT_TLS1_1_CLIENT); }},
        TlsFailure{"PlainHttpInsteadOfAHandshake", {OkResponse("plain")}},
        TlsFailure{"ClosedInTheHandshake", {kTlsAnswer.substr(0, 3)}},
        TlsFailure{"ClosedWithoutAnswering", {}},
        TlsFailure{"RecordCutByTheClose", {kTlsAnswer + CutRecord()}},
        TlsFailure{"BrokenRecord", {kTlsAnswer + BrokenRecord()}},
        // Both forms of the credentials refused.
        TlsFailure{"CredentialsRefused",
                   {kGoodAnswer},
                   nullptr,
                   [] { standin::FailCall("AcquireCredentialsHandleA", 0, 2); }},
        TlsFailure{"HandshakeRefused", {kGoodAnswer}, "InitializeSecurityContextA"},
        TlsFailure{"AttributesRefused", {kGoodAnswer}, "QueryContextAttributesA"},
        TlsFailure{"ChainNotBuilt", {kGoodAnswer}, "CertGetCertificateChain"},
        TlsFailure{"DecryptionFails", {kGoodAnswer}, "DecryptMessage"},
        // The name "localhost" is not the certificate's address.
        TlsFailure{"CertificateOfAnAddressForAName",
                   {standin::TlsServerAnswer("127.0.0.1") + standin::TlsRecord(OkResponse("x"))}},
        TlsFailure{"NoHeapForTheInput", {kGoodAnswer}, nullptr, [] { standin::FailCall("HeapAlloc", 2); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The newer credentials, with TLS 1.2 and 1.3, where the system takes them; the older, with TLS 1.2
// alone, where it refuses them. Either way the package checks no certificate and offers none.
struct CredentialsCase {
    // The row's name, used by PrintTo and as the test name.
    const char* name;
    bool refuse_newer;
    standin::GrantedCredentials granted;
};

void PrintTo(const CredentialsCase& row, std::ostream* out) { *out << row.name; }

class Credentials : public NativeHttps, public ::testing::WithParamInterface<CredentialsCase> {};

// The request succeeds either way (7 is "granted"); only the recorded credentials differ.
TEST_P(Credentials, AreTheNewerFormWhereTheSystemTakesIt) {
    const CredentialsCase& row = GetParam();
    standin::RefuseNewerCredentials(row.refuse_newer);
    KELPA_START_PEER(
        peer, (PeerScript{kTlsHello.size(), {kTlsAnswer + standin::TlsRecord(OkResponse("granted"))}}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/g", "", 1), 7);

    EXPECT_EQ(buffer.Text(), "granted");
    EXPECT_EQ(standin::LastGrantedCredentials(), row.granted);
}

// Shared by both rows: manual validation and no default credentials.
constexpr DWORD kCredentialsFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;

// The newer form offers TLS 1.2 and 1.3; the older offers TLS 1.2 alone.
INSTANTIATE_TEST_SUITE_P(
    Forms, Credentials,
    ::testing::Values(CredentialsCase{"Newer",
                                      false,
                                      {SCH_CREDENTIALS_VERSION, SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT,
                                       kCredentialsFlags}},
                      CredentialsCase{"OlderWhereTheNewerAreRefused",
                                      true,
                                      {SCHANNEL_CRED_VERSION, SP_PROT_TLS1_2_CLIENT, kCredentialsFlags}}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that asks for a client certificate (optionally) gets the handshake without one.
TEST_F(NativeHttps, AServerThatAsksForACertificateIsAnsweredWithoutOne) {
    // Three sends: the hello, the empty client-certificate answer, then the request. 21 is the
    // length of "no certificate needed".
    KELPA_START_PEER(peer, (PeerScript{kTlsHello.size(),
                                       {standin::TlsServerAnswerAskingForACertificate("localhost") +
                                        standin::TlsRecord(OkResponse("no certificate needed"))}}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/c", "", 1), 21);

    EXPECT_EQ(buffer.Text(), "no certificate needed");
    const std::vector<std::string> sends = SentBytes(standin::StopSendJournal());
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0], kTlsHello);
    EXPECT_EQ(sends[1], standin::TlsNoClientCertificate());
    EXPECT_EQ(standin::TlsPlaintextOf(sends[2]), ExpectedGet("localhost", "/c", ""));
}

// The alert the package produces for a failed handshake step goes to the server before the
// connection closes.
TEST_F(NativeHttps, TheAlertOfAFailedHandshakeReachesTheServer) {
    // Plain HTTP comes back in place of a handshake. The library must send the package's alert
    // before closing.
    standin::ShortenSocketTimeouts(300);
    KELPA_START_PEER(peer, (PeerScript{kTlsHello.size(), {OkResponse("plain")}, PeerEnding::Close}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/a", "", 1), 0);

    const std::vector<std::string> sends = SentBytes(standin::StopSendJournal());
    const std::vector<std::string> expected = {kTlsHello, standin::TlsUnexpectedMessageAlert()};
    EXPECT_EQ(sends, expected);
    EXPECT_EQ(peer.Conversation().received, kTlsHello + standin::TlsUnexpectedMessageAlert());
    const auto last_error = base_.library->Export<decltype(&KelpaLastWebError)>("KelpaLastWebError");
    ASSERT_NE(last_error, nullptr);
    // The reason is the handshake's, although the visible outcome, 0 and one box, is that of any
    // failed connection.
    EXPECT_EQ(last_error(nullptr, 0), static_cast<int>(frame::WebReason::kTlsHandshakeFailed));
    EXPECT_EQ(standin::TakeMessageBoxes().size(), 1u);
    EXPECT_TRUE(buffer.IsUntouched());
}

// Handshake messages the server sends while the response comes: TLS 1.3 session tickets, taken
// on the way; a TLS 1.2 renegotiation, answered with a new hello and its certificate checked
// again. `text` is what reaches the caller (empty: 0), `sent` what the client sends after its
// hello and its request.
struct LaterHandshake {
    // The row's name, used by PrintTo and as the test name.
    const char* name;
    std::vector<std::string> answer;
    // How the peer ends after its last part: Close, or Stall to exercise the shortened receive
    // time-out.
    PeerEnding ending;
    // True sends the whole answer piecemeal, so handshake messages arrive cut inside records.
    bool drip;
    std::string text;
    std::vector<std::string> sent;
    // The reason KelpaLastWebError must report, and the one the general exchange must give.
    frame::WebReason reason;
    // How many message boxes the row raises: 0 for success and for a stall, 1 for a refused
    // renegotiation.
    std::size_t boxes;
};

void PrintTo(const LaterHandshake& row, std::ostream* out) { *out << row.name; }

class LaterHandshakes : public NativeHttps, public ::testing::WithParamInterface<LaterHandshake> {
protected:
    // The row's server on the routed HTTPS port, with receive bounds short enough for the stall;
    // null, with the failure recorded, when it does not listen.
    std::unique_ptr<TestPeer> StartServer() {
        // Builds the peer itself instead of through KELPA_START_PEER, so both tests share one
        // setup. ADD_FAILURE is non-fatal, so it returns null and the caller's ASSERT_NE stops the
        // test.
        const LaterHandshake& row = GetParam();
        standin::ShortenSocketTimeouts(300);
        PeerScript script{kTlsHello.size(), row.answer, row.ending};
        script.drip = row.drip;
        auto peer = std::make_unique<TestPeer>(script);
        if (!peer->IsListening()) {
            ADD_FAILURE() << peer->SetupError();
            return nullptr;
        }
        standin::RouteHttpsPort(peer->Port());
        return peer;
    }
};

// The result must equal the body length; 0 goes with an empty `text` and an untouched buffer.
TEST_P(LaterHandshakes, AreAnsweredAndTheResponseReadOn) {
    const LaterHandshake& row = GetParam();
    const auto peer = StartServer();
    ASSERT_NE(peer, nullptr);
    CallerBuffer buffer;
    standin::StartSendJournal();

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/l", "", 1), static_cast<int>(row.text.size()));

    if (row.text.empty()) {
        EXPECT_TRUE(buffer.IsUntouched());
    } else {
        EXPECT_EQ(buffer.Text(), row.text);
    }
    const std::vector<std::string> sends = SentBytes(standin::StopSendJournal());
    // The hello and the request always come first; any renegotiation hello or alert follows in
    // `sent`.
    ASSERT_EQ(sends.size(), 2 + row.sent.size());
    EXPECT_EQ(sends[0], kTlsHello);
    EXPECT_EQ(standin::TlsPlaintextOf(sends[1]), ExpectedGet("localhost", "/l", ""));
    EXPECT_EQ(std::vector<std::string>(sends.begin() + 2, sends.end()), row.sent);
    const auto last_error = base_.library->Export<decltype(&KelpaLastWebError)>("KelpaLastWebError");
    ASSERT_NE(last_error, nullptr);
    EXPECT_EQ(last_error(nullptr, 0), static_cast<int>(row.reason));
    EXPECT_EQ(standin::TakeMessageBoxes().size(), row.boxes);
}

// The general exchange reads through the same messages: the body of a row that succeeds whole,
// and any other row a failure with the reason and the box the specified request gives it (a
// renegotiated certificate refused keeps its own reason).
TEST_P(LaterHandshakes, AreAnsweredInTheGeneralExchangeToo) {
    // The same rows through ExchangeCalls. Success gives the body with status 200; any failure
    // gives result -1 with the row's reason and box count.
    const LaterHandshake& row = GetParam();
    const auto peer = StartServer();
    ASSERT_NE(peer, nullptr);
    const ExchangeCalls calls(*base_.library);
    ASSERT_TRUE(calls.Resolved());

    const Answer answer = calls.Call("GET", "https://localhost/l", "", "");

    EXPECT_EQ(answer.reason, static_cast<int>(row.reason));
    if (row.reason == frame::WebReason::kSucceeded) {
        EXPECT_EQ(answer.result, static_cast<int>(row.text.size()));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, row.text);
    } else {
        EXPECT_EQ(answer.result, -1);
    }
    EXPECT_EQ(standin::TakeMessageBoxes().size(), row.boxes);
    // The thread's next exchange (one refused before connecting) releases the body and head the
    // library kept, which the fixture counts, and leaves the records' list lock free.
    EXPECT_LT(calls.Call("GET", "", "", "").result, 0);
    EXPECT_EQ(standin::HeldSrwLockCount(), 0);
}

// Parts shared by the renegotiation rows, which split the body into "first " and "second".
const std::string kFirstPart = standin::TlsRecord("HTTP/1.0 200 OK\r\n\r\nfirst ");
const std::string kSecondPart = standin::TlsRecord("second");

// Renegotiation rows expect one more kTlsHello after the request. A certificate of another name
// gives kCertWrongName, a plain answer gives kConnectionBroken with an alert, and a stall gives
// kServerStalled with no box.
INSTANTIATE_TEST_SUITE_P(
    Messages, LaterHandshakes,
    ::testing::Values(LaterHandshake{"SessionTicketsWithTheFirstRecords",
                                     {kTlsAnswer + standin::TlsSessionTicket() + standin::TlsSessionTicket() +
                                      standin::TlsRecord(OkResponse("after tickets"))},
                                     PeerEnding::Close,
                                     false,
                                     "after tickets",
                                     {},
                                     frame::WebReason::kSucceeded,
                                     0},
                      LaterHandshake{"SessionTicketBetweenRecords",
                                     {kTlsAnswer + kFirstPart, standin::TlsSessionTicket() + kSecondPart},
                                     PeerEnding::Close,
                                     false,
                                     "first second",
                                     {},
                                     frame::WebReason::kSucceeded,
                                     0},
                      LaterHandshake{"RenegotiationMidBody",
                                     {kTlsAnswer + kFirstPart, standin::TlsRenegotiationRequest(),
                                      kTlsAnswer + kSecondPart},
                                     PeerEnding::Close,
                                     false,
                                     "first second",
                                     {kTlsHello},
                                     frame::WebReason::kSucceeded,
                                     0},
                      LaterHandshake{"RenegotiationMidBodyDripped",
                                     {kTlsAnswer + kFirstPart + standin::TlsRenegotiationRequest() +
                                      kTlsAnswer + kSecondPart},
                                     PeerEnding::Close,
                                     true,
                                     "first second",
                                     {kTlsHello},
                                     frame::WebReason::kSucceeded,
                                     0},
                      LaterHandshake{"RenegotiationToACertificateOfAnotherName",
                                     {kTlsAnswer + kFirstPart, standin::TlsRenegotiationRequest(),
                                      standin::TlsServerAnswer("other.test") + kSecondPart},
                                     PeerEnding::Close,
                                     false,
                                     "",
                                     {kTlsHello},
                                     frame::WebReason::kCertWrongName,
                                     1},
                      LaterHandshake{
                          "RenegotiationAnsweredWithNoHandshake",
                          {kTlsAnswer + kFirstPart, standin::TlsRenegotiationRequest(), OkResponse("plain")},
                          PeerEnding::Close,
                          false,
                          "",
                          {kTlsHello, standin::TlsUnexpectedMessageAlert()},
                          frame::WebReason::kConnectionBroken,
                          1},
                      LaterHandshake{"StallAfterTheRenegotiationRequest",
                                     {kTlsAnswer + kFirstPart, standin::TlsRenegotiationRequest()},
                                     PeerEnding::Stall,
                                     false,
                                     "",
                                     {kTlsHello},
                                     frame::WebReason::kServerStalled,
                                     0}),
    [](const auto& info) { return std::string(info.param.name); });

// The test never takes a box, so TearDown's empty-box check is what enforces "without the box".
// The 0 comes from the shortened receive time-out.
TEST_F(NativeHttps, AStallMidBodyFailsWithoutTheBox) {
    standin::ShortenSocketTimeouts(300);
    KELPA_START_PEER(peer, (PeerScript{kTlsHello.size(),
                                       {kTlsAnswer + standin::TlsRecord("HTTP/1.0 200 OK\r\n\r\nhalf")},
                                       PeerEnding::Stall}));
    standin::RouteHttpsPort(peer.Port());
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "https://localhost/s", "", 1), 0);

    EXPECT_TRUE(buffer.IsUntouched());
}

}  // namespace
}  // namespace kelpa::test
