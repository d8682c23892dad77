// PeltoWebRequest fetching the 1 KiB and the 64 KiB document over HTTPS from the TLS document
// server that tools/bench.sh starts (tls_document_server.py), against WinHTTP making the same
// request in this process with the same certificate store. Both make a connection and a handshake
// of their own for every request; a second row per document shows what WinHTTP's transfer costs on
// a connection kept alive, and so what of a request is the connection and its handshake.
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
#include "winhttp_client.h"

namespace kelpa::bench {
namespace {

using WebRequestFn = decltype(&PeltoWebRequest);
constexpr int kMethodGet = 1;
// The caller buffer the web client requires, the largest body and its NUL: the export contract's
// room for it.
constexpr std::size_t kCallerBufferBytes = kelpa::contract::BufferBytesOf("PeltoWebRequest");

// The export makes a connection and a handshake per request, as WinHTTP does here; the rest is
// the TLS records' work and the reader's.
constexpr double kHttpsWinHttpGoal = 1.2;

constexpr char kFreshBaseline[] = "WinHTTP GET, new session+connection, no keep-alive";
constexpr char kKeptBaseline[] = "WinHTTP GET on a kept-alive connection";

using Document = ServedDocument;

// A call timed on its own: the rows' figures are the medians of single calls.
template <class Call>
auto Timed(Call call, std::vector<double>& calls) {
    return [call, &calls]() mutable {
        const double start = NowNanoseconds();
        const bool right = call();
        calls.push_back(NowNanoseconds() - start);
        return right;
    };
}

std::string Slowest(const std::vector<double>& calls) {
    return Duration(calls.empty() ? 0 : *std::max_element(calls.begin(), calls.end()));
}

// A row from two series of single calls: their medians, and the ratio of the medians.
SideBySide FromMedians(SideBySide timing, const std::vector<double>& subject,
                       const std::vector<double>& baseline) {
    timing.subject_nanoseconds = Median(subject);
    timing.baseline_nanoseconds = Median(baseline);
    timing.ratio =
        timing.baseline_nanoseconds > 0 ? timing.subject_nanoseconds / timing.baseline_nanoseconds : 0;
    return timing;
}

class HttpsRows {
public:
    HttpsRows(const Pace& pace, Table& table, WebRequestFn web_request, const std::string& server)
        : pace_(pace),
          table_(table),
          web_request_(web_request),
          server_(server),
          winhttp_(std::wstring(server.begin(), server.end())) {}

    void Measure(const Document& document) {
        const std::string subject = std::string("PeltoWebRequest HTTPS ") + document.label;
        const std::string address = "https://" + server_ + document.path;
        auto fetch = [&] {
            return web_request_(caller_buffer_.data(), address.c_str(), "", kMethodGet) ==
                       static_cast<int>(document.body.size()) &&
                   std::memcmp(caller_buffer_.data(), document.body.data(), document.body.size()) == 0;
        };
        auto fresh = [&] {
            return Matches(winhttp_.FetchFresh(document.wide_path, winhttp_body_), document);
        };
        auto kept = [&] {
            return Matches(winhttp_.FetchKeptAlive(document.wide_path, winhttp_body_), document);
        };
        if (!fetch()) {
            table_.Fail(subject, kFreshBaseline,
                        "PeltoWebRequest did not return the document from " + address);
            return;
        }
        if (!fresh() || !kept()) {
            table_.Fail(subject, kFreshBaseline,
                        "WinHTTP did not fetch the document: " + winhttp_.LastError());
            return;
        }

        std::vector<double> export_calls;
        std::vector<double> fresh_calls;
        SideBySide timing =
            TimeSideBySide(pace_, BatchOf(Timed(fetch, export_calls)), BatchOf(Timed(fresh, fresh_calls)));
        table_.Add(subject, kFreshBaseline, FromMedians(timing, export_calls, fresh_calls), kHttpsWinHttpGoal,
                   "export slowest " + Slowest(export_calls) + ", WinHTTP slowest " + Slowest(fresh_calls) +
                       (timing.ok ? "" : "; WinHTTP: " + winhttp_.LastError()));

        // The same fresh request against the transfer alone: their difference is the connection and
        // its handshake (and the session's set-up, which is small beside them).
        std::vector<double> fresh_again;
        std::vector<double> kept_calls;
        SideBySide split =
            TimeSideBySide(pace_, BatchOf(Timed(fresh, fresh_again)), BatchOf(Timed(kept, kept_calls)));
        split = FromMedians(split, fresh_again, kept_calls);
        table_.Add(std::string("WinHTTP HTTPS ") + document.label + ", fresh connection", kKeptBaseline,
                   split, 0,
                   "connection and handshake about " +
                       Duration(split.subject_nanoseconds - split.baseline_nanoseconds) +
                       ", transfer alone " + Duration(split.baseline_nanoseconds) +
                       (split.ok ? "" : "; WinHTTP: " + winhttp_.LastError()));
    }

private:
    bool Matches(long length, const Document& document) const {
        return length == static_cast<long>(document.body.size()) &&
               std::memcmp(winhttp_body_.data(), document.body.data(), document.body.size()) == 0;
    }

    const Pace& pace_;
    Table& table_;
    WebRequestFn web_request_;
    std::string server_;
    WinHttpClient winhttp_;
    std::vector<char> caller_buffer_ = std::vector<char>(kCallerBufferBytes);
    std::vector<char> winhttp_body_ = std::vector<char>(kCallerBufferBytes);
};

}  // namespace

void MeasureHttpsRequests(const Paces& paces, Table& table) {
    const std::vector<Document> documents{
        {"1 KiB", kSmallDocumentPath, L"/doc1k", DocumentBody(kSmallDocumentPath)},
        {"64 KiB", kLargeDocumentPath, L"/doc64k", DocumentBody(kLargeDocumentPath)}};
    const char* server = std::getenv(kServerVariable);
    if (server == nullptr || *server == '\0') {
        for (const Document& document : documents) {
            table.Skip(std::string("PeltoWebRequest HTTPS ") + document.label, kFreshBaseline,
                       std::string("no TLS document server: tools/bench.sh starts one and names it in ") +
                           kServerVariable);
        }
        return;
    }
    const test::LoadedLibrary base("KELPA_BASE");
    const auto web_request = base.Export<WebRequestFn>("PeltoWebRequest");
    if (web_request == nullptr) {
        for (const Document& document : documents) {
            table.Fail(std::string("PeltoWebRequest HTTPS ") + document.label, kFreshBaseline,
                       "KELPA_BASE or its PeltoWebRequest did not load");
        }
        return;
    }
    HttpsRows rows(paces.requests, table, web_request, server);
    for (const Document& document : documents) {
        rows.Measure(document);
    }
}

}  // namespace kelpa::bench
