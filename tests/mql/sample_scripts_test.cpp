// The package's sample scripts run for real, each translated from the package as the build lays it
// out: OnStart runs to its end and prints to the journal what its comments promise, with the web
// calls off (their default) and on (their address set to the loopback peer, as a user sets an
// input in the settings window), and stops after one message when DLL calls are not allowed.
#include "KELPA_BASE_Sample.h"  // first: nothing of windows.h may come before the programs' names
#include "KELPA_COURIER_Sample.h"
#include "KELPA_LADDER2_Sample.h"
#include "KELPA_LATTICE_Sample.h"
#include "KELPA_RIPTIDE_Sample.h"
#include "KELPA_UNDERTOW_Sample.h"
#include "KelpaStoreCleanup.h"
#include "KelpaWebJson.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "journal_wording.h"
#include "mql_harness.h"
#include "test_peer.h"
#include "web_cases.h"

namespace kelpa::mql_run {
namespace {

using kelpa::test::OkResponse;
using kelpa::test::PeerService;
using kelpa::test::TestPeer;

// One sample, translated: its start as the terminal makes it (the program loaded, then OnStart), its inputs
// (null for a sample without web calls), and its build header's macros.
struct Sample {
    const char* name;
    std::function<void()> on_start;
    const mql::Macro* macros;
    std::size_t macro_count;
    bool* send_web_requests;
    mql::string* web_address;
    std::vector<std::string> own_lines;  // what it prints after the store's lines, web calls off
};

// The start and the macros of the translated program in the namespace `program`: the same for each
// sample, the namespace aside (a namespace is no template argument).
#define KELPA_TRANSLATED_SAMPLE(program)                                   \
    [] {                                                                   \
        mql::LoadProgram(program::kImports, std::size(program::kImports)); \
        program::OnStart();                                                \
    },                                                                     \
        program::kMacros, std::size(program::kMacros)
// The same of a sample with web calls, with its two inputs.
#define KELPA_TRANSLATED_WEB_SAMPLE(program) \
    KELPA_TRANSLATED_SAMPLE(program), &program::SendWebRequests, &program::WebAddress

// What every sample prints for the store, in order.
const std::vector<std::string> kStoreLines = {
    "SetInteger: 0",
    "GetInteger: 42",
    "SetDouble: 0",
    "GetDouble: 1.5",
    "SetString: 0",
    "GetString: hello",
    "DeleteVar: 0",
    "VariableExists: 1",
    "StoreKeyExists: 1",
    "AddTo: 0 1",
    "SetIntegerOnCondition: 1",
    "ListNames: 3",
    "DeleteKey: 0",
};

const char kEncodedLine[] = "UrlEncode: note=a%26b%3Dc%20d";
const char kWebOff[] = "WebRequest: not sent (SendWebRequests is off)";

std::vector<Sample> Samples() {
    return {
        {"KELPA_BASE", KELPA_TRANSLATED_WEB_SAMPLE(KELPA_BASE_Sample), {kEncodedLine, kWebOff}},
        {"KELPA_LATTICE",
         KELPA_TRANSLATED_WEB_SAMPLE(KELPA_LATTICE_Sample),
         {kEncodedLine, kWebOff, "", "CurrencyDisplay: 1;$", "LATTICE2: 1", "LATTICE3: 0"}},
        {"KELPA_COURIER", KELPA_TRANSLATED_WEB_SAMPLE(KELPA_COURIER_Sample), {kEncodedLine, kWebOff, ""}},
        {"KELPA_RIPTIDE",
         KELPA_TRANSLATED_SAMPLE(KELPA_RIPTIDE_Sample),
         nullptr,
         nullptr,
         {"RIPTIDE1: 0", "RIPTIDE2: 0", "RIPTIDE3: 0", "RIPTIDE4: 0"}},
        {"KELPA_UNDERTOW",
         KELPA_TRANSLATED_SAMPLE(KELPA_UNDERTOW_Sample),
         nullptr,
         nullptr,
         {"UNDERTOW1: 0", "UNDERTOW2: 0", "UNDERTOW3: 0", "UNDERTOW4: 0"}},
        {"KELPA_LADDER2", KELPA_TRANSLATED_SAMPLE(KELPA_LADDER2_Sample), nullptr, nullptr, {"LADDER1: 0"}},
    };
}

bool Defined(const Sample& sample, const char* name) {
    for (std::size_t i = 0; i < sample.macro_count; ++i) {
        if (std::string_view(sample.macros[i].name) == name) {
            return true;
        }
    }
    return false;
}

std::string BuildText(const Sample& sample, const char* name) {
    for (std::size_t i = 0; i < sample.macro_count; ++i) {
        if (std::string_view(sample.macros[i].name) == name) {
            std::string text = sample.macros[i].text;
            return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
        }
    }
    return "";
}

// The download line of LATTICE and COURIER: the placeholder's "skipped", or with web calls off
// "not sent", or what the download gave.
std::string DownloadLine(const Sample& sample, bool web_on) {
    const std::string name = sample.name;
    if (name == "KELPA_LATTICE") {
        if (Defined(sample, "KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER")) {
            return "GrabWeb: skipped: this build's grid settings host " +
                   BuildText(sample, "KELPA_BUILD_GRID_SETTINGS_HOST") +
                   " is a placeholder that reaches no server";
        }
        return web_on ? "GrabWeb: 6 bytes" : "GrabWeb: not sent (SendWebRequests is off)";
    }
    if (Defined(sample, "KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER")) {
        return "CourierDocument: skipped: this build's member area host " +
               BuildText(sample, "KELPA_BUILD_MEMBER_AREA_HOST") + " is a placeholder that reaches no server";
    }
    return web_on ? "CourierDocument: 1 11" : "CourierDocument: not sent (SendWebRequests is off)";
}

std::vector<std::string> ExpectedJournal(const Sample& sample, bool web_on) {
    std::vector<std::string> lines = {"Kelpa build: " + BuildText(sample, "KELPA_BUILD_VERSION")};
    lines.insert(lines.end(), kStoreLines.begin(), kStoreLines.end());
    for (const std::string& line : sample.own_lines) {
        if (line.empty()) {
            lines.push_back(DownloadLine(sample, web_on));
        } else if (web_on && line == kWebOff) {
            lines.push_back("WebRequest: 13 bytes: sample answer");
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

class SampleScript : public TerminalFixture, public ::testing::WithParamInterface<Sample> {
protected:
    void TearDown() override {
        if (GetParam().send_web_requests != nullptr) {
            *GetParam().send_web_requests = false;
        }
    }
};

TEST_P(SampleScript, RunsToItsEndWithWebCallsOff) {
    const Sample& sample = GetParam();
    EXPECT_EQ(RunToEnd(sample.on_start), "");
    EXPECT_EQ(mql::Journal(), ExpectedJournal(sample, false));
    EXPECT_TRUE(mql::MessageBoxes().empty());
}

// The loopback peer answers the sample's requests: its page, the grid settings and the member
// document; any other request is refused.
std::string SampleAnswer(std::string_view request) {
    if (request.rfind("GET /sample.html?note=a%26b%3Dc%20d HTTP/1.0\r\n", 0) == 0) {
        return OkResponse("sample answer");
    }
    if (request.rfind("GET /tidewell09_member/KELPA_LATTICE/GRID_SETTING.txt? HTTP/1.0\r\n", 0) == 0) {
        return OkResponse("grid=1");
    }
    if (request.rfind("GET /memberarea/KELPA_COURIER/news.txt?ok=1 HTTP/1.0\r\n", 0) == 0) {
        return OkResponse("member news");
    }
    return "";
}

// MetaTrader 4 starts the script, which says where to allow DLL calls and stops; MetaTrader 5 does not
// start it, and writes its own line.
TEST_P(SampleScript, StopsWithOneMessageWhenDllCallsAreNotAllowed) {
    const Sample& sample = GetParam();
    mql::SetDllsAllowed(false);
    const int calls = mql::ImportCalls();
#if defined(KELPA_MQL_TERMINAL_MQL4)
    EXPECT_EQ(RunToEnd(sample.on_start), "");
    const std::vector<std::string> expected = {
        "Kelpa build: " + BuildText(sample, "KELPA_BUILD_VERSION"),
        mql::WordedLine("Kelpa", "dll_check", {{"tab", kSettingsTab}})};
#else
    EXPECT_EQ(RunToEnd(sample.on_start), "the program was not loaded");
    const std::vector<std::string> expected = {mql::WordedLine("MQL5", "dlls_off", {})};
#endif
    EXPECT_EQ(mql::ImportCalls(), calls);
    EXPECT_EQ(mql::Journal(), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryLibrary, SampleScript, ::testing::ValuesIn(Samples()),
                         [](const auto& info) { return std::string(info.param.name); });

// The samples of the three web libraries, with their web calls on.
class WebSampleScript : public SampleScript {};

TEST_P(WebSampleScript, RunsToItsEndWithWebCallsOn) {
    const Sample& sample = GetParam();
    TestPeer peer(PeerService{SampleAnswer}, "127.0.0.1");
    ASSERT_TRUE(peer.IsListening()) << peer.SetupError();
    *sample.send_web_requests = true;
    *sample.web_address = mql::string(u"127.0.0.1/sample.html");
    EXPECT_EQ(RunToEnd(sample.on_start), "");
    EXPECT_EQ(mql::Journal(), ExpectedJournal(sample, true));
    EXPECT_TRUE(mql::MessageBoxes().empty());
    EXPECT_EQ(peer.Refused(), 0);
}

std::vector<Sample> WebSamples() {
    std::vector<Sample> samples;
    for (const Sample& sample : Samples()) {
        if (sample.send_web_requests != nullptr) {
            samples.push_back(sample);
        }
    }
    return samples;
}

INSTANTIATE_TEST_SUITE_P(WebLibraries, WebSampleScript, ::testing::ValuesIn(WebSamples()),
                         [](const auto& info) { return std::string(info.param.name); });

// The store's cleanup script: lists the product's key in the journal, asks, and removes the key
// only on a Yes.
class StoreCleanup : public TerminalFixture {
protected:
    void SetUp() override {
        TerminalFixture::SetUp();
        mql::ClearTerminalMessageBoxes();
        KelpaStoreCleanup::ProductKey = mql::string(u"Kelpa_MqlRun_Cleanup");
        ASSERT_EQ(KelpaStoreCleanup::KelpaSetInteger(mql::string(u"Kelpa_MqlRun_Cleanup\\count"), 0), 0);
        ASSERT_EQ(KelpaStoreCleanup::KelpaSetInteger(mql::string(u"Kelpa_MqlRun_Cleanup\\sub\\x"), 1), 0);
    }
    void TearDown() override {
        mql::SetTerminalMessageBoxAnswer(mql::kIdNo);
        KelpaStoreCleanup::KelpaDeleteKey(mql::string(u"Kelpa_MqlRun_Cleanup"));
    }
};

TEST_F(StoreCleanup, ListsTheKeyAndKeepsItWithoutAYes) {
    mql::SetTerminalMessageBoxAnswer(mql::kIdNo);
    EXPECT_EQ(RunToEnd([] { KelpaStoreCleanup::OnStart(); }), "");
    EXPECT_EQ(mql::Journal(), (std::vector<std::string>{
                                  "Kelpa_MqlRun_Cleanup holds 2 names (a subkey's ends with a backslash):",
                                  "  count", "  sub\\", "Nothing removed"}));
    EXPECT_EQ(
        mql::TerminalMessageBoxes(),
        (std::vector<std::string>{"Remove Kelpa_MqlRun_Cleanup and everything in it from the Kelpa store?"}));
    EXPECT_EQ(KelpaStoreCleanup::KelpaStoreKeyExists(mql::string(u"Kelpa_MqlRun_Cleanup")), 1);
}

TEST_F(StoreCleanup, RemovesTheKeyAfterAYes) {
    mql::SetTerminalMessageBoxAnswer(mql::kIdYes);
    EXPECT_EQ(RunToEnd([] { KelpaStoreCleanup::OnStart(); }), "");
    ASSERT_FALSE(mql::Journal().empty());
    EXPECT_EQ(mql::Journal().back(), "Removed: 0");
    EXPECT_EQ(KelpaStoreCleanup::KelpaStoreKeyExists(mql::string(u"Kelpa_MqlRun_Cleanup")), 0);
}

// The JSON sample of the general web call: nothing sent unless asked; asked, it posts the message
// as UTF-8 JSON with the caller's Authorization and prints the status and the answer.
class WebJsonSample : public TerminalFixture {
protected:
    void TearDown() override {
        KelpaWebJson::SendRequest = false;
        KelpaWebJson::Authorization = mql::string(u"");
    }
};

TEST_F(WebJsonSample, SendsNothingUnlessAsked) {
    const int calls = mql::ImportCalls();
    EXPECT_EQ(RunToEnd([] { KelpaWebJson::OnStart(); }), "");
    EXPECT_EQ(mql::ImportCalls(), calls);
    EXPECT_EQ(mql::Journal(), (std::vector<std::string>{
                                  "Nothing sent: tick SendRequest and set ServiceAddress in this script's "
                                  "settings window"}));
}

// The service answers the sample's POST, its head as the sample sends it, with 201; anything else
// is refused (the connection closed unanswered).
std::string JsonAnswer(std::string_view request) {
    const std::string_view head =
        "POST /notify HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Kelpa\r\nAccept: */*\r\n"
        "Accept-Encoding: identity\r\nConnection: close\r\nContent-Length: 18\r\n"
        "Content-Type: application/json\r\nAuthorization: Bearer t0k\r\n\r\n";
    if (request.substr(0, head.size()) == head) {
        return "HTTP/1.1 201 Created\r\nContent-Length: 8\r\n\r\n{\"id\":7}";
    }
    return "";
}

TEST_F(WebJsonSample, PostsTheMessageAndPrintsTheStatusAndTheAnswer) {
    TestPeer peer(PeerService{JsonAnswer}, "127.0.0.1");
    ASSERT_TRUE(peer.IsListening()) << peer.SetupError();
    KelpaWebJson::SendRequest = true;
    KelpaWebJson::ServiceAddress = mql::string(u"127.0.0.1/notify");
    KelpaWebJson::Authorization = mql::string(u"Bearer t0k");
    KelpaWebJson::Message = mql::string(u"h\u00e9llo!");
    EXPECT_EQ(RunToEnd([] { KelpaWebJson::OnStart(); }), "");
    EXPECT_EQ(mql::Journal(), (std::vector<std::string>{"Status 201", "Answer {\"id\":7}"}));
    EXPECT_EQ(peer.Refused(), 0);
    EXPECT_EQ(peer.RequestOfAnswer(1).substr(peer.RequestOfAnswer(1).size() - 18),
              "{\"text\":\"h\xC3\xA9llo!\"}");
}

}  // namespace
}  // namespace kelpa::mql_run
