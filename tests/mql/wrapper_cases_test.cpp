// The package's wrappers run for real: all six headers in one MQL program (all_headers.mq5),
// translated to C++ from the package as the build lays it out and run against this edition's
// libraries. Each case calls the wrappers as an expert program would and checks what they answer,
// what they leave in the last error, what reached the loopback peer, and whether they called a
// library at all.
#include "all_headers.h"  // first: nothing of windows.h may come before the program's names

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "expected_requests.h"
#include "journal_wording.h"
#include "mql_harness.h"
#include "test_peer.h"
#include "web_cases.h"

namespace kelpa::mql_run {
namespace {

namespace program = all_headers;
using kelpa::test::ExpectedGet;
using kelpa::test::ExpectedPost;
using kelpa::test::OkResponse;
using kelpa::test::PeerScript;
using kelpa::test::TestPeer;

std::string Path(const std::string& below_run_key) { return std::string(kRunKey) + "\\" + below_run_key; }

// The user errors of KelpaCommon.mqh, as GetLastError() answers them.
constexpr int kNotConverted = mql::kErrUserErrorFirst + 1;
constexpr int kNoMemory = mql::kErrUserErrorFirst + 2;
constexpr int kTooLong = mql::kErrUserErrorFirst + 3;

// The loopback peer's address, where the test builds' download hosts point too.
constexpr char kLoopback[] = "127.0.0.1";

class StoreFixture : public TerminalFixture {
protected:
    void TearDown() override { program::KelpaDeleteKey(Text(kRunKey)); }
};

// --- the store

class IntegerRoundTrip : public StoreFixture, public ::testing::WithParamInterface<int> {};

TEST_P(IntegerRoundTrip, IsReadBackAsStored) {
    const int calls = mql::ImportCalls();
    EXPECT_EQ(program::KelpaSetInteger(Text(Path("integer")), GetParam()), 0);
    EXPECT_EQ(program::KelpaGetInteger(Text(Path("integer"))), GetParam());
    EXPECT_EQ(mql::ImportCalls() - calls, 2);
    EXPECT_EQ(mql::GetLastError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, IntegerRoundTrip, ::testing::Values(42, -7, 0, 2147483647, -2147483647 - 1));

class DoubleRoundTrip : public StoreFixture, public ::testing::WithParamInterface<double> {};

TEST_P(DoubleRoundTrip, IsReadBackWithSixDecimals) {
    EXPECT_EQ(program::KelpaSetDouble(Text(Path("double")), GetParam()), 0);
    EXPECT_EQ(program::KelpaGetDouble(Text(Path("double"))), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, DoubleRoundTrip, ::testing::Values(1.5, -0.25, 123456.789, 0.0));

struct StringCase {
    const char* name;
    std::string utf8;
};

class StringRoundTrip : public StoreFixture, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringRoundTrip, IsReadBackAsStored) {
    const mql::string text = Text(GetParam().utf8);
    EXPECT_EQ(program::KelpaSetString(Text(Path("text")), text), 0);
    EXPECT_EQ(program::KelpaGetString(Text(Path("text"))).Utf8(), GetParam().utf8);
    EXPECT_EQ(mql::GetLastError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, StringRoundTrip,
                         ::testing::Values(StringCase{"Hello", "hello"},
                                           // Characters of the system's code page (Windows-1252).
                                           StringCase{"AnsiSigns", "caf\xC3\xA9 \xE2\x82\xAC 5"},
                                           // The longest text a get can read back.
                                           StringCase{"Of259Bytes", std::string(259, 'x')}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StoreFixture, SeveralKeyLevelsHoldTheirVariables) {
    EXPECT_EQ(program::KelpaSetInteger(Text(Path("one\\two\\three\\depth")), 3), 0);
    EXPECT_EQ(program::KelpaSetInteger(Text(Path("one\\depth")), 1), 0);
    EXPECT_EQ(program::KelpaGetInteger(Text(Path("one\\two\\three\\depth"))), 3);
    EXPECT_EQ(program::KelpaGetInteger(Text(Path("one\\depth"))), 1);
}

TEST_F(StoreFixture, DeleteVarThenDeleteKey) {
    ASSERT_EQ(program::KelpaSetString(Text(Path("sub\\note")), Text("n")), 0);
    ASSERT_EQ(program::KelpaSetInteger(Text(Path("sub\\count")), 5), 0);
    EXPECT_EQ(program::KelpaDeleteVar(Text(Path("sub\\note"))), 0);
    EXPECT_EQ(program::KelpaDeleteVar(Text(Path("sub\\note"))), -1);
    EXPECT_EQ(program::KelpaGetString(Text(Path("sub\\note"))).Utf8(), "");
    EXPECT_EQ(program::KelpaGetInteger(Text(Path("sub\\count"))), 5);
    EXPECT_EQ(program::KelpaDeleteKey(Text(kRunKey)), 0);
    EXPECT_EQ(program::KelpaGetInteger(Text(Path("sub\\count"))), 0);
    EXPECT_EQ(program::KelpaDeleteKey(Text(kRunKey)), -1);
}

// The store's queries and updates through the wrappers: a stored 0 exists, a list comes back as
// names (asked again with its own length when longer than the first room), the add gives its sum
// through the reference and leaves it alone when refused, the set on condition takes a turn once.
TEST_F(StoreFixture, QueriesAndUpdatesThroughTheWrappers) {
    EXPECT_EQ(program::KelpaVariableExists(Text(Path("count"))), 0);
    EXPECT_EQ(program::KelpaStoreKeyExists(Text(kRunKey)), 0);
    ASSERT_EQ(program::KelpaSetInteger(Text(Path("count")), 0), 0);
    EXPECT_EQ(program::KelpaVariableExists(Text(Path("count"))), 1);
    EXPECT_EQ(program::KelpaStoreKeyExists(Text(kRunKey)), 1);

    int sum = -5;
    EXPECT_EQ(program::KelpaAddTo(Text(Path("count")), 3, sum), 0);
    EXPECT_EQ(sum, 3);
    ASSERT_EQ(program::KelpaSetString(Text(Path("word")), Text("abc")), 0);
    EXPECT_EQ(program::KelpaAddTo(Text(Path("word")), 1, sum), -1);
    EXPECT_EQ(sum, 3);
    EXPECT_EQ(program::KelpaSetIntegerOnCondition(Text(Path("count")), 3, 9), 1);
    EXPECT_EQ(program::KelpaSetIntegerOnCondition(Text(Path("count")), 3, 10), 0);
    EXPECT_EQ(program::KelpaGetInteger(Text(Path("count"))), 9);

    ASSERT_EQ(program::KelpaSetInteger(Text(Path("sub\\x")), 1), 0);
    mql::array<mql::string> names;
    ASSERT_EQ(program::KelpaListNames(Text(kRunKey), names), 3);
    std::multiset<std::string> listed;
    for (int at = 0; at < 3; ++at) {
        listed.insert(names[at].Utf8());
    }
    EXPECT_EQ(listed, (std::multiset<std::string>{"count", "word", "sub\\"}));
    EXPECT_EQ(program::KelpaListNames(Text(Path("missing")), names), -1);
    EXPECT_EQ(mql::ArraySize(names), 0);
}

TEST_F(StoreFixture, AListLongerThanTheFirstRoomIsAskedForAgain) {
    // 300 names of 250 bytes: a list of some 75,000 bytes, past KELPA_LIST_BUFFER.
    constexpr int kNames = 300;
    for (int at = 0; at < kNames; ++at) {
        std::string name = std::to_string(at);
        name.resize(250, 'n');
        ASSERT_EQ(program::KelpaSetInteger(Text(Path("long\\" + name)), at), 0);
    }
    mql::array<mql::string> names;
    ASSERT_EQ(program::KelpaListNames(Text(Path("long")), names), kNames);
    EXPECT_EQ(names[0].Utf8().size(), 250u);
}

// A wrapper that refuses leaves no error of an earlier one behind it: each starts from 0.
TEST_F(StoreFixture, AnErrorDoesNotOutliveTheWrapperThatSetIt) {
    ASSERT_EQ(program::KelpaSetInteger(Text(Path("count")), 9), 0);
    EXPECT_EQ(program::KelpaSetString(Text(Path("long")), Text(std::string(260, 'x'))), -1);
    EXPECT_EQ(program::KelpaGetInteger(Text(Path("count"))), 9);
    EXPECT_EQ(mql::GetLastError(), 0);
}

// --- refusals: the wrapper answers without calling any library, and says why in the last error

struct RefusalCase {
    const char* name;
    std::function<std::string()> call;  // the wrapper's answer, as Print writes it
    std::string answer;
    int error;
    int array_limit = -1;  // the most elements the terminal gives an array; -1: no limit
};

// A path and a text with characters the system's code page (Windows-1252) has no form for: one
// from another script, and one Windows would best-fit to a look-alike ("a" for a-macron).
const std::string kCyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
const std::string kAMacron = "\xC4\x81";
// Half of a surrogate pair: UTF-8 has no form for it.
const mql::string kLoneSurrogate = mql::string(u"a\xD800z");

template <class T>
std::string Answer(T value) {
    return mql::PrintText(value);
}

const RefusalCase kRefusals[] = {
    {"TextOf260Bytes",
     [] { return Answer(program::KelpaSetString(Text(Path("t")), Text(std::string(260, 'x')))); }, "-1",
     kTooLong},
    {"TextOutsideTheCodePage",
     [] { return Answer(program::KelpaSetString(Text(Path("t")), Text(kCyrillic))); }, "-1", kNotConverted},
    {"TextBestFitToALookAlike",
     [] { return Answer(program::KelpaSetString(Text(Path("t")), Text(kAMacron))); }, "-1", kNotConverted},
    {"SetIntegerPath", [] { return Answer(program::KelpaSetInteger(Text(Path(kCyrillic)), 1)); }, "-1",
     kNotConverted},
    {"SetIntegerPathBestFit", [] { return Answer(program::KelpaSetInteger(Text(Path(kAMacron)), 1)); }, "-1",
     kNotConverted},
    {"GetIntegerPath", [] { return Answer(program::KelpaGetInteger(Text(Path(kCyrillic)))); }, "0",
     kNotConverted},
    {"SetDoublePath", [] { return Answer(program::KelpaSetDouble(Text(Path(kCyrillic)), 1.5)); }, "-1",
     kNotConverted},
    {"GetDoublePath", [] { return Answer(program::KelpaGetDouble(Text(Path(kCyrillic)))); }, "0",
     kNotConverted},
    {"GetStringPath", [] { return Answer(program::KelpaGetString(Text(Path(kAMacron)))); }, "",
     kNotConverted},
    {"DeleteVarPath", [] { return Answer(program::KelpaDeleteVar(Text(Path(kCyrillic)))); }, "-1",
     kNotConverted},
    {"DeleteKeyName", [] { return Answer(program::KelpaDeleteKey(Text(kAMacron))); }, "-1", kNotConverted},
    {"CurrencyCode", [] { return Answer(program::KelpaCurrencyDisplay(Text("\xD0\x95UR"))); }, "",
     kNotConverted},
    {"WebAddressLoneSurrogate",
     [] {
         mql::string body;
         return Answer(program::KelpaWebRequest(kLoneSurrogate, Text(""), 1, body));
     },
     "-1", kNotConverted},
    {"WebDataLoneSurrogate",
     [] {
         mql::string body;
         return Answer(program::KelpaWebRequest(Text("127.0.0.1/x"), kLoneSurrogate, 2, body));
     },
     "-1", kNotConverted},
    {"GrabWebDataLoneSurrogate",
     [] {
         mql::string body;
         return Answer(program::KelpaGrabWeb(kLoneSurrogate, 1, body));
     },
     "-1", kNotConverted},
    {"CourierDocumentLoneSurrogate",
     [] {
         mql::string body;
         return Answer(program::KelpaCourierDocument(Text("GOLD"), kLoneSurrogate, body));
     },
     "-1", kNotConverted},
    {"VariableExistsLoneSurrogate", [] { return Answer(program::KelpaVariableExists(kLoneSurrogate)); }, "-1",
     kNotConverted},
    {"AddToLoneSurrogate",
     [] {
         int sum = 0;
         return Answer(program::KelpaAddTo(kLoneSurrogate, 1, sum));
     },
     "-1", kNotConverted},
    {"ListNamesBufferNotSized",
     [] {
         mql::array<mql::string> names;
         return Answer(program::KelpaListNames(Text("n"), names));
     },
     "-1", kNoMemory, 1000},
    {"UrlEncodeLoneSurrogate", [] { return Answer(program::KelpaUrlEncode(kLoneSurrogate)); }, "",
     kNotConverted},
    // A terminal short of memory: the text's array cannot hold its NUL, or a buffer cannot be made.
    {"PathArrayNotSized", [] { return Answer(program::KelpaSetInteger(Text(Path("count")), 1)); }, "-1",
     kNoMemory, 8},
    {"GetStringBufferNotSized", [] { return Answer(program::KelpaGetString(Text("n"))); }, "", kNoMemory, 64},
    {"WebBufferNotSized",
     [] {
         mql::string body;
         return Answer(program::KelpaWebRequest(Text("127.0.0.1/x"), Text("a=1"), 1, body));
     },
     "-1", kNoMemory, 1000},
    {"DisplayBufferNotSized", [] { return Answer(program::KelpaCurrencyDisplay(Text("USD"))); }, "",
     kNoMemory, 6},
};

class Refusal : public StoreFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, AnswersWithoutCallingALibraryAndSaysWhy) {
    const RefusalCase& row = GetParam();
    const int calls = mql::ImportCalls();
    mql::SetArrayLimit(row.array_limit);
    std::string answer;
    EXPECT_EQ(RunToEnd([&] { answer = row.call(); }), "");
    mql::SetArrayLimit(-1);
    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(mql::ImportCalls(), calls) << "a library was called";
    EXPECT_EQ(mql::GetLastError(), row.error);
    EXPECT_TRUE(mql::MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });

// --- KelpaUrlEncode

struct EncodeCase {
    const char* name;
    std::string utf8;
    std::string encoded;
};

class UrlEncode : public TerminalFixture, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(UrlEncode, KeepsUnreservedCharactersAndEscapesEveryOtherUtf8Byte) {
    const int calls = mql::ImportCalls();
    EXPECT_EQ(program::KelpaUrlEncode(Text(GetParam().utf8)).Utf8(), GetParam().encoded);
    EXPECT_EQ(mql::GetLastError(), 0);
    EXPECT_EQ(mql::ImportCalls(), calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlEncode,
                         ::testing::Values(EncodeCase{"Separators", "a&b=c d", "a%26b%3Dc%20d"},
                                           EncodeCase{"Unreserved", "AZaz09-._~", "AZaz09-._~"},
                                           EncodeCase{"Empty", "", ""},
                                           EncodeCase{"PlusPercentSlash", "+%/?#", "%2B%25%2F%3F%23"},
                                           EncodeCase{"TwoBytes", "\xC3\xA9", "%C3%A9"},
                                           EncodeCase{"ThreeBytes", "\xE2\x82\xAC", "%E2%82%AC"},
                                           EncodeCase{"SurrogatePair", "\xF0\x9F\x98\x80", "%F0%9F%98%80"}),
                         [](const auto& info) { return info.param.name; });

// --- the currency display

struct CurrencyCase {
    const char* code;
    std::string display;  // UTF-8
};

class CurrencyDisplay : public TerminalFixture, public ::testing::WithParamInterface<CurrencyCase> {};

TEST_P(CurrencyDisplay, IsReadAsWindows1252) {
    EXPECT_EQ(program::KelpaCurrencyDisplay(Text(GetParam().code)).Utf8(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(Codes, CurrencyDisplay,
                         ::testing::Values(CurrencyCase{"USD", "1;$"}, CurrencyCase{"GBP", "2;\xC2\xA3"},
                                           CurrencyCase{"EUR", "1.5;\xE2\x82\xAC"},
                                           CurrencyCase{"JPY", "0.01;\xC2\xA5"}, CurrencyCase{"CHF", "1;CHF"},
                                           CurrencyCase{"CAD", "1;CAD"}, CurrencyCase{"AUD", "1;AUD"},
                                           CurrencyCase{"NZD", "1;NZD"}, CurrencyCase{"usd", ""},
                                           CurrencyCase{"XYZ", ""}),
                         [](const auto& info) { return std::string(info.param.code); });

// --- the entry rules, each through its library's scoped import

struct RuleCase {
    const char* name;
    std::function<int()> call;
    int expected;
};

const RuleCase kRules[] = {
    {"RIPTIDE1Buy", [] { return program::KELPA_RIPTIDE::RIPTIDE1(1, 29, 50, 6.5, 1.5, 0.25, 0, 0); }, 1},
    {"RIPTIDE1Sell", [] { return program::KELPA_RIPTIDE::RIPTIDE1(2, 29, 50, 6.5, 1.5, 0.25, 0, 0); }, 0},
    {"RIPTIDE2Buy",
     [] { return program::KELPA_RIPTIDE::RIPTIDE2(1, -150, -120, 0, -3.5, 1.5, 0.25, 20, 0, 0); }, 1},
    {"RIPTIDE2Sell",
     [] { return program::KELPA_RIPTIDE::RIPTIDE2(2, -150, -120, 0, -3.5, 1.5, 0.25, 20, 0, 0); }, 0},
    {"RIPTIDE3Buy", [] { return program::KELPA_RIPTIDE::RIPTIDE3(1, 100, -200, -3.5, 1.5, 0.25, 20, 0, 0); },
     1},
    {"RIPTIDE3Sell", [] { return program::KELPA_RIPTIDE::RIPTIDE3(2, 100, -200, -3.5, 1.5, 0.25, 20, 0, 0); },
     0},
    {"RIPTIDE4Buy", [] { return program::KELPA_RIPTIDE::RIPTIDE4(1, -90, 1, 2, -3.5, 1.5, 0.25, 20, 0, 0); },
     1},
    {"RIPTIDE4Sell", [] { return program::KELPA_RIPTIDE::RIPTIDE4(2, -90, 1, 2, -3.5, 1.5, 0.25, 20, 0, 0); },
     0},
    {"UNDERTOW1Buy", [] { return program::KELPA_UNDERTOW::UNDERTOW1(1, 29, 50, 6.5, 1.5, 0.25, 0, 0); }, 1},
    {"UNDERTOW2Buy",
     [] { return program::KELPA_UNDERTOW::UNDERTOW2(1, -150, -120, 0, -3.5, 1.5, 0.25, 20, 0, 0); }, 1},
    {"UNDERTOW3Buy",
     [] { return program::KELPA_UNDERTOW::UNDERTOW3(1, 100, -200, -3.5, 1.5, 0.25, 20, 0, 0); }, 1},
    {"UNDERTOW4Sell",
     [] { return program::KELPA_UNDERTOW::UNDERTOW4(2, -90, 1, 2, -3.5, 1.5, 0.25, 20, 0, 0); }, 0},
    {"LADDER1Buy",
     [] { return program::KELPA_LADDER2::LADDER1(1, 5, 5, 4, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); }, 1},
    {"LADDER1Sell",
     [] { return program::KELPA_LADDER2::LADDER1(2, 5, 5, 4, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); }, 0},
    {"LATTICE2SelectorZero", [] { return program::KELPA_LATTICE::LATTICE2(1, 1, 1, 0, 0); }, 1},
    {"LATTICE3SelectorZero", [] { return program::KELPA_LATTICE::LATTICE3(1, 1, 1, 0, 0); }, 0},
    {"LATTICE3SelectorNotZero", [] { return program::KELPA_LATTICE::LATTICE3(1, 1, 1, -2.5, 0); }, 1},
};

class Rule : public TerminalFixture, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(Rule, AnswersThroughItsScopedImport) {
    int answer = -1;
    EXPECT_EQ(RunToEnd([&] { answer = GetParam().call(); }), "");
    EXPECT_EQ(answer, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return info.param.name; });

// --- the web wrapper against the loopback peer

// The body of a GET or POST, the bytes the peer answers with, and what the wrapper must give back.
struct WebCase {
    const char* name;
    int method;        // KELPA_GET or KELPA_POST
    std::string body;  // what the peer sends after the header (UTF-8)
    int length;        // the wrapper's answer
    std::string text;  // the body as the wrapper gives it, UTF-8
};

// The longest body a library reads (KELPA_BODY_BUFFER less its NUL).
constexpr int kLongestBody = 65535;

// Latin, Cyrillic, Japanese, Arabic and an emoji (a surrogate pair in UTF-16), in UTF-8.
const std::string kSeveralScripts =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
    "\xE3\x81\x93\xE3\x82\x93 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xF0\x9F\x98\x80";

const WebCase kWebCases[] = {
    {"Get", 1, "hello", 5, "hello"},
    {"Post", 2, "posted", 6, "posted"},
    {"Utf8FromSeveralScripts", 1, kSeveralScripts, static_cast<int>(kSeveralScripts.size()), kSeveralScripts},
    {"BodyOf65535Bytes", 1, std::string(kLongestBody, 'b'), kLongestBody, std::string(kLongestBody, 'b')},
    {"BodyOf65536Bytes", 1, std::string(kLongestBody + 1, 'b'), 0, ""},
};

class WebRequest : public TerminalFixture, public ::testing::WithParamInterface<WebCase> {};

TEST_P(WebRequest, ReturnsTheBodyAsAnMqlString) {
    const WebCase& row = GetParam();
    // The value goes out escaped, as the guide shows.
    const mql::string data = Text("note=") + program::KelpaUrlEncode(Text("a&b=c d"));
    const std::string sent = "note=a%26b%3Dc%20d";
    const std::string request =
        row.method == 1 ? ExpectedGet(kLoopback, "/page", sent) : ExpectedPost(kLoopback, "/page", sent);
    TestPeer peer(PeerScript{request.size(), {OkResponse(row.body)}});
    ASSERT_TRUE(peer.IsListening()) << peer.SetupError();
    mql::string body = Text("left over");
    int length = -2;
    EXPECT_EQ(
        RunToEnd([&] { length = program::KelpaWebRequest(Text("127.0.0.1/page"), data, row.method, body); }),
        "");
    EXPECT_EQ(peer.Conversation().received, request);
    EXPECT_EQ(length, row.length);
    EXPECT_EQ(body.Utf8(), row.text);
    EXPECT_TRUE(mql::MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WebRequest, ::testing::ValuesIn(kWebCases),
                         [](const auto& info) { return info.param.name; });

// No server, or no such host: the library shows its message box (closed at once here, as a user
// would) and the wrapper answers 0 with an empty body.
class WebFailure : public TerminalFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(WebFailure, ShowsOneMessageBoxAndAnswersZero) {
    mql::string body = Text("left over");
    int length = -2;
    EXPECT_EQ(RunToEnd([&] { length = program::KelpaWebRequest(Text(GetParam()), Text("a=1"), 1, body); }),
              "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(body.Utf8(), "");
    EXPECT_EQ(mql::MessageBoxes().size(), 1u);
}

// After a 0 the user error says why, in the range of the web reasons, and the library's text
// says it in words; in the Strategy Tester and in an optimisation no box is shown.
struct WebReasonCase {
    const char* name;
    const char* address;
    bool tester;
    bool optimization;
    int reason;
    const char* text;
};

class WebFailureReason : public TerminalFixture, public ::testing::WithParamInterface<WebReasonCase> {};

TEST_P(WebFailureReason, IsTheUserErrorAndItsText) {
    const WebReasonCase& row = GetParam();
    mql::SetInTester(row.tester, row.optimization);
    mql::string body;
    int length = -2;
    int error = 0;
    int reason = -1;
    std::string text;
    EXPECT_EQ(RunToEnd([&] {
                  length = program::KelpaWebRequest(Text(row.address), Text("a=1"), 1, body);
                  error = mql::GetLastError();
                  mql::SetUserError(static_cast<mql::ushort>(error - mql::kErrUserErrorFirst));
                  reason = program::KelpaWebError();
                  text = program::KelpaWebErrorText().Utf8();
              }),
              "");
    EXPECT_EQ(length, 0);
    const char* first = MacroText(program::kMacros, "KELPA_WEB_ERROR_FIRST");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, mql::kErrUserErrorFirst + std::stoi(first) + row.reason);
    EXPECT_EQ(reason, row.reason);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(mql::MessageBoxes().size(), row.tester || row.optimization ? 0u : 1u);
    // The setting the wrappers made in the tester holds for the library (KELPA_BASE, the first
    // header) until changed: set back to the user's, it answers the setting it had.
    int before = -1;
    EXPECT_EQ(RunToEnd([&] { before = program::KELPA_BASE::KelpaShowConnectionMessage(-1); }), "");
    EXPECT_EQ(before, row.tester || row.optimization ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebFailureReason,
                         ::testing::Values(WebReasonCase{"Refused", "127.0.0.1/nobody-listens", false, false,
                                                         4, "connection refused"},
                                           WebReasonCase{"RefusedInTheTester", "127.0.0.1/nobody-listens",
                                                         true, false, 4, "connection refused"},
                                           WebReasonCase{"UnknownHostInAnOptimisation",
                                                         "unknown-host.invalid/page", true, true, 3,
                                                         "host name not resolved"}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, WebFailure,
                         ::testing::Values("127.0.0.1/nobody-listens", "unknown-host.invalid/page"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "ConnectionRefused" : "UnknownHost");
                         });

// --- the general web call with the char arrays of the terminal's own WebRequest

// What the peer answers the POST of every byte value, what the wrapper must give back (the status,
// the head, the body as the char values a program reads), and the user error it leaves.
struct CharExchangeCase {
    const char* name;
    std::string answer;  // the peer's whole response; empty: nobody listens
    int status;          // the wrapper's answer
    std::string head;    // result_headers
    std::string body;    // result, as bytes
    int reason;          // the web reason the user error carries; 0: GetLastError() is 0
};

// Every byte value, highest first: the bytes of 0x80 and above are the negative chars.
std::string EveryByteDownwards() {
    std::string bytes;
    for (int value = 255; value >= 0; --value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

const std::string kCharAnswerHead = "HTTP/1.1 200 OK\r\nContent-Length: 256\r\n\r\n";
const std::string kNotFoundHead = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n";

const CharExchangeCase kCharExchangeCases[] = {
    {"EveryByteValue", kCharAnswerHead + EveryByteDownwards(), 200,
     kCharAnswerHead.substr(0, kCharAnswerHead.size() - 2), EveryByteDownwards(), 0},
    {"NotFoundWithItsBody", kNotFoundHead + "\xFFno", 404, kNotFoundHead.substr(0, kNotFoundHead.size() - 2),
     "\xFFno", 0},
    // Refused: -1, the reason as the user error, the left-over result emptied.
    {"NobodyListens", "", -1, "", "", 4},
};

class CharExchange : public TerminalFixture, public ::testing::WithParamInterface<CharExchangeCase> {};

TEST_P(CharExchange, SendsAndAnswersTheBytesOfSignedChars) {
    const CharExchangeCase& row = GetParam();
    mql::SetInTester(true, false);  // no connection message box where nobody listens
    // As a program written for WebRequest fills its data: every char value from -128 to 127.
    mql::array<mql::schar> data;
    mql::ArrayResize(data, 256);
    for (int i = 0; i < 256; ++i) {
        data[i] = static_cast<mql::schar>(i - 128);
    }
    std::string sent_body;
    for (int i = 0; i < 256; ++i) {
        sent_body.push_back(static_cast<char>(i - 128));
    }
    const std::string request =
        "POST /bytes HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Kelpa\r\nAccept: */*\r\n"
        "Accept-Encoding: identity\r\nConnection: close\r\nContent-Length: 256\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        sent_body;
    std::unique_ptr<TestPeer> peer;
    if (!row.answer.empty()) {
        peer = std::make_unique<TestPeer>(PeerScript{request.size(), {row.answer}});
        ASSERT_TRUE(peer->IsListening()) << peer->SetupError();
    }
    mql::array<mql::schar> result;
    mql::ArrayResize(result, 3);  // left over from an earlier call
    mql::string head = Text("left over");
    int status = -2;
    int error = -1;
    EXPECT_EQ(RunToEnd([&] {
                  status = program::KelpaWebRequest(Text("POST"), Text("127.0.0.1/bytes"),
                                                    Text("Content-Type: application/octet-stream"), 5000,
                                                    data, result, head);
                  error = mql::GetLastError();
              }),
              "");
    EXPECT_EQ(status, row.status);
    const char* first = MacroText(program::kMacros, "KELPA_WEB_ERROR_FIRST");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, row.reason == 0 ? 0 : mql::kErrUserErrorFirst + std::stoi(first) + row.reason);
    EXPECT_EQ(head.Utf8(), row.head);
    std::string answered;
    for (int i = 0; i < mql::ArraySize(result); ++i) {
        answered.push_back(static_cast<char>(result[i]));
    }
    EXPECT_EQ(answered, row.body);
    if (peer) {
        EXPECT_EQ(peer->Conversation().received, request);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CharExchange, ::testing::ValuesIn(kCharExchangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the downloads, against a build whose download hosts are the loopback peer

class Download : public TerminalFixture {
protected:
    void SetUp() override {
        TerminalFixture::SetUp();
        if (MacroText(program::kMacros, "KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER") != nullptr ||
            MacroString(program::kMacros, "KELPA_BUILD_GRID_SETTINGS_HOST") != kLoopback ||
            MacroString(program::kMacros, "KELPA_BUILD_MEMBER_AREA_HOST") != kLoopback) {
            GTEST_SKIP() << "this package's download hosts are not the loopback peer";
        }
    }
};

TEST_F(Download, GrabWebFetchesTheGridSettings) {
    const std::string request =
        ExpectedGet(kLoopback, "/tidewell09_member/KELPA_LATTICE/GRID_SETTING.txt", "account=42");
    TestPeer peer(PeerScript{request.size(), {OkResponse("grid=1")}});
    ASSERT_TRUE(peer.IsListening()) << peer.SetupError();
    mql::string body;
    EXPECT_EQ(program::KelpaGrabWeb(Text("account=42"), 1, body), 6);
    EXPECT_EQ(peer.Conversation().received, request);
    EXPECT_EQ(body.Utf8(), "grid=1");
}

TEST_F(Download, CourierDocumentFetchesTheMemberDocument) {
    const std::string request = ExpectedGet(kLoopback, "/memberarea/KELPA_GOLD/terms.txt", "ok=1");
    TestPeer peer(PeerScript{request.size(), {OkResponse("member terms")}});
    ASSERT_TRUE(peer.IsListening()) << peer.SetupError();
    mql::string body;
    EXPECT_EQ(program::KelpaCourierDocument(Text("GOLD"), Text("terms.txt"), body), 1);
    EXPECT_EQ(peer.Conversation().received, request);
    EXPECT_EQ(body.Utf8(), "member terms");
}

// --- the model's call into a library sees a library that breaks the rules of the call: each import
// called here as no wrapper calls it

class ImportCheck : public StoreFixture {
protected:
    // A stored text longer than the array handed over below.
    void SetUp() override {
        StoreFixture::SetUp();
        ASSERT_EQ(program::KelpaSetString(Text(Path("ten")), Text("0123456789")), 0);
        ASSERT_GE(mql::StringToCharArray(Text(Path("ten")), path_, 0, -1, mql::kCpAcp), 1);
    }
    mql::array<mql::uchar> path_;
};

TEST_F(ImportCheck, SeesAWritePastTheEndOfAnArray) {
    mql::array<mql::uchar> small_buffer;
    mql::ArrayResize(small_buffer, 4);
    EXPECT_EQ(RunToEnd([&] { program::KELPA_BASE::PeltoGetString(path_, small_buffer, 260); }),
              "KELPA_BASE.dll::PeltoGetString wrote past the end of the array of its parameter 2");
}

// The store's path parameters are not const: the library cuts the path in place at its last
// backslash. Declared const, the call is caught.
TEST_F(ImportCheck, SeesAWriteIntoAConstArray) {
    EXPECT_EQ(RunToEnd([&] {
                  mql::CallImport<int>("KELPA_BASE.dll", "PeltoGetInteger", mql::ReadOnlyBytes(path_));
              }),
              "KELPA_BASE.dll::PeltoGetInteger wrote into the const array of its parameter 1");
}

#if defined(__i386__)
// One word more than the export takes: a stdcall callee removes only its own four bytes.
TEST_F(ImportCheck, SeesTheStackLeftElsewhere) {
    EXPECT_EQ(RunToEnd([&] {
                  mql::CallImport<int>("KELPA_BASE.dll", "PeltoGetInteger", mql::WritableBytes(path_), 0);
              }),
              "KELPA_BASE.dll::PeltoGetInteger moved the stack pointer by -4 bytes");
}
#endif

// A string handed to an import arrives as UTF-16: a library that reads bytes sees its first
// character and a NUL ("~x" is read as the variable "~" of the root key). That is why the headers
// declare every text parameter as a uchar array.
TEST_F(StoreFixture, AStringReachesALibraryAsUtf16) {
    ASSERT_EQ(program::KelpaSetInteger(Text("~"), 7), 0);
    int answer = -1;
    EXPECT_EQ(RunToEnd([&] {
                  answer =
                      mql::CallImport<int>("KELPA_BASE.dll", "PeltoGetInteger", mql::Utf16Text(Text("~x")));
              }),
              "");
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(program::KelpaDeleteVar(Text("~")), 0);
}

TEST_F(TerminalFixture, ALibraryThatIsMissingStopsTheProgramWithTheJournalsWords) {
    mql::array<mql::uchar> path;
    EXPECT_EQ(RunToEnd([&] {
                  mql::CallImport<int>("KELPA_NONE.dll", "PeltoGetInteger", mql::WritableBytes(path));
              }),
              mql::WordedLine(KELPA_MQL_TERMINAL, "not_loaded",
                              {{"library", "KELPA_NONE.dll"}, {"function", "PeltoGetInteger"}}));
    // Each terminal's own words (journal_wording.h), with the path the library was looked for at.
    EXPECT_EQ(mql::Journal(), std::vector<std::string>{mql::WordedLine(
                                  KELPA_MQL_TERMINAL, "cannot_load",
                                  {{"path", mql::LibraryFolder() + "\\KELPA_NONE.dll"}, {"code", "126"}})});
}

// --- one store for both editions: the 32-bit program writes, the 64-bit one reads (run in that
// order by the 64-bit test tree, which knows the 32-bit program)

constexpr char kEditionsPath[] = "Kelpa_MqlEditions\\written";

TEST(MqlEditions, DISABLED_Write) {
    EXPECT_EQ(program::KelpaSetString(Text(kEditionsPath), Text("by " KELPA_MQL_TERMINAL)), 0);
}

TEST(MqlEditions, DISABLED_ReadTheOtherEditions) {
    // The other edition's terminal, from the edition table.
    EXPECT_EQ(program::KelpaGetString(Text(kEditionsPath)).Utf8(), "by " KELPA_MQL_STORE_PARTNER_TERMINAL);
    EXPECT_EQ(program::KelpaDeleteKey(Text("Kelpa_MqlEditions")), 0);
}

}  // namespace
}  // namespace kelpa::mql_run
