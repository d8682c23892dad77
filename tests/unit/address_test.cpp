// The caller's address: its scheme taken off (either case), then split into the host part and the
// path part at its first "/", and the host part's ":port" read.
#include <gtest/gtest.h>

#include <string>

#include "address.h"

namespace kelpa::web {
namespace {

struct SplitCase {
    const char* name;
    std::string address;
    Scheme scheme;
    std::string host;       // the Host line's text
    std::string host_name;  // what is resolved and verified
    unsigned short port;
    std::string path;
};

void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }

class SplitAddressCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAddressCases, TakesTheSchemeAndPortAndSplitsAtTheFirstSlash) {
    const SplitCase& c = GetParam();
    AddressParts parts;
    ASSERT_TRUE(SplitAddress(c.address, parts));
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(std::string(parts.host), c.host);
    EXPECT_EQ(std::string(parts.host_name), c.host_name);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(std::string(parts.path), c.path);
}

constexpr Scheme kHttp = Scheme::Http;
constexpr Scheme kHttps = Scheme::Https;

// The longest host part and path part, each filling its area but for the NUL.
const std::string kLongestHost(kAddressPartBytes - 1, 'h');
const std::string kLongestPath = "/" + std::string(kAddressPartBytes - 2, 'p');

INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitAddressCases,
    ::testing::Values(
        SplitCase{"HostAndPath", "shop.test/a/b.txt", kHttp, "shop.test", "shop.test", 80, "/a/b.txt"},
        SplitCase{"NoSlashIsAllHost", "shop.test", kHttp, "shop.test", "shop.test", 80, ""},
        SplitCase{"SlashFirstHasNoHost", "/a/b", kHttp, "", "", 80, "/a/b"},
        SplitCase{"TrailingSlash", "shop.test/", kHttp, "shop.test", "shop.test", 80, "/"},
        SplitCase{"Empty", "", kHttp, "", "", 80, ""},
        SplitCase{"LongestParts", kLongestHost + kLongestPath, kHttp, kLongestHost, kLongestHost, 80,
                  kLongestPath},
        SplitCase{"HttpSchemeIsThePlainRequest", "http://shop.test/a", kHttp, "shop.test", "shop.test", 80,
                  "/a"},
        SplitCase{"HttpsSchemeGoesToPort443", "https://shop.test/a", kHttps, "shop.test", "shop.test", 443,
                  "/a"},
        SplitCase{"SchemeInAnyCase", "HtTpS://shop.test/a", kHttps, "shop.test", "shop.test", 443, "/a"},
        SplitCase{"UpperCaseHttp", "HTTP://shop.test", kHttp, "shop.test", "shop.test", 80, ""},
        SplitCase{"SchemeAlone", "https://", kHttps, "", "", 443, ""},
        SplitCase{"PortWithoutScheme", "shop.test:8080/a", kHttp, "shop.test:8080", "shop.test", 8080, "/a"},
        SplitCase{"PortWithHttp", "http://127.0.0.1:81", kHttp, "127.0.0.1:81", "127.0.0.1", 81, ""},
        SplitCase{"PortWithHttps", "https://shop.test:8443/x?y", kHttps, "shop.test:8443", "shop.test", 8443,
                  "/x?y"},
        SplitCase{"LowestPort", "shop.test:1", kHttp, "shop.test:1", "shop.test", 1, ""},
        SplitCase{"HighestPort", "shop.test:65535", kHttp, "shop.test:65535", "shop.test", 65535, ""},
        SplitCase{"PortWithLeadingZeros", "shop.test:00080", kHttp, "shop.test:00080", "shop.test", 80, ""},
        SplitCase{"ColonInThePathIsPath", "shop.test/a:b", kHttp, "shop.test", "shop.test", 80, "/a:b"},
        // Only the front of an address is a scheme.
        SplitCase{"SchemeLaterIsPath", "shop.test/https://x", kHttp, "shop.test", "shop.test", 80,
                  "/https://x"},
        SplitCase{"SchemeLongestParts", "https://" + kLongestHost + kLongestPath, kHttps, kLongestHost,
                  kLongestHost, 443, kLongestPath}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string address;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

class RefusedAddresses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAddresses, AreRefused) {
    AddressParts parts;
    EXPECT_FALSE(SplitAddress(GetParam().address, parts));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedAddresses,
    ::testing::Values(
        RefusedCase{"HostPartOf260", kLongestHost + "h"},
        RefusedCase{"HostPartOf260WithPath", kLongestHost + "h/p"},
        RefusedCase{"PathPartOf260", "h" + kLongestPath + "p"},
        RefusedCase{"HostPartOf260AfterScheme", "https://" + kLongestHost + "h"},
        // The port is part of the host part's 259 characters.
        RefusedCase{"HostPartOf260WithPort", kLongestHost.substr(4) + ":8080"},
        RefusedCase{"PortZero", "shop.test:0/p"}, RefusedCase{"PortPastTheRange", "shop.test:65536/p"},
        RefusedCase{"PortOfSixDigits", "shop.test:000080"}, RefusedCase{"EmptyPort", "https://shop.test:/p"},
        RefusedCase{"PortWithSign", "shop.test:+80"}, RefusedCase{"PortWithBlank", "shop.test: 80"},
        RefusedCase{"PortWithLetters", "shop.test:80a"}, RefusedCase{"TwoPorts", "shop.test:80:81"},
        // An unknown scheme is a host part with a ":" and no port.
        RefusedCase{"OtherScheme", "ftp://shop.test/p"},
        RefusedCase{"SchemeWithoutSlashes", "https:shop.test"},
        // Over HTTPS, a numeric host the system would read as another address than the
        // certificate check does.
        RefusedCase{"HttpsLeadingZero", "https://010.0.0.1/p"},
        RefusedCase{"HttpsTwoParts", "https://127.1/p"}, RefusedCase{"HttpsHexPart", "https://0x7f.0.0.1/p"},
        RefusedCase{"HttpsOneNumber", "https://2130706433"},
        RefusedCase{"HttpsPartOver255", "https://127.0.0.256:8443/p"}),
    [](const auto& info) { return std::string(info.param.name); });

// A numeric host is read one way only: over HTTPS four decimal parts, and any host name with a
// part that is no number; plain HTTP keeps the system's reading of the other forms. (Those refused
// over HTTPS are rows of RefusedAddresses.)
TEST(AmbiguousAddresses, OnlyTheOnesThatReadTwoWaysAreRefusedAndOnlyOverHttps) {
    const struct {
        const char* address;
        const char* host_name;
    } accepted[] = {
        {"https://127.0.0.1:8443/p", "127.0.0.1"},
        {"https://0.0.0.0/p", "0.0.0.0"},
        {"https://0x7f.example/p", "0x7f.example"},
        {"https://10.0.0.1.example/p", "10.0.0.1.example"},
        {"https://1e100.net/p", "1e100.net"},
        {"010.0.0.1/p", "010.0.0.1"},
        {"http://127.1/p", "127.1"},
    };
    for (const auto& row : accepted) {
        SCOPED_TRACE(row.address);
        AddressParts parts;
        ASSERT_TRUE(SplitAddress(row.address, parts));
        EXPECT_STREQ(parts.host_name, row.host_name);
    }
}

}  // namespace
}  // namespace kelpa::web
