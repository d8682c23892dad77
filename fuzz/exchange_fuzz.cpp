// The general exchange's pure parts with inputs of the fuzzer's choosing (the layout is in
// tests/common/exchange_fuzz_input.h).
//
// A response is read three times: whole, cut where the fuzzer says, and a byte at a time; each
// reading keeps its head in an area between two guard regions and its body in a store that checks
// every byte it is given. No reading may write outside the area, give the store more than the
// bound or than the length it was told, or differ from the others in anything: outcome, reason,
// status, head or body.
//
// A request is composed, and when it is, written into an area of exactly its size between guard
// regions: its head must end at the first empty line, hold no line break that is not a CRLF, and
// carry the library's Host and Connection lines once each, whatever the caller's header text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checked_body_store.h"
#include "exchange_fuzz_input.h"
#include "exchange_request.h"
#include "exchange_response.h"
#include "guarded_area.h"
#include "http_text.h"

namespace {

using kelpa::fuzz::GuardedArea;
using kelpa::web::ExchangeProgress;
using kelpa::web::ResponseFault;

// Past this length a response is not also read a byte at a time (each byte is a call).
constexpr std::size_t kByteAtATimeBytes = 4096;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Reading {
    ExchangeProgress progress;
    ResponseFault fault;
    int status;
    std::string head;
    std::string body;

    bool operator==(const Reading&) const = default;
};

// Reads `response` fed in pieces that end at `cuts` (ascending), then ended.
Reading Read(const kelpa::test::ResponseInput& input, const std::vector<std::size_t>& cuts) {
    const std::size_t head_bytes =
        input.small_head ? kelpa::test::kSmallHeadBytes : kelpa::web::kExchangeHeadBytes;
    const std::size_t bound =
        input.small_body ? kelpa::test::kSmallBodyBytes : kelpa::web::kMaxExchangeBodyBytes;
    GuardedArea area(head_bytes);
    kelpa::test::CheckedBodyStore store(bound);
    kelpa::web::ExchangeResponseReader reader(input.head_request, area.Area(), store, bound);
    ExchangeProgress progress = ExchangeProgress::NeedMore;
    std::size_t from = 0;
    for (std::size_t at = 0; at <= cuts.size() && progress == ExchangeProgress::NeedMore; ++at) {
        const std::size_t to = at < cuts.size() ? cuts[at] : input.response.size();
        progress = reader.Feed(input.response.substr(from, to - from));
        from = to;
    }
    const ExchangeProgress ended = reader.EndOfResponse();
    Require(progress == ExchangeProgress::NeedMore || ended == progress);
    Require(ended != ExchangeProgress::NeedMore);
    Require(area.GuardsIntact() && store.Broken() == nullptr);
    const std::string_view head = reader.Head();
    Require(head.size() <= head_bytes && (head.empty() || head.data() == area.Area().data()));
    Require(reader.BodyBytes() == store.Bytes().size());
    if (ended == ExchangeProgress::Finished) {
        Require(reader.Fault() == ResponseFault::None);
        Require(reader.Status() >= 200 && reader.Status() <= 999);
        Require(head.starts_with("HTTP/1.") && head.ends_with("\n"));
        Require(!store.Expected() || *store.Expected() == store.Bytes().size());
    } else {
        Require(reader.Fault() != ResponseFault::None);
    }
    return {ended, reader.Fault(), reader.Status(), std::string(head),
            ended == ExchangeProgress::Finished ? store.Bytes() : std::string()};
}

void CheckResponse(kelpa::test::ResponseInput& input) {
    std::vector<std::size_t> cuts;
    for (const std::size_t raw : input.cuts) {
        cuts.push_back(raw % (input.response.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    const Reading whole = Read(input, {});
    Require(Read(input, cuts) == whole);
    if (input.response.size() <= kByteAtATimeBytes) {
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < input.response.size(); ++cut) {
            every_byte.push_back(cut);
        }
        Require(Read(input, every_byte) == whole);
    }
}

// How many lines of the head are named `name`, in any case.
std::size_t LinesNamed(std::string_view head, std::string_view name) {
    std::size_t count = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        const std::string_view line = head.substr(at + 2);
        const std::size_t colon = line.find(':');
        count += colon != std::string_view::npos && kelpa::web::EqualsAnyCase(line.substr(0, colon), name);
    }
    return count;
}

void CheckRequest(const kelpa::test::RequestInput& input) {
    kelpa::web::ExchangeRequest request;
    const kelpa::web::RequestFault fault =
        request.Compose(input.method, input.address, input.headers, input.body);
    GuardedArea area(request.Size());
    if (fault != kelpa::web::RequestFault::None) {
        Require(!request.WriteInto(area.Area()));
        return;
    }
    Require(request.Size() > input.body.size());
    if (request.Size() > 0) {
        Require(!request.WriteInto(area.Area().first(request.Size() - 1)));
    }
    Require(request.WriteInto(area.Area()));
    Require(area.GuardsIntact());
    const std::string_view written(area.Area().data(), request.Size());
    const std::string_view head = written.substr(0, written.size() - input.body.size());
    Require(written.substr(head.size()) == input.body);
    Require(head.size() <= kelpa::web::kMaxRequestHeadBytes);
    // The head ends at its first empty line, and every line break in it is a CRLF.
    Require(head.find("\r\n\r\n") == head.size() - 4);
    for (std::size_t at = 0; at < head.size(); ++at) {
        Require(head[at] != '\0');
        Require(head[at] != '\r' || head[at + 1] == '\n');
        Require(head[at] != '\n' || (at > 0 && head[at - 1] == '\r'));
    }
    const std::string_view method = kelpa::web::ExchangeMethodName(request.Method());
    Require(head.starts_with(method) && head.substr(method.size()).starts_with(" /"));
    Require(LinesNamed(head, "Host") == 1 && LinesNamed(head, "Connection") == 1);
    Require(LinesNamed(head, "Content-Length") <= 1 && LinesNamed(head, "Transfer-Encoding") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (kelpa::test::IsRequestInput(input)) {
        kelpa::test::RequestInput request;
        if (kelpa::test::ReadRequestInput(input, request)) {
            CheckRequest(request);
        }
        return 0;
    }
    kelpa::test::ResponseInput response;
    if (kelpa::test::ReadResponseInput(input, response)) {
        CheckResponse(response);
    }
    return 0;
}
