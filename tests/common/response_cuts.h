// The cuts the readers' tests feed a response in: a reader must give the same reading wherever its
// receives end, so each response is read whole, cut in two at every position, in three at every
// pair of positions while it is short, and into single bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelpa::test {

struct CutPlan {
    // Up to this length a response is also cut into three at every pair of positions.
    std::size_t every_pair_bytes;
    // Whether the cuts make pieces of no bytes too: at the response's start and end, and two at
    // one position.
    bool empty_pieces;
};

// Up to this length a response is cut into two at every position; a longer one at every position
// of its first and last kEdgeBytes, where its head and its end are.
inline constexpr std::size_t kEveryCutBytes = 8192;
inline constexpr std::size_t kEdgeBytes = 512;

// The ways a response of `size` bytes is cut, each a list of ascending offsets.
inline std::vector<std::vector<std::size_t>> CutsOf(std::size_t size, const CutPlan& plan) {
    std::vector<std::vector<std::size_t>> ways = {{}};
    const std::size_t lowest = plan.empty_pieces ? 0 : 1;
    const std::size_t past_highest = plan.empty_pieces ? size + 1 : size;
    for (std::size_t first = lowest; first < past_highest; ++first) {
        const bool near_an_edge = first <= kEdgeBytes || size - first <= kEdgeBytes;
        if (size > kEveryCutBytes && !near_an_edge) {
            continue;
        }
        ways.push_back({first});
        const std::size_t second_from = plan.empty_pieces ? first : first + 1;
        for (std::size_t second = second_from; size <= plan.every_pair_bytes && second < past_highest;
             ++second) {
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

// The cuts in words for a failure's message: `whole` when there are none, else the first few.
inline std::string Described(const std::vector<std::size_t>& cuts, const char* whole) {
    constexpr std::size_t kShown = 8;
    if (cuts.empty()) {
        return whole;
    }
    std::string text = "cut at";
    for (std::size_t at = 0; at < cuts.size() && at < kShown; ++at) {
        text += " " + std::to_string(cuts[at]);
    }
    return cuts.size() > kShown ? text + " ... (" + std::to_string(cuts.size()) + " cuts)" : text;
}

}  // namespace kelpa::test
