// The input of the exchange's fuzz target, read by the target and written by the tables' seeds
// (exchange_cases.cpp), so that both sides read one layout.
//
// A control byte, then:
//   - bit 7 clear, a response: the number of cuts in bits 0 to 3, each cut then in two bytes (low
//     byte first), then the response's bytes. Bit 4: the response to a HEAD; bit 5: the head's
//     area is kSmallHeadBytes rather than the default; bit 6: the body's bound is kSmallBodyBytes.
//   - bit 7 set, a request: the method's length in one byte, the address's and the header text's
//     in two bytes each (low byte first), then the method, the address, the header text, and the
//     rest of the input as the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::test {

// Small bounds, so that short inputs reach the limits of the head and of the body.
inline constexpr std::size_t kSmallHeadBytes = 256;
inline constexpr std::size_t kSmallBodyBytes = 256;

// The control byte's fields, as the layout above gives them.
enum ControlByte : std::uint8_t {
    kCutCountMask = 0x0F,
    kHeadRequestBit = 0x10,
    kSmallHeadBit = 0x20,
    kSmallBodyBit = 0x40,
    kRequestInput = 0x80,
};
// A length in two bytes is below this.
inline constexpr std::size_t kTwoByteLimit = 1 << 16;

struct ResponseInput {
    bool head_request = false;
    bool small_head = false;
    bool small_body = false;
    std::vector<std::size_t> cuts;  // offsets into the response, in the order given
    std::string_view response;
};

struct RequestInput {
    std::string_view method;
    std::string_view address;
    std::string_view headers;
    std::string_view body;
};

inline std::size_t TwoBytes(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) |
           static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

inline void AppendTwoBytes(std::string& out, std::size_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline bool IsRequestInput(std::string_view input) {
    return !input.empty() && (static_cast<std::uint8_t>(input[0]) & kRequestInput) != 0;
}

// False when the input is too short for what its control byte announces.
inline bool ReadResponseInput(std::string_view input, ResponseInput& out) {
    if (input.empty()) {
        return false;
    }
    const auto control = static_cast<std::uint8_t>(input[0]);
    const std::size_t cuts = control & kCutCountMask;
    if (input.size() < 1 + 2 * cuts) {
        return false;
    }
    out.head_request = (control & kHeadRequestBit) != 0;
    out.small_head = (control & kSmallHeadBit) != 0;
    out.small_body = (control & kSmallBodyBit) != 0;
    out.cuts.clear();
    for (std::size_t cut = 0; cut < cuts; ++cut) {
        out.cuts.push_back(TwoBytes(input, 1 + 2 * cut));
    }
    out.response = input.substr(1 + 2 * cuts);
    return true;
}

inline bool ReadRequestInput(std::string_view input, RequestInput& out) {
    constexpr std::size_t kLengths = 1 + 1 + 2 + 2;
    if (input.size() < kLengths) {
        return false;
    }
    const std::size_t method = static_cast<std::uint8_t>(input[1]);
    const std::size_t address = TwoBytes(input, 2);
    const std::size_t headers = TwoBytes(input, 4);
    std::string_view rest = input.substr(kLengths);
    if (rest.size() < method + address + headers) {
        return false;
    }
    out.method = rest.substr(0, method);
    out.address = rest.substr(method, address);
    out.headers = rest.substr(method + address, headers);
    out.body = rest.substr(method + address + headers);
    return true;
}

// A response without cuts; empty when it cannot be said in this layout.
inline std::string ResponseInputOf(std::string_view response, bool head_request, bool small_head,
                                   bool small_body) {
    std::string input(
        1, static_cast<char>((head_request ? kHeadRequestBit : 0) | (small_head ? kSmallHeadBit : 0) |
                             (small_body ? kSmallBodyBit : 0)));
    return input.append(response);
}

inline std::string RequestInputOf(std::string_view method, std::string_view address, std::string_view headers,
                                  std::string_view body) {
    if (method.size() > 0xFF || address.size() >= kTwoByteLimit || headers.size() >= kTwoByteLimit) {
        return {};
    }
    std::string input(1, static_cast<char>(kRequestInput));
    input += static_cast<char>(method.size());
    AppendTwoBytes(input, address.size());
    AppendTwoBytes(input, headers.size());
    return input.append(method).append(address).append(headers).append(body);
}

}  // namespace kelpa::test
