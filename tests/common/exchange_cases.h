// The general web exchange's requests and responses, one table each. A response row is one
// response as a server sends it and what the exchange's reader makes of it; a request row is one
// call's method, address, header text and body, and the request's bytes or the refusal. The rows
// are read by the unit tests (the responses cut at every position) and are the seeds of the
// exchange's fuzz target: fuzz/corpus/exchange/ holds one per row, checked against the rows.
#pragma once

#include <cstddef>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "exchange_request.h"
#include "exchange_response.h"

namespace kelpa::test {

struct ExchangeResponseCase {
    const char* name = "";
    std::string response{};
    web::ResponseFault fault = web::ResponseFault::None;  // None: the reading finishes
    int status = 0;                                       // the final status, 0 when none was read
    std::string head{};                                   // the final head kept, once read whole
    std::string body{};                                   // the decoded body, when the reading finishes
    const char* why = "";
    bool head_request = false;  // the response to a HEAD
    bool small_head = false;    // the head's area is kSmallHeadBytes
    bool small_body = false;    // the body's bound is kSmallBodyBytes
    // The body's store holds this many bytes at most (a heap that cannot give more).
    std::size_t store_bytes = std::numeric_limits<std::size_t>::max();
};

struct ExchangeRequestCase {
    const char* name = "";
    std::string method{};
    std::string address{};
    std::string headers{};
    std::string body{};
    web::RequestFault fault = web::RequestFault::None;
    std::string request{};  // the bytes written, when composed
    const char* why = "";
};

void PrintTo(const ExchangeResponseCase& row, std::ostream* out);
void PrintTo(const ExchangeRequestCase& row, std::ostream* out);

const std::vector<ExchangeResponseCase>& ExchangeResponseCases();
const std::vector<ExchangeRequestCase>& ExchangeRequestCases();

// The row as an input of the exchange's fuzz target (exchange_fuzz_input.h); empty for a row that
// the input cannot say (a store of limited size).
std::string FuzzSeedOf(const ExchangeResponseCase& row);
std::string FuzzSeedOf(const ExchangeRequestCase& row);

}  // namespace kelpa::test
