// The head both fuzz targets of received bytes share: a control byte whose low four bits give the
// number of cuts, then two bytes per cut, then the bytes that are cut. What a cut means and its
// byte order are each target's own (its seed corpus is written in it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelpa::fuzz {

enum class CutOrder { kLowByteFirst, kHighByteFirst };

class CutInput {
public:
    static constexpr std::size_t kMaxCuts = 15;
    static constexpr std::size_t kCutBytes = 2;

    // The input read so, or nothing when it is empty or ends inside its cuts.
    static std::optional<CutInput> Read(const std::uint8_t* data, std::size_t size) {
        if (size == 0) {
            return std::nullopt;
        }
        const std::size_t cut_count = std::min<std::size_t>(data[0] & 0x0F, kMaxCuts);
        const std::size_t head_bytes = 1 + cut_count * kCutBytes;
        if (size < head_bytes) {
            return std::nullopt;
        }
        return CutInput(
            data, cut_count,
            std::string_view(reinterpret_cast<const char*>(data) + head_bytes, size - head_bytes));
    }

    std::uint8_t Control() const { return data_[0]; }
    std::size_t CutCount() const { return cut_count_; }
    // Cut `at`'s two bytes as a number.
    std::size_t Cut(std::size_t at, CutOrder order) const {
        const std::size_t first = data_[1 + at * kCutBytes];
        const std::size_t second = data_[2 + at * kCutBytes];
        return order == CutOrder::kLowByteFirst ? (first | second << 8) : (first << 8 | second);
    }
    // The bytes after the cuts.
    std::string_view Rest() const { return rest_; }

private:
    CutInput(const std::uint8_t* data, std::size_t cut_count, std::string_view rest)
        : data_(data), cut_count_(cut_count), rest_(rest) {}

    const std::uint8_t* data_;
    std::size_t cut_count_;
    std::string_view rest_;
};

}  // namespace kelpa::fuzz
