// The requests the web client must send, byte for byte, written once for every test that checks
// them: the writer's unit test, the acceptance tests that read what reaches the peer, and the
// native tests that read the send call.
//
// Each request is a list of fragments, as the writer composes it; the bytes the server receives,
// in one send call, are the fragments joined. Only standard headers: usable in the unit tests, the acceptance
// suites of both platforms and the benchmark.
#pragma once

#include <string>
#include <vector>

namespace kelpa::test {

inline const std::string kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 2.0.50727)\r\n";

// The header lines both methods send between the request line and their own lines.
inline std::vector<std::string> CommonHeaderLines(std::size_t content_length) {
    return {
        "Accept: *.*\r\n",
        kUserAgentLine,
        "Content-Length: " + std::to_string(content_length) + "\r\n",
        "Accept-Language: en-us\r\n",
        "Accept-Encoding: identity\r\n",
    };
}

// A GET in its eleven fragments: the target is the path, "?" and the data, formatted into one
// fragment, as is the Host line; the request ends with an empty line and one more line end.
inline std::vector<std::string> GetFragments(const std::string& host, const std::string& path,
                                             const std::string& data) {
    std::vector<std::string> fragments = {"GET ", path + "?" + data, " HTTP/1.0\r\n"};
    for (std::string& line : CommonHeaderLines(0)) {
        fragments.push_back(std::move(line));
    }
    fragments.push_back("Host: " + host + "\r\n");
    fragments.emplace_back("\r\n");
    fragments.emplace_back("\r\n");
    return fragments;
}

// A POST in its fifteen fragments: the path, the host and the data each stand unformatted in a
// fragment of their own; the form body is followed by a line end that Content-Length leaves out.
inline std::vector<std::string> PostFragments(const std::string& host, const std::string& path,
                                              const std::string& data) {
    std::vector<std::string> fragments = {"POST ", path, " HTTP/1.0\r\n"};
    for (std::string& line : CommonHeaderLines(data.size())) {
        fragments.push_back(std::move(line));
    }
    fragments.emplace_back("Host: ");
    fragments.push_back(host);
    fragments.emplace_back("\r\n");
    fragments.emplace_back("Content-Type: application/x-www-form-urlencoded\r\n");
    fragments.emplace_back("\r\n");
    fragments.push_back(data);
    fragments.emplace_back("\r\n");
    return fragments;
}

inline std::string Joined(const std::vector<std::string>& fragments) {
    std::string joined;
    for (const std::string& fragment : fragments) {
        joined += fragment;
    }
    return joined;
}

// The GET and the POST as the server receives them.
inline std::string ExpectedGet(const std::string& host, const std::string& path, const std::string& data) {
    return Joined(GetFragments(host, path, data));
}

inline std::string ExpectedPost(const std::string& host, const std::string& path, const std::string& data) {
    return Joined(PostFragments(host, path, data));
}

}  // namespace kelpa::test
