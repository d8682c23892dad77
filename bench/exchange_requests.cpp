// KelpaWebExchange GETs of the 1 KiB and the 1 MiB document, from the plain loopback document
// server and (when tools/bench.sh runs it) from the TLS document server, against WinHTTP making the
// same request in this process on a fresh connection. Each exchange is the whole protocol a
// program follows: the exchange, then its body read back into a buffer of its length.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "documents.h"
#include "exports.h"
#include "loaded_library.h"
#include "stopwatch.h"
#include "suites.h"
#include "test_peer.h"
#include "winhttp_client.h"

namespace kelpa::bench {
namespace {

using ExchangeFn = decltype(&KelpaWebExchange);
using ExchangeResultFn = decltype(&KelpaWebExchangeResult);

// Both make a connection (and a handshake) per request and read the same bytes; the export's
// own work beside WinHTTP's is its reader and the copy out.
constexpr double kExchangeWinHttpGoal = 1.1;

constexpr char kBaseline[] = "WinHTTP GET, new session+connection, no keep-alive";

using Document = ServedDocument;

class ExchangeRows {
public:
    ExchangeRows(const Pace& pace, Table& table, ExchangeFn exchange, ExchangeResultFn result)
        : pace_(pace), table_(table), exchange_(exchange), result_(result) {}

    // The rows of one server: `scheme` "http" or "https", `host` its dotted address.
    void Measure(const char* scheme, const std::string& host, bool secure, const Document& document) {
        const std::string subject =
            std::string("KelpaWebExchange ") + (secure ? "HTTPS " : "") + document.label;
        const std::string address = std::string(scheme) + "://" + host + document.path;
        WinHttpClient winhttp(std::wstring(host.begin(), host.end()), secure);
        body_.assign(document.body.size() + 1, '\0');
        auto fetch = [&] {
            int status = 0;
            const int length = exchange_("GET", address.c_str(), "", nullptr, 0, 0, &status);
            return status == 200 && length == static_cast<int>(document.body.size()) &&
                   result_(body_.data(), length, nullptr, 0) == length &&
                   std::memcmp(body_.data(), document.body.data(), document.body.size()) == 0;
        };
        auto fresh = [&] {
            const long length = winhttp.FetchFresh(document.wide_path, body_);
            return length == static_cast<long>(document.body.size()) &&
                   std::memcmp(body_.data(), document.body.data(), document.body.size()) == 0;
        };
        if (!fetch()) {
            table_.Fail(subject, kBaseline, "KelpaWebExchange did not return the document from " + address);
            return;
        }
        if (!fresh()) {
            table_.Fail(subject, kBaseline, "WinHTTP did not fetch the document: " + winhttp.LastError());
            return;
        }
        const SideBySide timing = TimeSideBySide(pace_, BatchOf(fetch), BatchOf(fresh));
        table_.Add(subject, kBaseline, timing, kExchangeWinHttpGoal,
                   timing.ok ? "" : "WinHTTP: " + winhttp.LastError());
    }

private:
    const Pace& pace_;
    Table& table_;
    ExchangeFn exchange_;
    ExchangeResultFn result_;
    std::vector<char> body_;
};

}  // namespace

void MeasureExchangeRequests(const Paces& paces, Table& table) {
    const std::vector<Document> documents{
        {"1 KiB", kSmallDocumentPath, L"/doc1k", DocumentBody(kSmallDocumentPath)},
        {"1 MiB", kMegabyteDocumentPath, L"/doc1m", DocumentBody(kMegabyteDocumentPath)}};
    const test::LoadedLibrary base("KELPA_BASE");
    const auto exchange = base.Export<ExchangeFn>("KelpaWebExchange");
    const auto result = base.Export<ExchangeResultFn>("KelpaWebExchangeResult");
    if (exchange == nullptr || result == nullptr) {
        for (const Document& document : documents) {
            table.Fail(std::string("KelpaWebExchange ") + document.label, kBaseline,
                       "KELPA_BASE or its KelpaWebExchange did not load");
        }
        return;
    }
    ExchangeRows rows(paces.requests, table, exchange, result);
    {
        test::TestPeer server(DocumentService(test::PeerAcks::Immediate), kServerAddress);
        for (const Document& document : documents) {
            if (!server.IsListening()) {
                table.Fail(std::string("KelpaWebExchange ") + document.label, kBaseline,
                           "the document server did not start: " + server.SetupError());
                continue;
            }
            rows.Measure("http", kServerAddress, false, document);
        }
    }
    const char* tls_server = std::getenv(kServerVariable);
    for (const Document& document : documents) {
        if (tls_server == nullptr || *tls_server == '\0') {
            table.Skip(std::string("KelpaWebExchange HTTPS ") + document.label, kBaseline,
                       std::string("no TLS document server: tools/bench.sh starts one and names it in ") +
                           kServerVariable);
            continue;
        }
        rows.Measure("https", tls_server, true, document);
    }
}

}  // namespace kelpa::bench
