// The exchange's request, byte for byte as it goes out, and every refusal before a connection:
// the rows of the request table (exchange_cases.h).
#include <gtest/gtest.h>

#include <string>

#include "exchange_cases.h"
#include "exchange_request.h"

namespace kelpa::web {
namespace {

using test::ExchangeRequestCase;

// Parameterized over the rows of ExchangeRequestCases.
class ExchangeRequestRows : public ::testing::TestWithParam<ExchangeRequestCase> {};

TEST_P(ExchangeRequestRows, ComposeAsTheRowSays) {
    const ExchangeRequestCase& row = GetParam();
    ExchangeRequest request;
    // A composition that came before leaves nothing behind.
    ASSERT_EQ(request.Compose("POST", "earlier.test/x", "X-Earlier: 1", "earlier"), RequestFault::None);
    // row.why is printed on failure to tell which rule the row exercises.
    ASSERT_EQ(request.Compose(row.method, row.address, row.headers, row.body), row.fault) << row.why;
    // The area is one byte longer than the expected request and filled with 'x', so any byte
    // written before a refusal, or past the request, shows.
    std::string written(row.request.size() + 1, 'x');
    // A refused composition leaves nothing to write: WriteInto fails and the area stays untouched,
    // so the earlier POST is not written either.
    if (row.fault != RequestFault::None) {
        EXPECT_FALSE(request.WriteInto(written));
        EXPECT_EQ(written, std::string(row.request.size() + 1, 'x'));
        return;
    }
    // Size is the exact byte count of the request, with no terminator.
    ASSERT_EQ(request.Size(), row.request.size());
    // An area one byte short is refused without a byte written.
    EXPECT_FALSE(request.WriteInto(std::span<char>(written.data(), row.request.size() - 1)));
    // The refused short write left every byte as it was.
    EXPECT_EQ(written, std::string(row.request.size() + 1, 'x'));
    ASSERT_TRUE(request.WriteInto(written));
    EXPECT_EQ(written.substr(0, row.request.size()), row.request);
    EXPECT_EQ(written.back(), 'x') << "written past the request";
}

INSTANTIATE_TEST_SUITE_P(Requests, ExchangeRequestRows, ::testing::ValuesIn(test::ExchangeRequestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct DestinationCase {
    const char* name;
    const char* address;
    Scheme scheme;
    const char* host_name;
    unsigned short port;
};

void PrintTo(const DestinationCase& row, std::ostream* out) { *out << row.name; }

class ExchangeDestinations : public ::testing::TestWithParam<DestinationCase> {};

// Composes a GET with no headers or body and checks that the accessors report the address's
// scheme, host name and port, with the method read from "GET".
TEST_P(ExchangeDestinations, AreTheAddresssSchemeHostAndPort) {
    const DestinationCase& row = GetParam();
    ExchangeRequest request;
    ASSERT_EQ(request.Compose("GET", row.address, "", ""), RequestFault::None);
    EXPECT_EQ(request.AddressScheme(), row.scheme);
    EXPECT_STREQ(request.HostName(), row.host_name);
    EXPECT_EQ(request.Port(), row.port);
    EXPECT_EQ(request.Method(), ExchangeMethod::Get);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ExchangeDestinations,
    ::testing::Values(
        DestinationCase{"Plain", "api.test/x", Scheme::Http, "api.test", 80},
        DestinationCase{"Https", "https://api.test/x", Scheme::Https, "api.test", 443},
        DestinationCase{"HttpsWithPort", "HTTPS://api.test:8443", Scheme::Https, "api.test", 8443},
        DestinationCase{"HttpWithPort", "http://10.0.0.1:8080/x", Scheme::Http, "10.0.0.1", 8080}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeRequest, ABodyOfTheBoundIsSentAndOneBytePastItRefused) {
    // The body is one byte past the bound; at_bound views its first kMaxExchangeBodyBytes bytes.
    const std::string body(kMaxExchangeBodyBytes + 1, 'b');
    const std::string_view at_bound(body.data(), kMaxExchangeBodyBytes);
    ExchangeRequest request;
    ASSERT_EQ(request.Compose("PUT", "api.test/f", "", at_bound), RequestFault::None);
    // The fixed head for a PUT to api.test/f: default headers in this order, then a Content-Length
    // equal to the bound, since Size is this head plus exactly kMaxExchangeBodyBytes.
    const std::string head =
        "PUT /f HTTP/1.1\r\nHost: api.test\r\nUser-Agent: Kelpa\r\nAccept: */*\r\n"
        "Accept-Encoding: identity\r\nConnection: close\r\nContent-Length: 67108864\r\n\r\n";
    ASSERT_EQ(request.Size(), head.size() + kMaxExchangeBodyBytes);
    // An area of exactly Size bytes is enough; no slack is needed.
    std::string written(request.Size(), '\0');
    ASSERT_TRUE(request.WriteInto(written));
    EXPECT_TRUE(written.starts_with(head));
    EXPECT_TRUE(std::string_view(written).substr(head.size()) == at_bound);

    // Recomposing the same request with one byte more than the bound is refused with BodyTooLarge.
    EXPECT_EQ(request.Compose("PUT", "api.test/f", "", body), RequestFault::BodyTooLarge);
}

}  // namespace
}  // namespace kelpa::web
