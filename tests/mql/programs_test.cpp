// The package's expert and indicator run for real, as the terminal runs them: loaded (MetaTrader 5
// resolves every import then, MetaTrader 4 at each first call), OnInit, the timer's calls or the
// indicator's calculations, OnDeinit, and a restart that reads the state back. Beside them the
// web wrappers' guard in an indicator, and a library of an older build.
#include "KelpaExpertSample.h"  // first: nothing of windows.h may come before the programs' names
#include "KelpaIndicatorSample.h"
#include "accepts_freeze.h"
#include "all_headers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "journal_wording.h"
#include "mql_harness.h"

namespace kelpa::mql_run {
namespace {

namespace expert = KelpaExpertSample;
namespace indicator = KelpaIndicatorSample;

// This edition's terminal, and whether it resolves a program's imports when it loads it.
constexpr char kTerminal[] = KELPA_MQL_TERMINAL;
constexpr bool kResolvesAtLoad = std::string_view(kTerminal) == "MQL5";

constexpr char kExpertKey[] = "Kelpa_MqlRun_Expert";
constexpr char kIndicatorKey[] = "Kelpa_MqlRun_Indicator";
// 2026-03-02 09:15:00 and 2026-03-02 09:30:00, local time.
constexpr mql::datetime kFirstTimer = 1772442900;
constexpr mql::datetime kSecondTimer = 1772443800;

std::string Line(const char* terminal, const char* situation,
                 const std::map<std::string, std::string>& fills = {}) {
    return mql::WordedLine(terminal, situation, fills);
}

// The version these headers were packaged with.
std::string HeaderVersion() { return MacroString(expert::kMacros, "KELPA_BUILD_VERSION"); }

// The terminal as it starts a program of `type` (an expert, an indicator) whose variables live below
// `key`, set as its StateKey input.
class ProgramRun : public TerminalFixture {
protected:
    void SetUpProgram(int type, mql::string& state_key, const char* key) {
        TerminalFixture::SetUp();
        mql::SetProgramType(type);
        state_key = Text(key);
    }
};

class ExpertRun : public ProgramRun {
protected:
    void SetUp() override {
        SetUpProgram(mql::kProgramExpert, expert::StateKey, kExpertKey);
        expert::SendWebRequests = false;
        ClearState();
    }
    void TearDown() override {
        mql::SetInTester(false, false);
        mql::SetLibraryFolder(folder_);
        ClearState();
        expert::SendWebRequests = false;
        expert::WebAddress = Text("example.com/index.html");
    }
    void ClearState() {
        mql::SetInTester(false, false);
        expert::KelpaDeleteKey(Text(kExpertKey));
        expert::KelpaDeleteKey(Text("Tester"));
    }

    // The terminal loads the expert and calls OnInit: its answer, or why it never started.
    std::string Start(int& answer) {
        answer = -1;
        return RunToEnd([&] {
            mql::LoadProgram(expert::kImports, std::size(expert::kImports));
            answer = expert::OnInit();
        });
    }

    std::string folder_ = mql::LibraryFolder();
};

TEST_F(ExpertRun, KeepsItsStateAcrossARestart) {
    int answer = -1;
    ASSERT_EQ(Start(answer), "");
    EXPECT_EQ(answer, mql::kInitSucceeded);
    EXPECT_EQ(mql::TimerSeconds(), 15 * 60);
    mql::SetLocalTime(kFirstTimer);
    EXPECT_EQ(RunToEnd([] { expert::OnTimer(); }), "");
    mql::SetLocalTime(kSecondTimer);
    EXPECT_EQ(RunToEnd([] { expert::OnTimer(); }), "");
    EXPECT_EQ(RunToEnd([] { expert::OnDeinit(0); }), "");
    EXPECT_EQ(mql::TimerSeconds(), 0);

    // The terminal restarts: a fresh OnInit finds what the last run left.
    ASSERT_EQ(Start(answer), "");
    EXPECT_EQ(answer, mql::kInitSucceeded);
    EXPECT_EQ(mql::Journal(),
              (std::vector<std::string>{"Kelpa expert: start 1, timer last ran never",
                                        "Kelpa expert: stopped (reason 0)",
                                        "Kelpa expert: start 2, timer last ran 2026.03.02 09:30"}));
    EXPECT_EQ(expert::KelpaGetInteger(Text(std::string(kExpertKey) + "\\timer_runs")), 2);
    EXPECT_TRUE(mql::MessageBoxes().empty());
}

// In the tester: the box off, the failure reason in the journal, and every variable below the
// tester's key of this agent, the live ones untouched.
TEST_F(ExpertRun, InTheTesterKeepsApartAndReadsTheFailureReason) {
    mql::SetDataPath("C:\\Users\\trader\\AppData\\Roaming\\Terminal\\Tester\\Agent-127.0.0.1-3000");
    ASSERT_EQ(expert::KelpaSetInteger(Text(std::string(kExpertKey) + "\\starts"), 40), 0);
    mql::SetInTester(true, false);
    expert::SendWebRequests = true;
    expert::WebAddress = Text("127.0.0.1:1/state");  // nothing listens there: connection refused
    int answer = -1;
    ASSERT_EQ(Start(answer), "");
    EXPECT_EQ(answer, mql::kInitSucceeded);
    EXPECT_EQ(RunToEnd([] { expert::OnTimer(); }), "");
    EXPECT_EQ(RunToEnd([] { expert::OnDeinit(1); }), "");
    EXPECT_EQ(mql::Journal(),
              (std::vector<std::string>{"Kelpa expert: start 1, timer last ran never",
                                        "Kelpa expert: timer call 1: no answer, reason 4: connection refused",
                                        "Kelpa expert: stopped (reason 1)"}));
    EXPECT_TRUE(mql::MessageBoxes().empty());
    mql::SetInTester(false, false);
    const std::string tester_key = "Tester\\Agent-127.0.0.1-3000\\";
    EXPECT_EQ(expert::KelpaGetInteger(Text(tester_key + kExpertKey + "\\starts")), 1);
    EXPECT_EQ(expert::KelpaGetInteger(Text(tester_key + kExpertKey + "\\timer_runs")), 1);
    EXPECT_EQ(expert::KelpaGetInteger(Text(std::string(kExpertKey) + "\\starts")), 40);
    EXPECT_EQ(expert::KelpaVariableExists(Text(std::string(kExpertKey) + "\\timer_runs")), 0);
}

// What a terminal does when the program cannot use its library, before OnInit (MetaTrader 5) or at
// the first call (MetaTrader 4): the journal's lines, and whether OnInit ran.
struct LoadCase {
    const char* name;
    std::function<void(const std::string& empty_folder)> arrange;
    // The journal and the reason the run stopped, per terminal; OnInit's answer when it ran.
    std::function<std::vector<std::string>(const std::string& empty_folder)> journal;
    std::function<std::string()> stopped;
    int answer;
};

// Why the run stopped when the library could not be loaded: MetaTrader 5 never started the program,
// MetaTrader 4 stopped it at its first call, KelpaCheckVersion's.
std::string NotLoaded() {
    return kResolvesAtLoad
               ? std::string("the program was not loaded")
               : Line("MQL4", "not_loaded", {{"library", "KELPA_BASE.dll"}, {"function", "KelpaVersion"}});
}

std::vector<LoadCase> LoadCases() {
    const std::string library = "KELPA_BASE.dll";
    return {
        {"dlls_off", [](const std::string&) { mql::SetDllsAllowed(false); },
         [](const std::string&) {
             if (kResolvesAtLoad) {
                 return std::vector<std::string>{Line("MQL5", "dlls_off")};
             }
             return std::vector<std::string>{Line("Kelpa", "dll_check", {{"tab", kSettingsTab}})};
         },
         [] { return kResolvesAtLoad ? std::string("the program was not loaded") : std::string(); },
         kResolvesAtLoad ? -1 : mql::kInitFailed},
        {"library_missing", [](const std::string& empty_folder) { mql::SetLibraryFolder(empty_folder); },
         [library](const std::string& empty_folder) {
             return std::vector<std::string>{
                 Line(kTerminal, "cannot_load", {{"path", empty_folder + "\\" + library}, {"code", "126"}})};
         },
         NotLoaded, -1},
        {"other_edition",
         [](const std::string&) { mql::SetLibraryFolder(KELPA_MQL_OTHER_EDITION_LIBRARIES); },
         [library](const std::string&) {
             return std::vector<std::string>{
                 Line(kTerminal, "cannot_load",
                      {{"path", std::string(KELPA_MQL_OTHER_EDITION_LIBRARIES) + "\\" + library},
                       {"code", "193"}})};
         },
         NotLoaded, -1},
        {"export_missing",
         [library](const std::string&) { mql::SimulateMissingExport(library, "KelpaVersion"); },
         [library](const std::string&) {
             if (kResolvesAtLoad) {
                 return std::vector<std::string>{Line(
                     "MQL5", "export_missing",
                     {{"signature", "int KELPA_BASE::KelpaVersion(uchar&[],int)"}, {"library", library}})};
             }
             return std::vector<std::string>{};
         },
         [] {
             return kResolvesAtLoad ? std::string("the program was not loaded")
                                    : Line("MQL4", "export_missing");
         },
         -1},
        {"older_library",
         [library](const std::string&) { mql::SimulateLibraryVersion(library, 999000, "0.999.0 32-bit"); },
         [library](const std::string&) {
             return std::vector<std::string>{Line(
                 "Kelpa", "version_differs",
                 {{"library", library}, {"dll_version", "0.999.0"}, {"header_version", HeaderVersion()}})};
         },
         [] { return std::string(); }, mql::kInitFailed},
    };
}

class ExpertLoad : public ExpertRun, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ExpertLoad, WritesTheTerminalsLinesAndDoesNotRun) {
    const LoadCase& c = GetParam();
    if (std::string_view(c.name) == "other_edition" &&
        std::string_view(KELPA_MQL_OTHER_EDITION_LIBRARIES).empty()) {
        GTEST_SKIP() << "this tree knows no test tree of the other edition";
    }
    // A folder of the prefix's own that holds no library (Wine's windows folder has no KELPA_*).
    const std::string empty_folder = "C:\\windows\\help";
    c.arrange(empty_folder);
    int answer = -1;
    EXPECT_EQ(Start(answer), c.stopped());
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(mql::Journal(), c.journal(empty_folder));
    EXPECT_EQ(mql::TimerSeconds(), 0);
    mql::SetDllsAllowed(true);
    mql::SetLibraryFolder(folder_);
    EXPECT_EQ(expert::KelpaStoreKeyExists(Text(kExpertKey)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpertLoad, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The indicator counts bars in the store and asks a rule, once per new bar.
class IndicatorRun : public ProgramRun {
protected:
    void SetUp() override {
        SetUpProgram(mql::kProgramIndicator, indicator::StateKey, kIndicatorKey);
        indicator::KelpaDeleteKey(Text(kIndicatorKey));
    }
    void TearDown() override { indicator::KelpaDeleteKey(Text(kIndicatorKey)); }
};

TEST_F(IndicatorRun, CountsBarsAndAsksTheRuleOncePerNewBar) {
    int answer = -1;
    ASSERT_EQ(RunToEnd([&] {
                  mql::LoadProgram(indicator::kImports, std::size(indicator::kImports));
                  answer = indicator::OnInit();
              }),
              "");
    EXPECT_EQ(answer, mql::kInitSucceeded);
    mql::array<double> prices;
    mql::ArrayResize(prices, 4);
    const double values[] = {1.1, 1.2, 1.3, 1.25};
    for (int i = 0; i < 4; ++i) {
        prices[i] = values[i];
    }
    int calculated = 0;
    EXPECT_EQ(RunToEnd([&] {
                  calculated = indicator::OnCalculate(3, 0, 0, prices);
                  calculated = indicator::OnCalculate(3, 3, 0, prices);
                  calculated = indicator::OnCalculate(4, 3, 0, prices);
              }),
              "");
    EXPECT_EQ(calculated, 4);
    // The rule's own answers for the two newest prices, asked of the library directly.
    const int first = indicator::KELPA_RIPTIDE::RIPTIDE1(1, 1.3, 1.2, 1.3, 1.2, 0.0001, 0.0, 0.0);
    const int second = indicator::KELPA_RIPTIDE::RIPTIDE1(1, 1.25, 1.3, 1.25, 1.3, 0.0001, 0.0, 0.0);
    EXPECT_EQ(mql::Journal(), (std::vector<std::string>{
                                  "Kelpa indicator: 3 bars counted, RIPTIDE1 " + std::to_string(first),
                                  "Kelpa indicator: 4 bars counted, RIPTIDE1 " + std::to_string(second)}));
}

// The web wrappers in an indicator: refused with their line and a reason, no library called;
// a program that defines KELPA_WEB_ACCEPT_CHART_FREEZE reaches the library.
struct GuardCase {
    const char* name;
    std::function<int()> call;
};

std::vector<GuardCase> GuardCases() {
    return {
        {"KelpaWebRequest",
         [] {
             mql::string body;
             return all_headers::KelpaWebRequest(Text("127.0.0.1/page"), Text(""), 1, body);
         }},
        {"KelpaWebRequestLikeTheTerminals",
         [] {
             mql::string answer;
             mql::string head;
             return all_headers::KelpaWebRequest(Text("GET"), Text("127.0.0.1/page"), Text(""), 0, Text(""),
                                                 answer, head);
         }},
        {"KelpaGrabWeb",
         [] {
             mql::string body;
             return all_headers::KelpaGrabWeb(Text("account=1"), 1, body);
         }},
        {"KelpaCourierDocument",
         [] {
             mql::string body;
             return all_headers::KelpaCourierDocument(Text("GOLD"), Text("terms.txt"), body);
         }},
    };
}

class WebGuard : public TerminalFixture, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(WebGuard, RefusesInAnIndicatorWithItsLine) {
    mql::SetProgramType(mql::kProgramIndicator);
    const int calls = mql::ImportCalls();
    EXPECT_EQ(GetParam().call(), -1);
    EXPECT_EQ(mql::GetLastError(), mql::kErrUserErrorFirst + 4);
    EXPECT_EQ(mql::ImportCalls(), calls);
    EXPECT_EQ(mql::Journal(), std::vector<std::string>{Line("Kelpa", "web_in_indicator")});
}

INSTANTIATE_TEST_SUITE_P(Wrappers, WebGuard, ::testing::ValuesIn(GuardCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalFixture, AnIndicatorThatAcceptsTheFreezeReachesTheLibrary) {
    mql::SetProgramType(mql::kProgramIndicator);
    mql::string body;
    const int calls = mql::ImportCalls();
    // Method 0 sends nothing: the library refuses the request before connecting.
    EXPECT_EQ(accepts_freeze::KelpaWebRequest(Text("127.0.0.1/page"), Text(""), 0, body), 0);
    EXPECT_EQ(mql::GetLastError(), mql::kErrUserErrorFirst + 100 + 2);
    EXPECT_GT(mql::ImportCalls(), calls);
    EXPECT_TRUE(mql::Journal().empty());
}

}  // namespace
}  // namespace kelpa::mql_run
