// An area of bytes for the code under test to write into, with a guard region before and after it
// that nothing may touch: a write past either end shows as a changed guard byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace kelpa::fuzz {

class GuardedArea {
public:
    // Each guard region is 4 KiB: a write that runs off the area by a line or a receive's worth of
    // bytes lands in it.
    static constexpr std::size_t kGuardBytes = 4096;
    static constexpr char kGuardPattern = '\xA5';

    explicit GuardedArea(std::size_t size)
        : size_(size), bytes_(kGuardBytes + size + kGuardBytes, kGuardPattern) {}

    std::span<char> Area() { return std::span<char>(bytes_.data() + kGuardBytes, size_); }

    bool GuardsIntact() const {
        const auto intact = [](auto from, auto to) {
            return std::all_of(from, to, [](char byte) { return byte == kGuardPattern; });
        };
        return intact(bytes_.begin(), bytes_.begin() + kGuardBytes) &&
               intact(bytes_.end() - kGuardBytes, bytes_.end());
    }

private:
    std::size_t size_;
    std::vector<char> bytes_;
};

}  // namespace kelpa::fuzz
