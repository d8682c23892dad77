// The exchange's response reader, fed as the exchange feeds it: piece after piece until it
// answers, then the end of the response. Every row of the response table (exchange_cases.h) is
// cut at every position (into two and three pieces, into single bytes, with empty pieces between)
// and must give the row's reading every time: the reader keeps no state that depends on where the
// receives end. The seeds of the exchange's fuzz target must be the rows of both tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checked_body_store.h"
#include "exchange_cases.h"
#include "exchange_fuzz_input.h"
#include "exchange_response.h"
#include "fuzz_seeds.h"

#ifndef KELPA_EXCHANGE_CORPUS_DIR
#error "the test build passes KELPA_EXCHANGE_CORPUS_DIR, the folder of the exchange's fuzz seeds"
#endif

namespace kelpa::web {
namespace {

using test::ExchangeResponseCase;
using test::ExchangeResponseCases;

struct Reading {
    ExchangeProgress progress;
    ResponseFault fault;
    int status;
    std::string head;
    std::string body;  // when it finished

    bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
    return out << "progress " << static_cast<int>(reading.progress) << ", fault "
               << static_cast<int>(reading.fault) << ", status " << reading.status << ", head of "
               << reading.head.size() << " bytes \"" << reading.head.substr(0, 60) << "\", body of "
               << reading.body.size() << " bytes \"" << reading.body.substr(0, 60) << "\"";
}

Reading ExpectedOf(const ExchangeResponseCase& row) {
    const bool finished = row.fault == ResponseFault::None;
    return {finished ? ExchangeProgress::Finished : ExchangeProgress::Refused, row.fault, row.status,
            row.head, finished ? row.body : std::string()};
}

// Feeds the row's response cut at `cuts` (ascending offsets; a cut repeated feeds an empty piece)
// until the reader answers, then ends the response if it has not.
Reading ReadCut(const ExchangeResponseCase& row, const std::vector<std::size_t>& cuts) {
    const std::string_view response = row.response;
    const std::size_t bound = row.small_body ? test::kSmallBodyBytes : kMaxExchangeBodyBytes;
    // Left as the heap gives it: the reader writes before it reads.
    const std::size_t head_bytes = row.small_head ? test::kSmallHeadBytes : kExchangeHeadBytes;
    const std::unique_ptr<char[]> head_area(new char[head_bytes]);
    test::CheckedBodyStore store(bound, row.store_bytes);
    ExchangeResponseReader reader(row.head_request, std::span<char>(head_area.get(), head_bytes), store,
                                  bound);
    ExchangeProgress progress = ExchangeProgress::NeedMore;
    std::size_t from = 0;
    for (std::size_t at = 0; at <= cuts.size() && progress == ExchangeProgress::NeedMore; ++at) {
        const std::size_t to = at < cuts.size() ? cuts[at] : response.size();
        progress = reader.Feed(response.substr(from, to - from));
        from = to;
    }
    if (progress == ExchangeProgress::NeedMore) {
        progress = reader.EndOfResponse();
    }
    // The answer stays, whatever comes after it.
    EXPECT_EQ(reader.Feed("HTTP/1.1 200 OK\r\n\r\n"), progress);
    EXPECT_EQ(reader.EndOfResponse(), progress);
    EXPECT_EQ(store.Broken(), nullptr);
    const bool finished = progress == ExchangeProgress::Finished;
    if (finished && store.Expected()) {
        EXPECT_EQ(*store.Expected(), store.Bytes().size()) << "the body is not the length told";
    }
    if (finished) {
        EXPECT_EQ(reader.BodyBytes(), store.Bytes().size());
    }
    return {progress, reader.Fault(), reader.Status(), std::string(reader.Head()),
            finished ? store.Bytes() : std::string()};
}

// Up to this length a response is cut into three pieces at every pair of positions.
constexpr std::size_t kEveryPairBytes = 160;
// Up to this length a response is cut into two at every position; a longer one at every position
// of its first and last kEdgeBytes, where its head and its end are.
constexpr std::size_t kEveryCutBytes = 8192;
constexpr std::size_t kEdgeBytes = 512;

std::vector<std::vector<std::size_t>> CutsOf(std::size_t size) {
    std::vector<std::vector<std::size_t>> ways = {{}};
    for (std::size_t first = 0; first <= size; ++first) {
        const bool near_an_edge = first <= kEdgeBytes || size - first <= kEdgeBytes;
        if (size > kEveryCutBytes && !near_an_edge) {
            continue;
        }
        ways.push_back({first});
        for (std::size_t second = first; size <= kEveryPairBytes && second <= size; ++second) {
            ways.push_back({first, second});
        }
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t cut = 1; cut < size; ++cut) {
        every_byte.push_back(cut);
    }
    ways.push_back(std::move(every_byte));
    return ways;
}

std::string Described(const std::vector<std::size_t>& cuts) {
    if (cuts.empty()) {
        return "in one piece";
    }
    std::string text = "cut at";
    for (std::size_t at = 0; at < cuts.size() && at < 8; ++at) {
        text += " " + std::to_string(cuts[at]);
    }
    return cuts.size() > 8 ? text + " ... (" + std::to_string(cuts.size()) + " cuts)" : text;
}

class ExchangeResponseReadings : public ::testing::TestWithParam<ExchangeResponseCase> {};

TEST_P(ExchangeResponseReadings, GiveTheRowsReadingWhereverThePiecesEnd) {
    const ExchangeResponseCase& row = GetParam();
    const Reading expected = ExpectedOf(row);
    for (const std::vector<std::size_t>& cuts : CutsOf(row.response.size())) {
        ASSERT_EQ(ReadCut(row, cuts), expected) << Described(cuts) << ": " << row.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Responses, ExchangeResponseReadings, ::testing::ValuesIn(ExchangeResponseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// fuzz/corpus/exchange/ holds the fuzz target's seeds: one per row of either table that its input
// can say, named after it, and nothing else.
test::FuzzSeeds SeedsOfTheRows() {
    test::FuzzSeeds seeds;
    const auto add = [&seeds](const auto& rows) {
        for (const auto& row : rows) {
            if (std::string seed = test::FuzzSeedOf(row); !seed.empty()) {
                EXPECT_TRUE(seeds.emplace(row.name, std::move(seed)).second) << "two rows named " << row.name;
            }
        }
    };
    add(ExchangeResponseCases());
    add(test::ExchangeRequestCases());
    return seeds;
}

TEST(ExchangeFuzzSeeds, AreTheRowsOfTheTables) {
    test::ExpectSeedFolder(
        KELPA_EXCHANGE_CORPUS_DIR, SeedsOfTheRows(),
        "kelpa_unit_tests --gtest_also_run_disabled_tests "
        "--gtest_filter=ExchangeFuzzSeeds.DISABLED_WriteThemFromTheTables writes them anew");
}

TEST(ExchangeFuzzSeeds, DISABLED_WriteThemFromTheTables) {
    test::WriteSeedFolder(KELPA_EXCHANGE_CORPUS_DIR, SeedsOfTheRows());
}

}  // namespace
}  // namespace kelpa::web
