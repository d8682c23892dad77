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
#include "response_cuts.h"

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

// Up to this length a response is cut into three pieces at every pair of positions; every cut
// may leave an empty piece, as a receive of no bytes would.
constexpr test::CutPlan kExchangeCutPlan{160, true};

class ExchangeResponseReadings : public ::testing::TestWithParam<ExchangeResponseCase> {};

TEST_P(ExchangeResponseReadings, GiveTheRowsReadingWhereverThePiecesEnd) {
    const ExchangeResponseCase& row = GetParam();
    const Reading expected = ExpectedOf(row);
    for (const std::vector<std::size_t>& cuts : test::CutsOf(row.response.size(), kExchangeCutPlan)) {
        ASSERT_EQ(ReadCut(row, cuts), expected) << test::Described(cuts, "in one piece") << ": " << row.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Responses, ExchangeResponseReadings, ::testing::ValuesIn(ExchangeResponseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// fuzz/corpus/exchange/ holds the fuzz target's seeds: one per row of either table that its input
// can say, named after it, and nothing else.
test::FuzzSeeds ExchangeSeedsOfTheRows() {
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

// A body store's growth: doubled from the first size until the bytes fit, capped at the bound, and
// refused (0) once held and adding pass the bound, a sum that would overflow included.
struct Growth {
    const char* name;
    std::size_t capacity, held, adding, first, limit;
    std::size_t grown;
};

void PrintTo(const Growth& row, std::ostream* out) { *out << row.name; }

class BodyGrowth : public ::testing::TestWithParam<Growth> {};

TEST_P(BodyGrowth, StaysWithinTheBound) {
    const Growth& row = GetParam();
    EXPECT_EQ(GrownBodyCapacity(row.capacity, row.held, row.adding, row.first, row.limit), row.grown);
}

constexpr std::size_t kMost = static_cast<std::size_t>(-1);

INSTANTIATE_TEST_SUITE_P(Rows, BodyGrowth,
                         ::testing::Values(Growth{"FirstBlock", 0, 0, 10, 16, 1024, 16},
                                           Growth{"Doubled", 16, 16, 1, 16, 1024, 32},
                                           Growth{"DoubledUntilItFits", 16, 10, 100, 16, 1024, 128},
                                           Growth{"CappedAtTheBound", 600, 600, 100, 16, 1000, 1000},
                                           Growth{"ExactlyTheBound", 16, 16, 984, 16, 1000, 1000},
                                           Growth{"OneBytePastTheBound", 1000, 1000, 1, 16, 1000, 0},
                                           Growth{"MoreThanTheBoundAtOnce", 0, 0, 1001, 16, 1000, 0},
                                           Growth{"ASumThatWouldOverflow", 1000, 10, kMost, 16, 1000, 0},
                                           Growth{"HeldPastTheBound", 2000, 1500, 1, 16, 1000, 0},
                                           Growth{"NoFirstSize", 0, 0, 5, 0, 1000, 5},
                                           Growth{"TheLargestBound", 0, 0, kMost, 16, kMost, kMost}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeFuzzSeeds, AreTheRowsOfTheTables) {
    test::ExpectSeedFolder(
        KELPA_EXCHANGE_CORPUS_DIR, ExchangeSeedsOfTheRows(),
        "kelpa_unit_tests --gtest_also_run_disabled_tests "
        "--gtest_filter=ExchangeFuzzSeeds.DISABLED_WriteThemFromTheTables writes them anew");
}

TEST(ExchangeFuzzSeeds, DISABLED_WriteThemFromTheTables) {
    test::WriteSeedFolder(KELPA_EXCHANGE_CORPUS_DIR, ExchangeSeedsOfTheRows());
}

}  // namespace
}  // namespace kelpa::web
