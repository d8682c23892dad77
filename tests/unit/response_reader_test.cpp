// The response reader, fed as the exchange feeds it: chunk after chunk until it answers, then the
// end of the response. Every row of the web cases (web_cases.h) is cut at every position (into
// two and three chunks, into receive chunks and into single bytes) and must give the row's reading
// every time; a row whose reading depends on the cuts says how, and one that is a case of its own
// chunks is fed those. The seeds of the reader's fuzz target must be the rows'.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_seeds.h"
#include "response_cuts.h"
#include "response_reader.h"
#include "web_cases.h"

#ifndef KELPA_FUZZ_CORPUS_DIR
#error "the test build passes KELPA_FUZZ_CORPUS_DIR, the folder of the response reader's fuzz seeds"
#endif

namespace kelpa::web {
namespace {

using test::Cuts;
using test::FuzzSeedOf;
using test::ResponseOf;
using test::WebCase;
using test::WebCases;

struct Outcome {
    ReadProgress progress;
    std::string body;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    static const char* const kNames[] = {"NeedMore", "Finished", "Failed", "TooLarge"};
    return out << kNames[static_cast<int>(outcome.progress)] << " body of " << outcome.body.size()
               << " bytes \"" << outcome.body.substr(0, 80) << "\"";
}

// Feeds `response` cut at `cuts` (ascending offsets; empty chunks are not fed, as a receive never
// hands over zero bytes) until the reader answers, then ends the response if it has not; checks
// that the buffer holds the body NUL-terminated, or the empty string when the reading did not
// finish.
Outcome ReadCut(std::string_view response, const std::vector<std::size_t>& cuts) {
    std::vector<char> buffer(kResponseBufferBytes, '\x55');
    ResponseReader reader(std::span<char, kResponseBufferBytes>(buffer.data(), kResponseBufferBytes));
    ReadProgress progress = ReadProgress::NeedMore;
    std::size_t from = 0;
    for (std::size_t at = 0; at <= cuts.size() && progress == ReadProgress::NeedMore; ++at) {
        const std::size_t to = at < cuts.size() ? cuts[at] : response.size();
        if (to > from) {
            progress = reader.Feed(response.data() + from, to - from);
            from = to;
        }
    }
    if (progress == ReadProgress::NeedMore) {
        progress = reader.EndOfResponse();
    }
    Outcome outcome{progress, std::string(reader.Body())};
    const std::size_t terminator = progress == ReadProgress::Finished ? outcome.body.size() : 0;
    EXPECT_EQ(buffer[terminator], '\0');
    EXPECT_EQ(std::string(buffer.data(), outcome.body.size()), outcome.body);
    return outcome;
}

// Up to this length a response is cut into two and into three chunks at every pair of positions
// (each cut reads the response again into a fresh 64 KiB buffer, so the pairs of a longer one
// would take minutes under the sanitizers); no chunk is empty.
constexpr test::CutPlan kResponseCutPlan{128, false};

// The ways a response of `size` bytes is cut, each a list of ascending offsets: those of kResponseCutPlan,
// and into the client's receive chunks.
std::vector<std::vector<std::size_t>> CutsOf(std::size_t size) {
    std::vector<std::vector<std::size_t>> ways = test::CutsOf(size, kResponseCutPlan);
    std::vector<std::size_t> received;
    for (std::size_t cut = kReceiveChunkBytes; cut < size; cut += kReceiveChunkBytes) {
        received.push_back(cut);
    }
    ways.push_back(std::move(received));
    return ways;
}

// The row's own chunks, as offsets.
std::vector<std::size_t> ChunkStarts(const WebCase& row) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    for (std::size_t chunk = 0; chunk + 1 < row.chunks.size(); ++chunk) {
        at += row.chunks[chunk].size();
        cuts.push_back(at);
    }
    return cuts;
}

// What the row says the reading of its response cut at `cuts` gives.
Outcome ExpectedAt(const WebCase& row, std::string_view response, const std::vector<std::size_t>& cuts) {
    static const ReadProgress kProgressOf[] = {ReadProgress::Finished, ReadProgress::Failed,
                                               ReadProgress::TooLarge};
    const ReadProgress progress = kProgressOf[static_cast<int>(row.reading)];
    if (row.cuts != Cuts::EndWithHeaderChunk) {
        return {progress, row.body};
    }
    // The body is the rest of the chunk that holds the header's last byte.
    const std::size_t header_end = response.size() - row.body.size();
    const auto chunk_end = std::lower_bound(cuts.begin(), cuts.end(), header_end);
    const std::size_t body_end = chunk_end == cuts.end() ? response.size() : *chunk_end;
    return {progress, std::string(response.substr(header_end, body_end - header_end))};
}

class WebCaseReadings : public ::testing::TestWithParam<WebCase> {};

TEST_P(WebCaseReadings, GiveTheRowsReadingWhereverTheChunksEnd) {
    const WebCase& row = GetParam();
    const std::string response = ResponseOf(row);
    const std::vector<std::vector<std::size_t>> ways =
        row.cuts == Cuts::AsGiven ? std::vector<std::vector<std::size_t>>{ChunkStarts(row)}
                                  : CutsOf(response.size());
    for (const std::vector<std::size_t>& cuts : ways) {
        const Outcome expected = ExpectedAt(row, response, cuts);
        const Outcome outcome = ReadCut(response, cuts);
        ASSERT_EQ(outcome, expected) << test::Described(cuts, "in one chunk") << ": " << row.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Responses, WebCaseReadings, ::testing::ValuesIn(WebCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// fuzz/corpus/response_reader/ holds the fuzz target's seeds: one per row of the web cases, named
// after it, and nothing else (a row too large for the target's inputs has none).
test::FuzzSeeds ResponseSeedsOfTheRows() {
    test::FuzzSeeds seeds;
    for (const WebCase& row : WebCases()) {
        if (std::string seed = FuzzSeedOf(row); !seed.empty()) {
            seeds.emplace(row.name, std::move(seed));
        }
    }
    return seeds;
}

TEST(ResponseReaderFuzzSeeds, AreTheRowsOfTheWebCases) {
    test::ExpectSeedFolder(
        KELPA_FUZZ_CORPUS_DIR, ResponseSeedsOfTheRows(),
        "kelpa_unit_tests --gtest_also_run_disabled_tests "
        "--gtest_filter=ResponseReaderFuzzSeeds.DISABLED_WriteThemFromTheWebCases writes them anew");
}

TEST(ResponseReaderFuzzSeeds, DISABLED_WriteThemFromTheWebCases) {
    test::WriteSeedFolder(KELPA_FUZZ_CORPUS_DIR, ResponseSeedsOfTheRows());
}

TEST(ResponseReader, ChunksAfterTheAnswerAreIgnored) {
    std::vector<char> buffer(kResponseBufferBytes);
    ResponseReader reader(std::span<char, kResponseBufferBytes>(buffer.data(), kResponseBufferBytes));
    const std::string failed = "HTTP/1.0 404 Not Found\r\n";
    ASSERT_EQ(reader.Feed(failed.data(), failed.size()), ReadProgress::Failed);
    const std::string more = "\r\nbody";
    EXPECT_EQ(reader.Feed(more.data(), more.size()), ReadProgress::Failed);
    EXPECT_EQ(reader.EndOfResponse(), ReadProgress::Failed);
    EXPECT_EQ(reader.Body(), "");
}

struct DecimalCase {
    const char* text;
    int value;
};

class ContentLengthValue : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ContentLengthValue, ReadsAsAtoiDoes) {
    EXPECT_EQ(LeadingDecimalValue(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ContentLengthValue,
                         ::testing::Values(DecimalCase{"0", 0}, DecimalCase{"1500", 1500},
                                           DecimalCase{"00", 0}, DecimalCase{"+0", 0}, DecimalCase{"-0", 0},
                                           DecimalCase{"-5", -5}, DecimalCase{"+7", 7},
                                           DecimalCase{"\t\v\f7", 7}, DecimalCase{"12abc", 12},
                                           DecimalCase{"abc", 0}, DecimalCase{"", 0}, DecimalCase{"+", 0},
                                           DecimalCase{"-x", 0}, DecimalCase{"99999999999", 2147483647},
                                           DecimalCase{"-99999999999", -2147483647 - 1},
                                           DecimalCase{"2147483648", 2147483647}));

}  // namespace
}  // namespace kelpa::web
