// The rows of web_cases.h replayed through the loopback peer against KELPA_BASE's
// PeltoWebRequest: the peer reads the GET, answers with the row's sends and ending, and the call
// must return the row's result, write the row's text and nothing else, and nothing past the
// caller's 65,536 bytes. The test is in web_request_test.cpp; it runs the plain rows there and the
// hostile ones in hostile_peer_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include "web_calls.h"
#include "web_cases.h"

namespace kelpa::test {

class PeerReplay : public WebRequestOfBase, public ::testing::WithParamInterface<WebCase> {};

}  // namespace kelpa::test
