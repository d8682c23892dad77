// The general web exchange called as a program calls it, for the tests over plain connections and
// over TLS: one exchange, then its body and head read back with the size-first protocol into
// buffers followed by guard bytes that no export may touch.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "exports.h"
#include "loaded_library.h"

namespace kelpa::test {

using ExchangeExport = decltype(&KelpaWebExchange);
using ExchangeResultExport = decltype(&KelpaWebExchangeResult);
using LastWebErrorExport = decltype(&KelpaLastWebError);
using LastWebStatusExport = decltype(&KelpaLastWebStatus);
using ShowConnectionMessageExport = decltype(&KelpaShowConnectionMessage);

// Bytes after each buffer the test gives, which no export may touch.
inline constexpr std::size_t kGuardBytes = 64;
inline constexpr char kPattern = '\x5A';

// The request of a GET of `target` from the peer, as the exchange writes it.
inline std::string ExchangeGet(const std::string& host, const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: Kelpa\r\nAccept: */*\r\n"
           "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

// What one exchange answered, and what the caller then read back with the size-first protocol:
// the body into a buffer of exactly the answered length, the head into one of the head's room.
struct Answer {
    int result = 0;
    int status = 0;
    int reason = 0;
    int last_status = 0;
    int copied = 0;
    std::string body;
    std::string head;
    bool guards_intact = true;
};

class ExchangeCalls {
public:
    explicit ExchangeCalls(const LoadedLibrary& library)
        : exchange_(library.Export<ExchangeExport>("KelpaWebExchange")),
          result_(library.Export<ExchangeResultExport>("KelpaWebExchangeResult")),
          last_error_(library.Export<LastWebErrorExport>("KelpaLastWebError")),
          last_status_(library.Export<LastWebStatusExport>("KelpaLastWebStatus")),
          show_(library.Export<ShowConnectionMessageExport>("KelpaShowConnectionMessage")) {}

    bool Resolved() const {
        return exchange_ != nullptr && result_ != nullptr && last_error_ != nullptr &&
               last_status_ != nullptr && show_ != nullptr;
    }

    Answer Call(const char* method, const char* address, const char* headers, std::string_view body,
                int timeout_ms = 0) const {
        Answer answer;
        answer.status = -7;  // overwritten by every call
        answer.result = exchange_(method, address, headers, body.data(), static_cast<int>(body.size()),
                                  timeout_ms, &answer.status);
        answer.reason = last_error_(nullptr, 0);
        answer.last_status = last_status_();
        if (answer.result >= 0) {
            ReadBack(answer, static_cast<std::size_t>(answer.result), contract::kExchangeHeadBytes);
        }
        return answer;
    }

    // Reads the thread's last exchange into a body buffer of `body_room` and a head buffer of
    // `head_room` bytes, each followed by guard bytes.
    void ReadBack(Answer& answer, std::size_t body_room, std::size_t head_room) const {
        std::vector<char> body(body_room + kGuardBytes, kPattern);
        std::vector<char> head(head_room + kGuardBytes, kPattern);
        answer.copied =
            result_(body.data(), static_cast<int>(body_room), head.data(), static_cast<int>(head_room));
        answer.body.assign(body.data(), static_cast<std::size_t>(answer.copied > 0 ? answer.copied : 0));
        answer.head =
            head_room > 0 ? std::string(head.data(), strnlen(head.data(), head_room)) : std::string();
        for (std::size_t at = static_cast<std::size_t>(answer.copied > 0 ? answer.copied : 0);
             at < body.size(); ++at) {
            answer.guards_intact = answer.guards_intact && body[at] == kPattern;
        }
        for (std::size_t at = answer.head.size() + (head_room > 0 ? 1 : 0); at < head.size(); ++at) {
            answer.guards_intact = answer.guards_intact && head[at] == kPattern;
        }
    }

    int Result(char* body, int body_bytes, char* head, int head_bytes) const {
        return result_(body, body_bytes, head, head_bytes);
    }
    int Show(int show) const { return show_(show); }

private:
    ExchangeExport exchange_;
    ExchangeResultExport result_;
    LastWebErrorExport last_error_;
    LastWebStatusExport last_status_;
    ShowConnectionMessageExport show_;
};

// A whole answer: the body's length, its status (also as KelpaLastWebStatus reads it), no reason,
// the body and head read back exactly, and every guard intact.
inline void ExpectWholeAnswer(const Answer& answer, int status, const std::string& body,
                              const std::string& head) {
    EXPECT_EQ(answer.result, static_cast<int>(body.size()));
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.reason, 0);
    EXPECT_EQ(answer.last_status, status);
    EXPECT_TRUE(answer.body == body);
    EXPECT_EQ(answer.head, head);
    EXPECT_TRUE(answer.guards_intact);
}

}  // namespace kelpa::test
