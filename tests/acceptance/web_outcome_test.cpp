// Why a web call failed, and the connection message box made optional, on both platforms: each
// reason of the table produced by its case and read back with KelpaLastWebError (its code, its
// text, the response's status with KelpaLastWebStatus), per thread; one box per failed connection
// by default, none once KelpaShowConnectionMessage(0) or the per-user default says so, and a box
// that is up holds the library's store calls only while it is shown at all. The boxes are counted
// (message_box_count.h), never shown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "message_box_count.h"
#include "parallel.h"
#include "registry_view.h"
#include "store_exports.h"
#include "test_peer.h"
#include "web_calls.h"
#include "web_cases.h"
#include "web_outcome.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelpa::test {
namespace {

using frame::WebReason;

using LastWebErrorExport = decltype(&KelpaLastWebError);
using LastWebStatusExport = decltype(&KelpaLastWebStatus);
using ShowConnectionMessageExport = decltype(&KelpaShowConnectionMessage);

// The per-user default of the box, beside the store's root.
constexpr char kSettingsKey[] = "Software\\Kelpa";
constexpr char kShowValue[] = "ShowConnectionMessage";

struct Outcome {
    int code;
    std::string text;
    int status;
};

std::string TextOf(WebReason reason) { return std::string(frame::WebReasonRowOf(reason).text); }

class WebOutcomes : public WebRequestOfBase {
protected:
    void SetUp() override {
        WebRequestOfBase::SetUp();
        DeleteKeyTree(kSettingsKey);
        last_error_ = library_.Export<LastWebErrorExport>("KelpaLastWebError");
        last_status_ = library_.Export<LastWebStatusExport>("KelpaLastWebStatus");
        show_ = library_.Export<ShowConnectionMessageExport>("KelpaShowConnectionMessage");
        ASSERT_NE(last_error_, nullptr);
        ASSERT_NE(last_status_, nullptr);
        ASSERT_NE(show_, nullptr);
        ASSERT_TRUE(boxes_.IsCounting()) << boxes_.Why();
    }

    void TearDown() override {
        SetBounds(nullptr);
        if (show_ != nullptr) {
            show_(-1);
        }
        DeleteKeyTree(kSettingsKey);
    }

    Outcome Last() const {
        char text[256] = {};
        const int code = last_error_(text, sizeof text);
        return {code, text, last_status_()};
    }

    LastWebErrorExport last_error_ = nullptr;
    LastWebStatusExport last_status_ = nullptr;
    ShowConnectionMessageExport show_ = nullptr;
    MessageBoxCount boxes_{library_};
};

// One case of the reason table: the request, the peer that answers it (if any), and what the
// caller reads back afterwards.
struct ReasonCase {
    const char* name;
    const char* address;
    int method;
    bool peer;
    PeerScript script;
    const char* bounds;  // shortened bounds, or null for the real ones
    WebReason reason;
    int status;
    int boxes;  // a failed connection shows one box, a failed response none
};

void PrintTo(const ReasonCase& row, std::ostream* out) { *out << row.name; }

class Reasons : public WebOutcomes, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(Reasons, EachFailureGivesZeroAndItsReason) {
    const ReasonCase& row = GetParam();
    if (row.bounds != nullptr) {
        if (!BoundsCanBeShortened()) {
            GTEST_SKIP() << "a shipping build: its bounds are not shortened";
        }
        SetBounds(row.bounds);
    }
    std::unique_ptr<TestPeer> peer;
    if (row.peer) {
        peer = std::make_unique<TestPeer>(row.script);
        ASSERT_TRUE(peer->IsListening()) << peer->SetupError();
    }
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), row.address, "q=1", row.method), 0);

    EXPECT_TRUE(buffer.IsUntouched());
    const Outcome outcome = Last();
    EXPECT_EQ(outcome.code, static_cast<int>(row.reason));
    EXPECT_EQ(outcome.status, row.status);
    if (row.reason == WebReason::kFailureStatus) {
        EXPECT_EQ(outcome.text, TextOf(row.reason) + " (HTTP " + std::to_string(row.status) + ")");
    } else {
        EXPECT_EQ(outcome.text, TextOf(row.reason));
    }
    EXPECT_EQ(boxes_.Take(), row.boxes);
}

PeerScript AnsweringScript(std::string response, PeerEnding ending = PeerEnding::Close) {
    PeerScript script;
    script.read_before_answer = ExpectedGet(kLoopbackHost, "/p", "q=1").size();
    script.answer = {std::move(response)};
    script.ending = ending;
    return script;
}

// A peer that sends a byte a little more often than the receive bound asks, so that no receive
// times out and only the exchange's deadline ends the request (before its status line is whole).
PeerScript Trickle() {
    PeerScript script = AnsweringScript(OkResponse(std::string(100, 't')));
    script.drip = true;
    script.drip_pause = std::chrono::milliseconds(600);
    return script;
}

// Shortened bounds, "connect,exchange,receive" in milliseconds: bounds the tests wait for, never
// times they measure.
const char* const kStalled = "5000,3000,1500";   // the receive bound ends it first
const char* const kTrickled = "5000,3000,1000";  // the deadline ends it

INSTANTIATE_TEST_SUITE_P(
    Table, Reasons,
    ::testing::Values(
        ReasonCase{"PortZero", "127.0.0.1:0/p", 1, false, {}, nullptr, WebReason::kAddressRefused, 0, 0},
        ReasonCase{"NoMethod", "127.0.0.1/p", 3, false, {}, nullptr, WebReason::kRequestRefused, 0, 0},
        ReasonCase{"NameDoesNotResolve",
                   "no-such-host.invalid/p",
                   1,
                   false,
                   {},
                   nullptr,
                   WebReason::kNameNotResolved,
                   0,
                   1},
        ReasonCase{"PortRefused", "127.0.0.1/p", 1, false, {}, nullptr, WebReason::kConnectionRefused, 0, 1},
        ReasonCase{"NotFound", "127.0.0.1/p", 1, true, AnsweringScript("HTTP/1.0 404 Not Found\r\n\r\ngone"),
                   nullptr, WebReason::kFailureStatus, 404, 0},
        ReasonCase{"EmptyBody", "127.0.0.1/p", 1, true, AnsweringScript(OkResponse("")), nullptr,
                   WebReason::kEmptyBody, 200, 0},
        ReasonCase{"BodyStartsWithNul", "127.0.0.1/p", 1, true,
                   AnsweringScript(OkResponse(std::string("\0x", 2))), nullptr, WebReason::kEmptyBody, 200,
                   0},
        ReasonCase{"TooLarge", "127.0.0.1/p", 1, true, AnsweringScript(OkResponse(LongBody(70000))), nullptr,
                   WebReason::kResponseTooLarge, 200, 0},
        ReasonCase{"AcceptsAndNeverAnswers", "127.0.0.1/p", 1, true, AnsweringScript("", PeerEnding::Stall),
                   kStalled, WebReason::kServerStalled, 0, 0},
        ReasonCase{"StallsMidHeader", "127.0.0.1/p", 1, true,
                   AnsweringScript("HTTP/1.0 200 OK\r\nConte", PeerEnding::Stall), kStalled,
                   WebReason::kServerStalled, 200, 0},
        ReasonCase{"TricklesInsideTheReceiveBound", "127.0.0.1/p", 1, true, Trickle(), kTrickled,
                   WebReason::kExchangeTooLong, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection attempt that nobody answers, its SYN dropped on the way: it ends at the connect
// bound as a connection timed out, with the box. KELPA_TEST_DROPPED_ADDRESS names an address whose
// packets go nowhere (tests/acceptance/dropped_syn_run.sh sets one up in a network namespace of
// its own); without it the test skips.
TEST_F(WebOutcomes, AConnectionAttemptWhoseSynIsDroppedTimesOut) {
    const char* dropped = std::getenv("KELPA_TEST_DROPPED_ADDRESS");
    if (dropped == nullptr || !BoundsCanBeShortened()) {
        GTEST_SKIP() << "no address that drops connection attempts (tests/acceptance/dropped_syn_run.sh), "
                        "or a shipping build";
    }
    SetBounds("1500,20000,5000");
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), (std::string(dropped) + "/p").c_str(), "q=1", 1), 0);

    EXPECT_EQ(Last().code, static_cast<int>(WebReason::kConnectTimedOut));
    EXPECT_TRUE(buffer.IsUntouched());
    EXPECT_EQ(boxes_.Take(), 1);
}

TEST_F(WebOutcomes, ASuccessReadsZeroWithItsStatus) {
    KELPA_START_PEER(peer, AnsweringScript(OkResponse("fine")));
    CallerBuffer buffer;
    ASSERT_EQ(web_request_(buffer.Data(), "no-such-host.invalid/p", "q=1", 1), 0);
    ASSERT_EQ(Last().code, static_cast<int>(WebReason::kNameNotResolved));

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 4);

    const Outcome outcome = Last();
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.text, "succeeded");
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(boxes_.Take(), 1);
}

TEST_F(WebOutcomes, TheTextIsCutToItsBufferAndANullTextGivesTheCodeAlone) {
    CallerBuffer buffer;
    ASSERT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
    const std::string text = TextOf(WebReason::kConnectionRefused);
    char cut[8];
    std::memset(cut, 'x', sizeof cut);

    EXPECT_EQ(last_error_(cut, 5), static_cast<int>(WebReason::kConnectionRefused));
    EXPECT_EQ(std::string(cut), text.substr(0, 4));
    EXPECT_EQ(cut[5], 'x');
    EXPECT_EQ(last_error_(nullptr, 100), static_cast<int>(WebReason::kConnectionRefused));
    EXPECT_EQ(last_error_(cut, 0), static_cast<int>(WebReason::kConnectionRefused));
    EXPECT_EQ(cut[0], text[0]);
    EXPECT_EQ(boxes_.Take(), 1);
}

// Each thread reads its own last outcome, whatever the other threads did since.
TEST_F(WebOutcomes, EachThreadReadsItsOwnLastOutcome) {
    KELPA_START_PEER(peer, AnsweringScript("HTTP/1.0 500 Broken\r\n\r\n"));
    show_(0);
    std::atomic<int> first_done{0};
    Outcome seen[2];
    RunOnThreads(2, [&](int index) {
        CallerBuffer buffer;
        if (index == 0) {
            web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1);
            first_done.store(1);
        } else {
            // After the other thread's request, so that its outcome is the latest in the library.
            while (first_done.load() == 0) {
                PauseFor(std::chrono::milliseconds(5));
            }
            web_request_(buffer.Data(), "127.0.0.1:0/p", "q=1", 1);
        }
        seen[index] = Last();
    });

    EXPECT_EQ(seen[0].code, static_cast<int>(WebReason::kFailureStatus));
    EXPECT_EQ(seen[0].status, 500);
    EXPECT_EQ(seen[1].code, static_cast<int>(WebReason::kAddressRefused));
    EXPECT_EQ(seen[1].status, 0);
    // This thread made no web call of its own.
    EXPECT_EQ(Last().code, 0);
}

// The box as it has always been: one per failed connection, with its text; a failed response shows none.
TEST_F(WebOutcomes, OneBoxPerFailedConnectionByDefaultAndNoneOnceTurnedOff) {
    CallerBuffer buffer;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
    }
    EXPECT_EQ(boxes_.Take(), 3);
    EXPECT_EQ(boxes_.LastText(), "Unable to connect to authentication server. Please try again.");

    EXPECT_EQ(show_(0), 1);  // it was on
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
        EXPECT_EQ(Last().code, static_cast<int>(WebReason::kConnectionRefused));
    }
    EXPECT_EQ(boxes_.Take(), 0);

    EXPECT_EQ(show_(1), 0);
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
    EXPECT_EQ(boxes_.Take(), 1);
    EXPECT_TRUE(buffer.IsUntouched());
}

// The per-user default turns the box off for every program of the user; the export overrides it
// in its process, and -1 follows the default again.
TEST_F(WebOutcomes, ThePerUserDefaultTurnsTheBoxOffAndTheExportOverridesIt) {
    SetValue(kSettingsKey, kShowValue, REG_DWORD, std::string("\0\0\0\0", 4));
    CallerBuffer buffer;

    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
    EXPECT_EQ(boxes_.Take(), 0);

    EXPECT_EQ(show_(1), 0);  // the default said off
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
    EXPECT_EQ(boxes_.Take(), 1);

    EXPECT_EQ(show_(-1), 1);
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
    EXPECT_EQ(boxes_.Take(), 0);

    SetValue(kSettingsKey, kShowValue, REG_DWORD, std::string("\1\0\0\0", 4));
    EXPECT_EQ(web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1), 0);
    EXPECT_EQ(boxes_.Take(), 1);
}

// A box that is up holds the store lock, so another thread's variable call waits for the user (as
// it always has by default); with the box off, a failed connection holds nobody.
TEST_F(WebOutcomes, ABoxUpHoldsOtherThreadsStoreCallsAndNoBoxHoldsNone) {
    StoreExports store(library_);
    ASSERT_TRUE(store.AllResolved());
    constexpr auto kWaitForBox = std::chrono::seconds(20);
    // Long enough for a store call that was free to go to have gone many times over.
    constexpr auto kLooksHeld = std::chrono::milliseconds(500);

    for (const bool box_on : {true, false}) {
        SCOPED_TRACE(box_on ? "box on" : "box off");
        show_(box_on ? 1 : 0);
        boxes_.HoldBoxes();
        std::atomic<bool> request_done{false};
        std::atomic<bool> store_done{false};
        bool store_done_while_box_up = true;
        bool box_came = false;
        RunOnThreads(3, [&](int index) {
            CallerBuffer buffer;
            if (index == 0) {
                web_request_(buffer.Data(), "127.0.0.1/p", "q=1", 1);
                request_done.store(true);
            } else if (index == 1) {
                // Once the request has shown its box or returned.
                const auto until = std::chrono::steady_clock::now() + kWaitForBox;
                while (!boxes_.BoxIsUp() && !request_done.load() &&
                       std::chrono::steady_clock::now() < until) {
                    PauseFor(std::chrono::milliseconds(5));
                }
                store.SetInteger("outcome\\held", 7);
                store_done.store(true);
            } else {
                const auto until = std::chrono::steady_clock::now() + kWaitForBox;
                while (!boxes_.BoxIsUp() && !request_done.load() &&
                       std::chrono::steady_clock::now() < until) {
                    PauseFor(std::chrono::milliseconds(5));
                }
                box_came = boxes_.BoxIsUp();
                PauseFor(kLooksHeld);
                store_done_while_box_up = store_done.load();
                boxes_.Release();
            }
        });
        EXPECT_EQ(box_came, box_on);
        EXPECT_EQ(store_done_while_box_up, !box_on);
        EXPECT_TRUE(store_done.load());
        EXPECT_EQ(boxes_.Take(), box_on ? 1 : 0);
        EXPECT_EQ(store.GetInteger("outcome\\held"), 7);
    }
    DeleteKeyTree(kStoreRootPath);
}

// grabWeb and COURIER1 record their outcome as the web request does, a member address too long to
// be made included.
TEST(DownloadOutcomes, TheDownloadsRecordTheirOutcome) {
    LoadedLibrary courier("KELPA_COURIER");
    ASSERT_TRUE(courier.IsLoaded());
    const auto member = courier.Export<Courier1Export>("COURIER1");
    const auto last_error = courier.Export<LastWebErrorExport>("KelpaLastWebError");
    const auto show = courier.Export<ShowConnectionMessageExport>("KelpaShowConnectionMessage");
    ASSERT_NE(member, nullptr);
    ASSERT_NE(last_error, nullptr);
    ASSERT_NE(show, nullptr);
    show(0);
    CallerBuffer buffer;

    EXPECT_EQ(member(buffer.Data(), std::string(300, 'f').c_str(), "doc.txt"), 0);
    EXPECT_EQ(last_error(nullptr, 0), static_cast<int>(WebReason::kAddressRefused));
    if (kMemberAreaHost == kLoopbackHost) {
        EXPECT_EQ(member(buffer.Data(), "folder", "doc.txt"), 0);  // nothing listens
        EXPECT_EQ(last_error(nullptr, 0), static_cast<int>(WebReason::kConnectionRefused));
    }

    LoadedLibrary lattice("KELPA_LATTICE");
    ASSERT_TRUE(lattice.IsLoaded());
    const auto grid = lattice.Export<GrabWebExport>("grabWeb");
    const auto grid_error = lattice.Export<LastWebErrorExport>("KelpaLastWebError");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid_error, nullptr);
    EXPECT_EQ(grid(buffer.Data(), "q=1", 9), 0);
    EXPECT_EQ(grid_error(nullptr, 0), static_cast<int>(WebReason::kRequestRefused));
    // Each library keeps its own: the courier's outcome is as it was.
    EXPECT_EQ(last_error(nullptr, 0),
              static_cast<int>(kMemberAreaHost == kLoopbackHost ? WebReason::kConnectionRefused
                                                                : WebReason::kAddressRefused));
    show(-1);
    EXPECT_TRUE(buffer.IsUntouched());
}

// Each reason reads apart from every other, in a text short enough for a journal line.
TEST(WebReasonTable, TextsAndNamesAreShortAndDistinct) {
    constexpr std::size_t kShortText = 60;
    std::set<std::string_view> texts;
    std::set<std::string_view> names;
    for (const frame::WebReasonRow& row : frame::kWebReasons) {
        EXPECT_LT(row.text.size(), kShortText) << row.text;
        EXPECT_TRUE(texts.insert(row.text).second) << row.text;
        EXPECT_TRUE(names.insert(row.mql_name).second) << row.mql_name;
        EXPECT_EQ(row.mql_name.substr(0, 10), "KELPA_WEB_");
    }
}

}  // namespace
}  // namespace kelpa::test
