/*
 * Builds the table of web-client response cases once and derives from each row the forms the test
 * layers use: the joined response bytes, the text the caller should get, the peer's send calls and
 * a fuzz-target seed. BuildCases fills the rows with designated initializers, and WebCases keeps
 * them in a function-local static so every caller shares one vector. PeerCases filters that vector
 * for loopback replay, and PeerSendsOf splits a row into sends. FuzzSeedOf turns those sends into
 * cut positions or, when there are none, looks for a repeat that shortens the response. LongBody
 * and OkResponse build the large and the simple responses that rows are made of.
 */
#include "web_cases.h"

#include <algorithm>
#include <ostream>

#include "caller_sizes.h"

namespace kelpa::test {

using namespace std::string_literals;

namespace {

// The most a body or a header line may hold: the caller's body buffer less its NUL.
constexpr std::size_t kLongestText = contract::kBodyBufferBytes - 1;
// The longest Content-Length value text the reader keeps (its 256-byte area less the NUL).
constexpr std::size_t kLongestLengthText = 255;
// 1 << 20 is 1,048,576 bytes, the body of SendsOneMebibyte, far past kLongestText.
constexpr std::size_t kOneMebibyte = 1 << 20;
// 100 * 1024 is 102,400 characters, the header line of SendsAHeaderLineOfOneHundredKibibytes.
constexpr std::size_t kHundredKibibytes = 100 * 1024;
// Sends of large responses: several receives of the client's each.
constexpr std::size_t kLargeSendBytes = 4096;
// Four times kLargeSendBytes: a mebibyte body behind OkResponse's header goes out in 65 sends, the
// last one short.
constexpr std::size_t kHostileSendBytes = 16 * 1024;

// The fuzz target's input: a control byte with the number of cuts in its low four bits and the
// repeat choice in the next two, and each cut in two bytes, low byte first (so below 65,536).
constexpr std::size_t kSeedCutsMax = 15;
// A cut is written in two bytes, so every cut, and therefore the whole response, must stay below
// 65,536 before FuzzSeedOf writes any cuts.
constexpr std::size_t kSeedCutLimit = 1 << 16;
// The cut count takes bits 0 to 3, since kSeedCutsMax is 15, so the repeat index goes in bits 4
// and 5: three cuts give 0x03, and no cuts with index 3 give 0x30.
constexpr int kSeedRepeatShift = 4;
// Index 0 means no repetition, so the seed carries the response whole; FuzzSeedOf tries the
// indices from last to first and stops before 0.
constexpr std::size_t kSeedRepeats[] = {1, 2, 64, 1024};

// Concatenates `times` copies of `piece`, so Repeated("ab", 3) is "ababab" and a count of 0 gives
// an empty string; the reserve lets the loop append without regrowing.
std::string Repeated(const std::string& piece, std::size_t times) {
    std::string whole;
    whole.reserve(piece.size() * times);
    for (std::size_t copy = 0; copy < times; ++copy) {
        whole += piece;
    }
    return whole;
}

// "the document, compressed" as gzip makes it (no name, no time): a NUL in its fourth byte.
const std::string kGzipBody =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x2b\xc9\x48\x55\x48\xc9\x4f\x2e\xcd\x4d\xcd\x2b\xd1\x51\x48"
    "\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\x01\x00\xaf\xf8\xcf\xb3\x18\x00\x00\x00"s;

// The shortest 200 header, put in front of long bodies so that only the body's length decides the
// limit rows.
const std::string kOkHeader = "HTTP/1.0 200 OK\r\nServer: test\r\n\r\n";
// "X-Long: " is 8 characters, so this line is exactly kLongestText characters long.
const std::string kHeaderLineToTheLimit = "X-Long: " + std::string(kLongestText - 8, 'v');
// Seven characters taken off instead of eight makes the line kLongestText + 1 characters, one past
// the limit.
const std::string kHeaderLinePastTheLimit = "X-Long: " + std::string(kLongestText - 7, 'v');

// Rows that leave out `reading` expect Reading::Body. The rows with cuts EndWithHeaderChunk also
// use PeerEnding::Stall, so a request that waited for more bytes would hang instead of passing.
std::vector<WebCase> BuildCases() {
    constexpr Reading kFailed = Reading::Failed;
    constexpr Reading kTooLarge = Reading::TooLarge;
    constexpr Cuts kHeaderChunk = Cuts::EndWithHeaderChunk;
    return {
        // The status.
        {.name = "OkWithBody",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello"},
         .body = "hello",
         .why = "the plain case: a status line with 200, a header line, the empty line and the body"},
        {.name = "NotFound",
         .chunks = {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
         .reading = kFailed,
         .why = "404 before any line with 200 fails the request; the connection is closed at once"},
        {.name = "Forbidden",
         .chunks = {"HTTP/1.1 403 Forbidden\r\n\r\nno"},
         .reading = kFailed,
         .why = "403 fails like 404"},
        {.name = "ServerError",
         .chunks = {"HTTP/1.1 500 Internal Server Error\r\n\r\noops"},
         .reading = kFailed,
         .why = "500 fails like 404"},
        {.name = "FiveHundredInAHeaderLineBeforeTheOkLine",
         .chunks = {"HTTP/1.1 302 Found\r\nContent-Length: 1500\r\n\r\nmoved"},
         .reading = kFailed,
         .why = "every line up to the first with 200 is searched for the failure codes, anywhere in it: "
                "\"1500\" holds 500"},
        {.name = "FailureCodesAfterTheOkLineDoNothing",
         .chunks = {"HTTP/1.0 200 OK\r\nX-Note: 404\r\nX-Other: 500\r\n\r\nok"},
         .body = "ok",
         .why = "once a line has held 200, the failure codes are no longer looked for"},
        {.name = "AnyLineWithTwoHundredAcceptsTheStatus",
         .chunks = {"HTTP/1.1 301 Moved\r\nX-Id: 2004\r\nX-Note: 404\r\n\r\nok"},
         .body = "ok",
         .why = "the status is accepted by the first line holding 200, not only by the status line"},
        {.name = "DripsAFailureStatus",
         .chunks = {"HTTP/1.0 404 Not Found\r\n\r\nmissing"},
         .reading = kFailed,
         .why = "a status line that arrives a byte per receive is examined whole all the same",
         .drip = true,
         .hostile = true},
        {.name = "AFailureStatusWithoutLineFeedIsNeverExamined",
         .chunks = {"HTTP/1.0 404 Not Found"},
         .body = "HTTP/1.0 404 Not Found",
         .why = "a line is examined when its LF comes; without one it is the line in progress, which "
                "the end of the response makes the body"},
        {.name = "SendsNoStatusLine",
         .chunks = {"Content-Type: text/plain\r\nServer: x\r\n\r\nno status"},
         .body = "no status",
         .why = "no line says 200, but none says 403, 404 or 500 either",
         .hostile = true},

        // Lines and the empty line.
        {.name = "LinesEndedByLineFeedAlone",
         .chunks = {"HTTP/1.0 200 OK\nServer: x\n\nhello"},
         .body = "hello",
         .why = "CR bytes are dropped from the header, so LF alone ends a line"},
        {.name = "BodyKeepsItsCarriageReturns",
         .chunks = {"HTTP/1.0 200 OK\r\n\r\none\r\ntwo\r\n"},
         .body = "one\r\ntwo\r\n",
         .why = "only the header's CR bytes are dropped; the body is stored as received"},
        {.name = "NoEmptyLineLastLineWithLineFeed",
         .chunks = {"HTTP/1.0 200 OK\r\nServer: x\r\n"},
         .body = "",
         .why = "without the empty line, the end of the response leaves an empty line in progress: "
                "the body is empty and the request returns 0"},
        {.name = "NoEmptyLineLastLineWithoutLineFeed",
         .chunks = {"HTTP/1.0 200 OK\r\nServer: x\r\nlast words\r"},
         .body = "last words",
         .why = "the line in progress, without its CR, is the body"},
        {.name = "NoHeaderAtAll",
         .chunks = {"plain\r text"},
         .body = "plain text",
         .why = "a single line without LF is all body, less its CR bytes"},
        {.name = "EmptyBody",
         .chunks = {"HTTP/1.0 200 OK\r\n\r\n"},
         .body = "",
         .why = "a complete header and no body: the request returns 0 and writes nothing"},
        {.name = "ClosedBeforeAnything",
         .chunks = {""},
         .body = "",
         .why = "a server that closes without a byte: the request returns 0 and shows no message"},

        // Content-Length: only zero against non-zero matters.
        {.name = "ContentLengthNeverBoundsTheReading",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"},
         .body = "abcdef",
         .why = "a value other than 0 only lets the reading go on to the end of the connection"},
        {.name = "NegativeContentLengthReadsOn",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nabc"},
         .body = "abc",
         .why = "a negative value is not 0"},
        {.name = "ContentLengthNameIsCaseSensitive",
         .chunks = {"HTTP/1.0 200 OK\r\ncontent-length: 0\r\n\r\nabc"},
         .body = "abc",
         .why = "the name is searched for as written, so this 0 is not seen"},
        {.name = "ContentLengthNeedsItsBlank",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length:0\r\n\r\nabc"},
         .body = "abc",
         .why = "the name is searched for with its one blank"},
        {.name = "AContentLengthPastTheIntegerRange",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 12345678901234567890\r\n\r\nbig"},
         .body = "big",
         .why = "a value past the integer range is read as the largest integer, not 0"},
        {.name = "ContentLengthZeroWithNothingAfterTheHeader",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
         .body = "",
         .why = "a Content-Length of 0 ends the reading with the header's chunk, here with no body",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},
        {.name = "ContentLengthZero",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nabcdef"},
         .body = "abcdef",
         .why = "the bytes after the empty line in the header's chunk are the body, and nothing more is "
                "received: the peer stalls, the request does not wait for it",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},
        {.name = "ContentLengthWithTwoBlanksIsZero",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length:  7\r\n\r\nabcdef"},
         .body = "abcdef",
         .why = "the value text ends at the second blank, so it is empty, which reads as 0",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},
        {.name = "ContentLengthWithoutDigitsIsZero",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: none\r\n\r\nabcdef"},
         .body = "abcdef",
         .why = "a value without digits reads as 0",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},
        {.name = "ContentLengthValueEndsAtSemicolon",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 0;12\r\n\r\nabcdef"},
         .body = "abcdef",
         .why = "the value text ends at \";\"",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},
        {.name = "TheLastContentLengthCounts",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX: Content-Length: 00\r\n\r\nabcdef"},
         .body = "abcdef",
         .why = "each line holding the name, anywhere in it, sets the value again",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},
        {.name = "ContentLengthBeforeTheStatusLine",
         .chunks = {"X: Content-Length: 0\r\nHTTP/1.0 200 OK\r\n\r\nabcdef"},
         .body = "abcdef",
         .why = "the name counts in any header line, also before the status line",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},

        // NUL bytes.
        {.name = "NulBytesInTheBody",
         .chunks = {"HTTP/1.0 200 OK\r\n\r\nab\0cd\0"s},
         .body = "ab\0cd\0"s,
         .why = "the body is stored with its NUL bytes; the caller gets the text before the first"},
        {.name = "CompressedAlthoughNotOffered",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 44\r\n\r\n"s + kGzipBody},
         .body = kGzipBody,
         .why = "the request offers only identity; a server that compresses anyway has its body passed on "
                "undecoded, and the caller gets the three bytes before the stream's first NUL"},
        {.name = "NulBytesRightAfterTheEmptyLineStartTheBody",
         .chunks = {"HTTP/1.0 200 OK\r\n\r\n\0\0x"s, "yz"},
         .body = "\0\0xyz"s,
         .why = "the rest of the header's chunk is copied by the receive's count, NUL bytes included; "
                "the caller's text is then empty and the request returns 0"},
        {.name = "SendsOnlyNulBytes",
         .chunks = {std::string(64, '\0')},
         .body = "",
         .why = "every chunk begins with a NUL: the scan of each ends at once, and nothing is a body",
         .hostile = true},
        {.name = "ANulByteInAHeaderChunkDropsTheRestOfThatChunk",
         .chunks = {"HTTP/1.0 200 OK\r\nX: a\0junk\r\n\r\nlost"s, "\r\n\r\nbody"},
         .body = "body",
         .why =
             "\"junk\" after the NUL never reaches the line; the next chunk goes on with the line \"X: a\"",
         .cuts = Cuts::AsGiven},
        {.name = "ANulByteBeforeTheFailureCodeHidesIt",
         .chunks = {"HTTP/1.1 \0"
                    "404 Not Found\r\n"s,
                    "\r\nbody"},
         .body = "body",
         .why = "the line ends at the NUL, before \"404\"",
         .cuts = Cuts::AsGiven},

        // Sends, endings and pace.
        {.name = "OkInManyPieces",
         .chunks = {OkResponse("a body in pieces")},
         .body = "a body in pieces",
         .why = "the response in sends of seven bytes, which the client may receive in any grouping",
         .send_bytes = 7},
        {.name = "DripsOneByteAtATime",
         .chunks = {OkResponse("the body, whole")},
         .body = "the body, whole",
         .why = "a byte per receive: every line and the body are assembled across receives",
         .drip = true,
         .hostile = true},
        {.name = "ResetAfterTheResponse",
         .chunks = {OkResponse("then a reset")},
         .body = "then a reset",
         .why = "servers that close with the request's two unannounced bytes unread answer with a reset, "
                "which ends the response like a close",
         .ending = PeerEnding::Reset,
         .request_end_unread = true},
        {.name = "ResetsMidBody",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nthe first part"},
         .body = "the first part",
         .why = "what arrived before the reset is the response: the body's length never bounds the reading",
         .ending = PeerEnding::Reset,
         .hostile = true},

        // The limits.
        {.name = "BodyOf65535Bytes",
         .chunks = {kOkHeader + LongBody(kLongestText)},
         .body = LongBody(kLongestText),
         .why = "the largest body fits the response buffer with its NUL and is returned whole",
         .send_bytes = kLargeSendBytes},
        {.name = "BodyOf65536BytesFailsWhole",
         .chunks = {kOkHeader + LongBody(kLongestText + 1)},
         .reading = kTooLarge,
         .why = "a body one byte over fails the request rather than being cut",
         .send_bytes = kLargeSendBytes},
        {.name = "AResponseRepeatedPastTheBodyLimit",
         .chunks = {Repeated("HTTP/1.0 200 OK\r\n\r\n" + Repeated("0123456789abcdef", 4), 1024)},
         .reading = kTooLarge,
         .why = "everything after the first empty line is body, which here grows past the limit",
         .send_bytes = kLargeSendBytes},
        {.name = "SendsOneMebibyte",
         .chunks = {OkResponse(std::string(kOneMebibyte, 'm'))},
         .reading = kTooLarge,
         .why = "a body far past the limit fails; nothing is written past the caller's 65,536 bytes",
         .send_bytes = kHostileSendBytes,
         .hostile = true},
        {.name = "AHeaderLineOf65535CharactersFits",
         .chunks = {"HTTP/1.0 200 OK\r\n" + kHeaderLineToTheLimit + "\r\n\r\nok"},
         .body = "ok",
         .why = "the longest header line fits the response buffer, which holds the line being assembled",
         .send_bytes = kLargeSendBytes},
        {.name = "ALineInProgressOf65535CharactersIsTheBody",
         .chunks = {"HTTP/1.0 200 OK\r\n" + kHeaderLineToTheLimit},
         .body = kHeaderLineToTheLimit,
         .why = "without a line end, the longest line in progress is the body",
         .send_bytes = kLargeSendBytes},
        {.name = "AHeaderLineOf65536CharactersFails",
         .chunks = {"HTTP/1.0 200 OK\r\n" + kHeaderLinePastTheLimit + "\r\n\r\nok"},
         .reading = kTooLarge,
         .why = "a header line one character over fails the request",
         .send_bytes = kLargeSendBytes},
        {.name = "ALineRepeatedPastTheLimit",
         .chunks = {Repeated("X-Long: " + Repeated("0123456789abcdef", 4), 1024)},
         .reading = kTooLarge,
         .why = "a line in progress past the limit fails, also when the response ends without a line end",
         .send_bytes = kLargeSendBytes},
        {.name = "SendsAHeaderLineOfOneHundredKibibytes",
         .chunks = {"HTTP/1.0 200 OK\r\nX-Long: " + std::string(kHundredKibibytes, 'h') + "\r\n\r\nbody"},
         .reading = kTooLarge,
         .why = "a header line far past the limit fails",
         .send_bytes = kHostileSendBytes,
         .hostile = true},
        {.name = "AContentLengthTextOf255ZerosFits",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::string(kLongestLengthText, '0') +
                    "\r\n\r\nabc"},
         .body = "abc",
         .why = "the longest value text fits, and its value is 0",
         .cuts = kHeaderChunk,
         .ending = PeerEnding::Stall},
        {.name = "AContentLengthTextOf256ZerosFails",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::string(kLongestLengthText + 1, '0') +
                    "\r\n\r\nabc"},
         .reading = kTooLarge,
         .why = "a value text one character over fails the request"},
        {.name = "SendsAContentLengthOfTwoHundredFiftyFiveCharacters",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::string(kLongestLengthText, '7') +
                    "\r\n\r\nbody"},
         .body = "body",
         .why = "the longest value text fits; its value, past the integer range, is not 0",
         .hostile = true},
        {.name = "SendsAContentLengthOfThreeHundredCharacters",
         .chunks = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::string(300, '7') + "\r\n\r\nbody"},
         .reading = kTooLarge,
         .why = "a value text far past its area fails the request",
         .hostile = true},
    };
}

}  // namespace

// gtest finds this overload by argument-dependent lookup and prints a row by its name alone, not
// its chunks, which can run to a mebibyte.
void PrintTo(const WebCase& row, std::ostream* out) { *out << row.name; }

const std::vector<WebCase>& WebCases() {
    // Built on the first call only; C++ makes that one initialization thread-safe, and every later
    // call returns a reference to the same vector.
    static const std::vector<WebCase> cases = BuildCases();
    return cases;
}

// `hostile` splits the replayable rows into two disjoint sets, so each row whose cuts are not
// AsGiven appears in exactly one of PeerCases(true) and PeerCases(false). The rows are returned as
// copies.
std::vector<WebCase> PeerCases(bool hostile) {
    std::vector<WebCase> chosen;
    for (const WebCase& row : WebCases()) {
        if (row.cuts != Cuts::AsGiven && row.hostile == hostile) {
            chosen.push_back(row);
        }
    }
    return chosen;
}

// A row with one chunk gives that chunk back unchanged, and an empty chunk list gives an empty
// string.
std::string ResponseOf(const WebCase& row) {
    std::string response;
    for (const std::string& chunk : row.chunks) {
        response += chunk;
    }
    return response;
}

// Failed and TooLarge rows give an empty text even when `body` is set.
std::string CallerTextOf(const WebCase& row) {
    if (row.reading != Reading::Body) {
        return {};
    }
    // For NulBytesInTheBody, "ab\0cd\0" gives "ab". When there is no NUL, find returns npos and
    // substr keeps the whole body.
    return row.body.substr(0, row.body.find('\0'));
}

std::vector<std::string> PeerSendsOf(const WebCase& row) {
    // With no send size, the row's own chunks are the sends; ClosedBeforeAnything therefore sends
    // its single empty chunk.
    if (row.send_bytes == 0) {
        return row.chunks;
    }
    const std::string response = ResponseOf(row);
    std::vector<std::string> sends;
    // Fixed-size slices, with the last one holding the remainder: at 7 bytes, a 68-byte response
    // gives nine sends and the last holds 5 bytes. An empty response with a send size set gives no
    // sends at all.
    for (std::size_t from = 0; from < response.size(); from += row.send_bytes) {
        sends.push_back(response.substr(from, row.send_bytes));
    }
    return sends;
}

std::string FuzzSeedOf(const WebCase& row) {
    const std::string response = ResponseOf(row);
    // The sends, as cuts, where the fuzz input can say them all.
    std::vector<std::size_t> cuts;
    const std::vector<std::string> sends = PeerSendsOf(row);
    // Cuts are written only when there are several sends, at most 15 cut positions, and the
    // response is under 65,536 bytes, so every cut fits in two bytes. Otherwise `cuts` stays empty
    // and the response goes into the seed whole or as a repeated part.
    if (sends.size() > 1 && sends.size() - 1 <= kSeedCutsMax && response.size() < kSeedCutLimit) {
        std::size_t at = 0;
        // Each cut is a running sum of send sizes. The end of the last send is the end of the
        // response and is not a cut, so two chunks give one cut at the first chunk's size.
        for (std::size_t send = 0; send + 1 < sends.size(); ++send) {
            at += sends[send].size();
            cuts.push_back(at);
        }
    }
    // The shortest part that repeated gives the response, for a response with no cuts.
    std::size_t repeat_choice = 0;
    std::string part = response;
    // The loop runs only when there are no cuts. It tries 1024, then 64, then 2 copies and keeps
    // the first count that divides the length and rebuilds the response. For
    // AResponseRepeatedPastTheBodyLimit the response is 83 × 1024 = 84,992 bytes, too long for
    // cuts, so choice 3 wins and `part` is 83 bytes.
    for (std::size_t choice = std::size(kSeedRepeats) - 1; cuts.empty() && choice > 0; --choice) {
        const std::size_t times = kSeedRepeats[choice];
        // Without the emptiness check, an empty response would pass the divisibility test for
        // every count; with it, repeat_choice stays 0.
        if (!response.empty() && response.size() % times == 0 &&
            Repeated(response.substr(0, response.size() / times), times) == response) {
            repeat_choice = choice;
            part = response.substr(0, response.size() / times);
            break;
        }
    }
    // The shift binds tighter than |, so the byte is the cut count ORed with the repeat index
    // moved into bits 4 and 5. A seed never has both set, because repetition is tried only without
    // cuts.
    std::string seed(1, static_cast<char>(cuts.size() | repeat_choice << kSeedRepeatShift));
    for (const std::size_t cut : cuts) {
        // Low byte first: a cut at 300 is written as 0x2C and then 0x01.
        seed += static_cast<char>(cut & 0xFF);
        seed += static_cast<char>(cut >> 8);
    }
    seed += part;
    // A seed over the fuzz tool's input length becomes empty. SendsOneMebibyte gives an empty seed
    // because its response is too long for cuts, and the header in front of its 'm' bytes stops
    // any repeat from matching.
    return seed.size() <= kLargestFuzzSeedBytes ? seed : std::string();
}

// Precondition: `size` is at least 2, so that front() and back() are different bytes; LongBody(5)
// is "<bbb>".
std::string LongBody(std::size_t size) {
    std::string body(size, 'b');
    body.front() = '<';
    body.back() = '>';
    return body;
}

// Three header lines and the empty line, with no Content-Length, so the reader takes everything
// after the header as the body until the connection ends.
std::string OkResponse(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nServer: test-peer\r\n\r\n" + body;
}

}  // namespace kelpa::test
