// A body store for the exchange's response reader, in a string, for its unit test and its fuzz
// target. It holds at most `capacity` bytes, as a heap that cannot give more, and notes the first
// rule of the reader's it sees broken: a length told twice or after bytes, a length or bytes past
// the bound, bytes past the length told, an empty append.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "exchange_response.h"

namespace kelpa::test {

class CheckedBodyStore final : public web::BodyStore {
public:
    CheckedBodyStore(std::size_t bound, std::size_t capacity = std::numeric_limits<std::size_t>::max())
        : bound_(bound), capacity_(capacity) {}

    bool Expect(std::size_t total) noexcept override {
        Note(expected_.has_value(), "the length told twice");
        Note(!bytes_.empty(), "the length told after bytes");
        Note(total > bound_, "a length past the bound told");
        if (total > capacity_) {
            return false;
        }
        expected_ = total;
        return true;
    }

    bool Append(std::string_view bytes) noexcept override {
        Note(bytes.empty(), "an empty append");
        if (bytes.size() > capacity_ - bytes_.size()) {
            return false;
        }
        bytes_.append(bytes);
        Note(bytes_.size() > bound_, "bytes past the bound");
        Note(expected_ && bytes_.size() > *expected_, "bytes past the length told");
        return true;
    }

    const std::string& Bytes() const { return bytes_; }
    std::optional<std::size_t> Expected() const { return expected_; }
    // The first rule broken, or nullptr.
    const char* Broken() const { return broken_; }

private:
    void Note(bool broken, const char* rule) {
        if (broken && broken_ == nullptr) {
            broken_ = rule;
        }
    }

    std::size_t bound_;
    std::size_t capacity_;
    std::optional<std::size_t> expected_;
    std::string bytes_;
    const char* broken_ = nullptr;
};

}  // namespace kelpa::test
