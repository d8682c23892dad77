// The TLS record layer and handshake steps without a socket, through the stand-in security
// package: the same records cut at every position, several in one receive, empty and close
// records, broken and oversized ones; the request encrypted in as few records as fit; the
// handshake's answer cut anywhere and followed by records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tls_handshake.h"
#include "tls_input.h"
#include "tls_records.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace kelpa::web {
namespace {

// The host name every handshake here is started for; TheFirstTokenNamesTheHost compares the
// client's first token with standin::TlsClientHello of this same name.
constexpr char kHostName[] = "shop.test";

// An established context of the stand-in package, and the input area of a session.
class EstablishedContext : public ::testing::Test {
protected:
    // Each test starts from an established context. Failures set by earlier tests are cleared and
    // the record limit is reset. Start must then ask for input, and Continue, given the server's
    // whole answer, must finish and take all of it, so the input is empty for the test's own
    // records.
    void SetUp() override {
        standin::ClearFailures();
        standin::SetTlsRecordLimit(0);
        ASSERT_TRUE(AcquireClientCredentials(credentials_));
        Handshake handshake(credentials_, context_, kHostName);
        HandshakeOutput output;
        ASSERT_EQ(handshake.Start(output), HandshakeProgress::NeedInput);
        const std::string answer = standin::TlsServerAnswer(kHostName);
        Give(answer);
        ASSERT_EQ(handshake.Continue(input_, output), HandshakeProgress::Done);
        ASSERT_TRUE(input_.Empty());
    }

    // The limit is reset on the way out too, so a limit set by EncryptCases does not reach
    // HandshakeSteps, whose SetUp does not reset it.
    void TearDown() override { standin::SetTlsRecordLimit(0); }

    // Appends `bytes` to the input as a receive would; false when they do not fit.
    bool Give(std::string_view bytes) {
        // A give makes the same two steps as a receive: it writes into the free space the input
        // offers, then reports the count with Received.
        // RecordsReceivedTogetherAreDecryptedWhereTheyLie checks that unread bytes can sit at the
        // area's start after a give.
        std::span<char> space = input_.Space();
        if (bytes.size() > space.size()) {
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), space.begin());
        input_.Received(bytes.size());
        return true;
    }

    // Holds the plaintext of every Data step, joined in order, and the answer the drain stopped
    // on.
    struct Outcome {
        std::string plaintext;
        Decrypted last = Decrypted::NeedMore;
    };

    // Feeds `wire` in receives of the given sizes (the rest in one), draining the reader after
    // each, until it answers other than Data and NeedMore or the wire is all given.
    Outcome Drain(const std::string& wire, const std::vector<std::size_t>& cuts) {
        Outcome outcome;
        RecordReader reader(context_.get(), input_);
        std::size_t at = 0;
        std::size_t cut = 0;
        for (;;) {
            // The reader is asked before anything is given, so bytes already in the input are read
            // first. Data steps are then taken until the reader answers otherwise.
            DecryptStep step = reader.Next();
            while (step.what == Decrypted::Data) {
                outcome.plaintext += step.plaintext;
                step = reader.Next();
            }
            outcome.last = step.what;
            // The drain stops on Closed, Failed or any answer other than NeedMore. It stops on
            // NeedMore only once the whole wire is given, so a record cut short at the end reports
            // NeedMore.
            if (step.what != Decrypted::NeedMore || at == wire.size()) {
                return outcome;
            }
            // Each listed size is taken in turn, clipped to what is left, and the rest goes in one
            // give once the list runs out. Example: a 40-byte wire with cuts {10} is given as 10
            // bytes, then 30.
            const std::size_t size =
                cut < cuts.size() ? std::min(cuts[cut++], wire.size() - at) : wire.size() - at;
            // A give that does not fit fails the test, but the drain goes on, so the expectations
            // below still run.
            EXPECT_TRUE(Give(std::string_view(wire).substr(at, size)));
            at += size;
        }
    }

    // Owners of the credentials and the context; TlsObjects.AreAllGivenBack expects them to have
    // released what they held once each fixture ends.
    platform::UniqueCredentials credentials_;
    platform::UniqueSecurityContext context_;
    // area_ is declared before input_, so it is built first and the span input_ is made from
    // points into a live vector.
    std::vector<char> area_ = std::vector<char>(kTlsInputBytes);
    TlsInput input_{std::span<char, kTlsInputBytes>(area_.data(), kTlsInputBytes)};
};

// Every single cut of a two-record wire is tried, from inside the first header to the second
// record's last byte. After the first part, the rest comes in one give.
TEST_F(EstablishedContext, RecordsCutAtEveryPositionGiveThePlaintextWhole) {
    const std::string first = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string second(3000, 'b');
    const std::string wire = standin::TlsRecord(first) + standin::TlsRecord(second);
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // The fixture's input is shared by all cuts of this test, so it is emptied before each
        // one.
        input_.Clear();
        const Outcome outcome = Drain(wire, {cut});
        EXPECT_EQ(outcome.last, Decrypted::NeedMore);
        // EXPECT_TRUE prints no 3000-byte strings when it fails.
        EXPECT_TRUE(outcome.plaintext == first + second);
        EXPECT_TRUE(input_.Empty());
    }
}

TEST_F(EstablishedContext, RecordsInOneByteReceivesGiveThePlaintextWhole) {
    // An empty record between two others must give no plaintext and must not stop the drain.
    const std::string wire = standin::TlsRecord("abc") + standin::TlsRecord("") + standin::TlsRecord("def");
    // A list of one size of 1 per byte puts every byte in a give of its own.
    const Outcome outcome = Drain(wire, std::vector<std::size_t>(wire.size(), 1));
    EXPECT_EQ(outcome.plaintext, "abcdef");
    EXPECT_EQ(outcome.last, Decrypted::NeedMore);
}

// A wire, the plaintext its records must give, and the answer the drain must end on.
struct RecordCase {
    const char* name;
    std::string wire;
    std::string plaintext;
    Decrypted last;
};

// Failure output names the row by its name alone, not by its wire bytes.
void PrintTo(const RecordCase& row, std::ostream* out) { *out << row.name; }

class RecordCases : public EstablishedContext, public ::testing::WithParamInterface<RecordCase> {};

// Each row is read twice over the same fixture: first whole in one receive, then byte by byte.
// Both reads must give the same plaintext and the same last answer.
TEST_P(RecordCases, InOneReceiveAndByteByByte) {
    const RecordCase& row = GetParam();
    const Outcome whole = Drain(row.wire, {});
    EXPECT_EQ(whole.plaintext, row.plaintext);
    EXPECT_EQ(whole.last, row.last);
    // Clearing keeps leftovers of the first drain, such as a cut-short record or bytes after a
    // close, from being read again.
    input_.Clear();
    const Outcome dripped = Drain(row.wire, std::vector<std::size_t>(row.wire.size(), 1));
    EXPECT_EQ(dripped.plaintext, row.plaintext);
    EXPECT_EQ(dripped.last, row.last);
}

// Raises the record's last byte by one, keeping its length, for ABrokenRecordFails to expect a
// failure on it. The record must not be empty, as back() needs a last byte.
std::string BrokenTrailer(std::string record) {
    record.back() = static_cast<char>(record.back() + 1);
    return record;
}

// A header that announces a record longer than any TLS record.
std::string OversizedHeader() { return std::string("\x17\x03\x03\xff\xff", 5); }

// ALastRecordCutShortWaitsForMore keeps the first 6 bytes of a record.
// ARecordLongerThanTheInputFails fills the whole input area, a 5-byte header plus kTlsInputBytes -
// 5 bytes, so it fits in one give yet never completes. TheLongestRecordFits carries 16384 bytes in
// one record.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordCases,
    ::testing::Values(
        RecordCase{"SeveralRecordsInOneReceive",
                   standin::TlsRecord("a") + standin::TlsRecord("bc") + standin::TlsRecord("d"), "abcd",
                   Decrypted::NeedMore},
        RecordCase{"AnEmptyRecordIsPassedOver",
                   standin::TlsRecord("a") + standin::TlsRecord("") + standin::TlsRecord("b"), "ab",
                   Decrypted::NeedMore},
        RecordCase{"ACloseRecordEndsTheSession",
                   standin::TlsRecord("a") + standin::TlsCloseRecord() + standin::TlsRecord("b"), "a",
                   Decrypted::Closed},
        RecordCase{"ABrokenRecordFails", standin::TlsRecord("a") + BrokenTrailer(standin::TlsRecord("b")),
                   "a", Decrypted::Failed},
        RecordCase{"BytesThatAreNoRecordFail", standin::TlsRecord("a") + "GET / HTTP/1.0\r\n\r\n", "a",
                   Decrypted::Failed},
        RecordCase{"ALastRecordCutShortWaitsForMore",
                   standin::TlsRecord("a") + standin::TlsRecord("bcd").substr(0, 6), "a",
                   Decrypted::NeedMore},
        RecordCase{"ARecordLongerThanTheInputFails", OversizedHeader() + std::string(kTlsInputBytes - 5, 'x'),
                   "", Decrypted::Failed},
        RecordCase{"TheLongestRecordFits", standin::TlsRecord(std::string(16384, 'L')),
                   std::string(16384, 'L'), Decrypted::NeedMore}),
    [](const auto& info) { return std::string(info.param.name); });

// Records received together are each decrypted where they lie: nothing is moved until a receive
// needs the room, and then only the bytes not yet taken, to the area's start.
TEST_F(EstablishedContext, RecordsReceivedTogetherAreDecryptedWhereTheyLie) {
    const std::string first = standin::TlsRecord("first");
    const std::string second = standin::TlsRecord("second");
    const std::string third = standin::TlsRecord("third");
    // The third record is given only in part, its first 4 bytes, so the reader must stop at
    // NeedMore with them unread.
    ASSERT_TRUE(Give(first + second + third.substr(0, 4)));
    RecordReader reader(context_.get(), input_);

    // Each plaintext must point inside the bytes of its own record in area_, so the records are
    // decrypted in the input area itself.
    const DecryptStep one = reader.Next();
    ASSERT_EQ(one.what, Decrypted::Data);
    EXPECT_EQ(one.plaintext, "first");
    EXPECT_GE(one.plaintext.data(), area_.data());
    EXPECT_LT(one.plaintext.data(), area_.data() + first.size());
    const DecryptStep two = reader.Next();
    ASSERT_EQ(two.what, Decrypted::Data);
    EXPECT_EQ(two.plaintext, "second");
    EXPECT_GE(two.plaintext.data(), area_.data() + first.size());
    EXPECT_LT(two.plaintext.data(), area_.data() + first.size() + second.size());
    EXPECT_EQ(reader.Next().what, Decrypted::NeedMore);
    // After two records, the unread data starts where the third record begins; nothing has been
    // moved yet.
    EXPECT_EQ(input_.Data(), area_.data() + first.size() + second.size());

    ASSERT_TRUE(Give(third.substr(4)));
    // After this give, the unread data begins at area_'s start: the 4 bytes held back were moved
    // there, and the rest follows them.
    EXPECT_EQ(input_.Data(), area_.data());
    // The same reader goes on after the move and reads the third record whole.
    const DecryptStep three = reader.Next();
    ASSERT_EQ(three.what, Decrypted::Data);
    EXPECT_EQ(three.plaintext, "third");
}

TEST_F(EstablishedContext, AFailedDecryptionFails) {
    ASSERT_TRUE(Give(standin::TlsRecord("abc")));
    // FailCall makes DecryptMessage fail, so a well-formed record must still give Failed.
    standin::FailCall("DecryptMessage");
    RecordReader reader(context_.get(), input_);
    EXPECT_EQ(reader.Next().what, Decrypted::Failed);
}

// A plaintext size, the largest record plaintext the context is set to allow, and the number of
// records the plaintext must take.
struct EncryptCase {
    std::size_t plaintext;
    std::size_t limit;
    std::size_t records;
};

void PrintTo(const EncryptCase& row, std::ostream* out) {
    *out << row.plaintext << " bytes in records of " << row.limit;
}

class EncryptCases : public EstablishedContext, public ::testing::WithParamInterface<EncryptCase> {};

TEST_P(EncryptCases, UseAsFewRecordsAsFit) {
    const EncryptCase& row = GetParam();
    // The limit set here must come back from QueryRecordSizes as max_plaintext.
    standin::SetTlsRecordLimit(row.limit);
    RecordSizes sizes{};
    ASSERT_TRUE(QueryRecordSizes(context_.get(), sizes));
    EXPECT_EQ(sizes.max_plaintext, row.limit);
    // The plaintext cycles through a to z, so a record put in the wrong place or order breaks the
    // comparison below.
    std::string plaintext(row.plaintext, 'p');
    for (std::size_t at = 0; at < plaintext.size(); ++at) {
        plaintext[at] = static_cast<char>('a' + at % 26);
    }
    // The encrypted size is the plaintext plus one header and one trailer per record. Example: 100
    // bytes in records of 7 take 15 records, 14 full and one of 2, so the limit is 100 + 15 *
    // (header + trailer).
    const std::size_t limit = EncryptedSizeLimit(sizes, plaintext.size());
    EXPECT_EQ(limit, plaintext.size() + row.records * (sizes.header + sizes.trailer));
    std::vector<char> out(limit);
    // The area is exactly the limit, and all of it must be written.
    const std::size_t written = EncryptRecords(context_.get(), sizes, plaintext, out);
    EXPECT_EQ(written, limit);
    const std::string wire(out.data(), written);
    EXPECT_TRUE(standin::TlsPlaintextOf(wire) == plaintext);
    // Each record full but the last.
    std::size_t records = 0;
    // The walk takes each header as 5 bytes, with the record's length read big-endian from its
    // bytes 3 and 4, and each trailer as one byte.
    for (std::size_t at = 0; at + 5 <= wire.size(); ++records) {
        const std::size_t length =
            (static_cast<unsigned char>(wire[at + 3]) << 8) | static_cast<unsigned char>(wire[at + 4]);
        // Only the record that ends exactly at the wire's end may be shorter than the limit.
        EXPECT_TRUE(length == row.limit || at + 5 + length + 1 == wire.size());
        at += 5 + length + 1;
    }
    EXPECT_EQ(records, row.records);
}

// 16384 bytes fit one record and 16385 need a second. 40000 bytes need three: 16384 + 16384 +
// 7232. A limit of 1 puts each byte in a record of its own.
INSTANTIATE_TEST_SUITE_P(Requests, EncryptCases,
                         ::testing::Values(EncryptCase{1, 16384, 1}, EncryptCase{276, 16384, 1},
                                           EncryptCase{16384, 16384, 1}, EncryptCase{16385, 16384, 2},
                                           EncryptCase{40000, 16384, 3}, EncryptCase{100, 7, 15},
                                           EncryptCase{5, 1, 5}));

TEST_F(EstablishedContext, ARefusedEncryptionWritesNothing) {
    RecordSizes sizes{};
    ASSERT_TRUE(QueryRecordSizes(context_.get(), sizes));
    std::vector<char> out(EncryptedSizeLimit(sizes, 3));
    // With EncryptMessage failing, EncryptRecords returns 0 even though the area is large enough.
    standin::FailCall("EncryptMessage");
    EXPECT_EQ(EncryptRecords(context_.get(), sizes, "abc", out), 0u);
}

TEST_F(EstablishedContext, AnAreaTooSmallForTheRecordsWritesNothing) {
    RecordSizes sizes{};
    ASSERT_TRUE(QueryRecordSizes(context_.get(), sizes));
    // An area one byte short of EncryptedSizeLimit must make EncryptRecords return 0.
    std::vector<char> out(EncryptedSizeLimit(sizes, 3) - 1);
    EXPECT_EQ(EncryptRecords(context_.get(), sizes, "abc", out), 0u);
}

// The handshake: the client's first token, then the server's answer however it is cut, and the
// records that came with it kept for the record layer.
class HandshakeSteps : public ::testing::Test {
protected:
    // Only the credentials are acquired here. Each test drives its own handshake on context_ and
    // input_.
    void SetUp() override {
        standin::ClearFailures();
        ASSERT_TRUE(AcquireClientCredentials(credentials_));
    }

    platform::UniqueCredentials credentials_;
    platform::UniqueSecurityContext context_;
    std::vector<char> area_ = std::vector<char>(kTlsInputBytes);
    TlsInput input_{std::span<char, kTlsInputBytes>(area_.data(), kTlsInputBytes)};
};

TEST_F(HandshakeSteps, TheFirstTokenNamesTheHost) {
    Handshake handshake(credentials_, context_, kHostName);
    HandshakeOutput output;
    ASSERT_EQ(handshake.Start(output), HandshakeProgress::NeedInput);
    // Start must hand out a token, and its bytes must equal standin::TlsClientHello for the same
    // host name.
    ASSERT_TRUE(output.token);
    EXPECT_EQ(std::string(static_cast<const char*>(output.token.get()), output.token_size),
              standin::TlsClientHello(kHostName));
}

TEST_F(HandshakeSteps, TheAnswerCutAnywhereCompletesItAndRecordsAfterItAreKept) {
    const std::string record = standin::TlsRecord("early");
    const std::string wire = standin::TlsServerAnswer(kHostName) + record;
    // Every cut of the answer plus a trailing record is tried, with a fresh handshake for each cut
    // on the same context_ owner.
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Handshake handshake(credentials_, context_, kHostName);
        HandshakeOutput output;
        ASSERT_EQ(handshake.Start(output), HandshakeProgress::NeedInput);
        input_.Clear();
        // The first cut bytes go into the input's space as one receive; the casts to long serve
        // the iterator arithmetic.
        std::copy(wire.begin(), wire.begin() + static_cast<long>(cut), input_.Space().begin());
        input_.Received(cut);
        // When the cut falls at or past the answer's end, this step already gives Done. The rest
        // then lands in the input after it, and no second step is made.
        HandshakeProgress progress = handshake.Continue(input_, output);
        // The rest arrives: before the next step when the answer is not whole yet, after it else.
        std::copy(wire.begin() + static_cast<long>(cut), wire.end(), input_.Space().begin());
        input_.Received(wire.size() - cut);
        if (progress == HandshakeProgress::NeedInput) {
            progress = handshake.Continue(input_, output);
        }
        ASSERT_EQ(progress, HandshakeProgress::Done);
        // Whatever the cut, the input ends holding exactly the trailing record: Continue took the
        // answer and kept every byte after it.
        EXPECT_EQ(std::string(input_.Data(), input_.Size()), record);
    }
}

TEST_F(HandshakeSteps, AnAnswerThatIsNoHandshakeFails) {
    Handshake handshake(credentials_, context_, kHostName);
    HandshakeOutput output;
    ASSERT_EQ(handshake.Start(output), HandshakeProgress::NeedInput);
    // Plain HTTP bytes in place of the server's answer must give Failed.
    const std::string plain = "HTTP/1.0 400 Bad Request\r\n\r\n";
    std::copy(plain.begin(), plain.end(), input_.Space().begin());
    input_.Received(plain.size());
    EXPECT_EQ(handshake.Continue(input_, output), HandshakeProgress::Failed);
}

TEST_F(HandshakeSteps, ARefusedFirstStepFails) {
    Handshake handshake(credentials_, context_, kHostName);
    HandshakeOutput output;
    // When the first step is refused, Start must fail and leave context_ empty.
    standin::FailCall("InitializeSecurityContextA");
    EXPECT_EQ(handshake.Start(output), HandshakeProgress::Failed);
    EXPECT_FALSE(context_);
}

TEST(TlsObjects, AreAllGivenBack) {
    // Every test above has ended: its owners released what they held.
    EXPECT_EQ(standin::OpenSecurityObjectCount(), 0);
}

// What the server sent first, read for a protocol older than TLS 1.2: its alert, or the version
// its ServerHello chose.
struct FirstAnswer {
    const char* name;
    std::string bytes;
    bool older;
};

void PrintTo(const FirstAnswer& row, std::ostream* out) { *out << row.name; }

class FirstAnswers : public ::testing::TestWithParam<FirstAnswer> {};

TEST_P(FirstAnswers, TellAnOlderProtocol) {
    // AnswersWithAnOlderProtocol sees only these bytes; a cut-short, plain or empty answer must
    // read as not older.
    EXPECT_EQ(AnswersWithAnOlderProtocol(GetParam().bytes), GetParam().older);
}

// Builds a byte string from small integers, each cast to char, so rows can give bytes by value.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// CutShort is ServerHelloTls10 without its last byte, and CertificateMessage differs from
// ServerHelloTls10 only in its sixth byte; both must read as not older.
INSTANTIATE_TEST_SUITE_P(
    Answers, FirstAnswers,
    ::testing::Values(FirstAnswer{"ProtocolVersionAlert", Bytes({21, 3, 1, 0, 2, 2, 70}), true},
                      // As a server of TLS 1.3 alone answers a client that offers TLS 1.2 at most.
                      FirstAnswer{"ProtocolVersionAlertOfANewerServer", Bytes({21, 3, 3, 0, 2, 2, 70}),
                                  false},
                      FirstAnswer{"HandshakeFailureAlert", Bytes({21, 3, 3, 0, 2, 2, 40}), false},
                      FirstAnswer{"WarningLevelAlert", Bytes({21, 3, 3, 0, 2, 1, 70}), false},
                      FirstAnswer{"ServerHelloTls10", Bytes({22, 3, 1, 0, 80, 2, 0, 0, 76, 3, 1}), true},
                      FirstAnswer{"ServerHelloTls11", Bytes({22, 3, 2, 0, 80, 2, 0, 0, 76, 3, 2}), true},
                      FirstAnswer{"ServerHelloTls12", Bytes({22, 3, 3, 0, 80, 2, 0, 0, 76, 3, 3}), false},
                      FirstAnswer{"CertificateMessage", Bytes({22, 3, 1, 0, 80, 11, 0, 0, 76, 3, 1}), false},
                      FirstAnswer{"CutShort", Bytes({22, 3, 1, 0, 80, 2, 0, 0, 76, 3}), false},
                      FirstAnswer{"PlainHttp", "HTTP/1.0 400 Bad Request\r\n", false},
                      FirstAnswer{"Nothing", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::web
