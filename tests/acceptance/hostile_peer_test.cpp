// Servers that misbehave on purpose: each answer (the hostile rows of web_cases.h) gives the web
// request its documented result (a body too large for its buffer fails the request whole), and
// nothing is ever written past the 65,536 bytes of the caller's buffer; servers that cannot be
// reached. Both platforms; the stalled server, whose real time-out is 30 seconds, is run natively
// with the time-out shortened (web_request_native_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_replay.h"
#include "web_calls.h"
#include "web_cases.h"

namespace kelpa::test {
namespace {

// The hostile rows of web_cases.h, through the test of peer_replay.h.
INSTANTIATE_TEST_SUITE_P(Answers, PeerReplay, ::testing::ValuesIn(PeerCases(/*hostile=*/true)),
                         [](const auto& info) { return std::string(info.param.name); });

// Servers that cannot be reached at all: the connection fails, the request returns 0 and the
// caller's buffer is not written. Nothing listens on port 80 of 127.0.0.1 when no test peer runs
// (natively the stand-in refuses port 80 unless a test routes it), and the reserved domain
// "invalid" never resolves.
struct UnreachableServer {
    const char* name;
    const char* address;
};

void PrintTo(const UnreachableServer& row, std::ostream* out) { *out << row.name; }

class UnreachableServers : public WebRequestOfBase,
                           public ::testing::WithParamInterface<UnreachableServer> {};

TEST_P(UnreachableServers, GiveZeroAndLeaveTheBufferAlone) {
    CallerBuffer buffer;
    EXPECT_EQ(web_request_(buffer.Data(), GetParam().address, "q=1", 1), 0);
    EXPECT_TRUE(buffer.IsUntouched());
}

INSTANTIATE_TEST_SUITE_P(Servers, UnreachableServers,
                         ::testing::Values(UnreachableServer{"NameDoesNotResolve", "no-such-host.invalid/p"},
                                           UnreachableServer{"PortRefused", "127.0.0.1/p"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::test
