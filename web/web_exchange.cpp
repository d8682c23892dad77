// KelpaWebExchange and KelpaWebExchangeResult (declared in exports.h): the general web exchange on
// the connection, TLS and address code of PeltoWebRequest, with the request composed and the
// response read by the pure exchange_request and exchange_response.
#include <cstring>
#include <span>
#include <string_view>

#include "bounds.h"
#include "connection.h"
#include "exchange_reasons.h"
#include "exchange_record.h"
#include "exchange_request.h"
#include "exchange_response.h"
#include "exports.h"
#include "library_locks.h"
#include "unique_handle.h"
#include "web_outcome.h"
#include "web_request.h"

namespace kelpa::web {
namespace {

// Each plain receive of the exchange asks for up to 16 KiB, as much as a TLS record's plaintext: a
// body of megabytes then takes a few hundred calls rather than thousands. (Inside TLS the reader
// takes each record's plaintext where it was decrypted.)
constexpr std::size_t kExchangeReceiveBytes = 16384;

// A body whose length the head does not tell (chunked, or to the close) starts in a block of
// 16 KiB and doubles as it grows, never past the body bound.
constexpr std::size_t kFirstBodyBlockBytes = 16384;

// The response body, in one heap block owned here: of exactly the announced length when the head
// tells it, else grown by doubling. The reader gives it no more than the body bound, and the store
// keeps to the bound itself all the same: anything past it is refused, never a larger block.
class HeapBodyStore final : public BodyStore {
public:
    bool Expect(std::size_t total) noexcept override {
        return total <= capacity_ || (total <= kMaxExchangeBodyBytes && Grow(total));
    }

    bool Append(std::string_view bytes) noexcept override {
        if (bytes.size() > capacity_ - size_) {
            const std::size_t capacity = GrownBodyCapacity(capacity_, size_, bytes.size(),
                                                           kFirstBodyBlockBytes, kMaxExchangeBodyBytes);
            if (capacity == 0 || !Grow(capacity)) {
                return false;
            }
        }
        std::memcpy(static_cast<char*>(block_.get()) + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
        return true;
    }

    std::size_t Size() const noexcept { return size_; }
    platform::UniqueHeapBlock Take() noexcept { return std::move(block_); }

private:
    // A block of `capacity` bytes with what is held so far copied over.
    bool Grow(std::size_t capacity) noexcept {
        platform::UniqueHeapBlock larger(HeapAlloc(GetProcessHeap(), 0, capacity));
        if (!larger) {
            return false;
        }
        if (size_ > 0) {
            std::memcpy(larger.get(), block_.get(), size_);
        }
        block_ = std::move(larger);
        capacity_ = capacity;
        return true;
    }

    platform::UniqueHeapBlock block_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// The text of a parameter that may be null: empty then.
std::string_view TextOf(const char* text) noexcept { return text == nullptr ? std::string_view() : text; }

// The exchange itself, its outcome recorded by the export; the body's length, or -1.
int Exchange(const char* method, const char* address, const char* headers, const char* body, int body_bytes,
             int timeout_ms, frame::WebOutcome& outcome) noexcept {
    if (method == nullptr || body_bytes < 0 || (body == nullptr && body_bytes > 0) || timeout_ms < 0) {
        outcome.reason = WebReason::kRequestRefused;
        return -1;
    }
    if (address == nullptr) {
        outcome.reason = WebReason::kAddressRefused;
        return -1;
    }
    class ExchangeRequest request;  // the composer, not web_request.h's function of that name
    const RequestFault fault =
        request.Compose(method, address, TextOf(headers),
                        std::string_view(body_bytes > 0 ? body : "", static_cast<std::size_t>(body_bytes)));
    if (fault != RequestFault::None) {
        outcome.reason = ReasonOfRequestFault(fault);
        return -1;
    }
    // Composed into one block and sent with one call, as PeltoWebRequest's request is, so that it
    // arrives in one piece.
    const platform::UniqueHeapBlock wire(HeapAlloc(GetProcessHeap(), 0, request.Size()));
    const platform::UniqueHeapBlock head_area(HeapAlloc(GetProcessHeap(), 0, kExchangeHeadBytes));
    if (!wire || !head_area) {
        outcome.reason = WebReason::kOutOfMemory;
        return -1;
    }
    if (!request.WriteInto(std::span<char>(static_cast<char*>(wire.get()), request.Size()))) {
        outcome.reason = WebReason::kRequestRefused;
        return -1;
    }
    Bounds bounds = CurrentBounds();
    if (timeout_ms > 0) {
        bounds.exchange_ms = static_cast<DWORD>(timeout_ms);
    }
    Connection connection(bounds);
    WebReason opened = connection.Open(request.HostName(), request.Port());
    if (opened == WebReason::kSucceeded && request.AddressScheme() == Scheme::Https) {
        opened = connection.StartTls(request.HostName());
    }
    if (opened != WebReason::kSucceeded) {
        ReportConnectionFailure();
        outcome.reason = opened;
        return -1;
    }
    connection.Send(std::string_view(static_cast<const char*>(wire.get()), request.Size()));

    HeapBodyStore store;
    ExchangeResponseReader reader(request.Method() == ExchangeMethod::Head,
                                  std::span<char>(static_cast<char*>(head_area.get()), kExchangeHeadBytes),
                                  store, kMaxExchangeBodyBytes);
    char received_bytes[kExchangeReceiveBytes];
    ExchangeProgress progress = ExchangeProgress::NeedMore;
    ReceiveEnd end = ReceiveEnd::Data;
    while (progress == ExchangeProgress::NeedMore) {
        const ReceivedBytes received = connection.ReceiveBytes(received_bytes);
        end = received.end;
        if (end == ReceiveEnd::Data) {
            progress = reader.Feed(received.bytes);
        } else if (end == ReceiveEnd::TimedOut || end == ReceiveEnd::DeadlinePassed) {
            outcome.http_status = reader.Status();
            outcome.reason = ReasonOfStall(end);
            return -1;
        } else {
            progress = reader.EndOfResponse();
        }
    }
    outcome.http_status = reader.Status();
    if (end == ReceiveEnd::Reset) {
        // A body ended by a reset (one read to the close, or one cut short) is not known to be
        // whole; a reset inside TLS is its layer failing, reported as PeltoWebRequest reports it:
        // the box, and the reason (a renegotiated certificate's own when it was refused).
        if (connection.Secure()) {
            ReportConnectionFailure();
        }
        outcome.reason = connection.ResetReason();
        return -1;
    }
    if (progress == ExchangeProgress::Refused) {
        outcome.reason = ReasonOfResponseFault(reader.Fault());
        return -1;
    }
    // The head is kept in a block of its own size, not the area's.
    const std::string_view head = reader.Head();
    platform::UniqueHeapBlock kept_head(HeapAlloc(GetProcessHeap(), 0, head.size() + 1));
    if (!kept_head) {
        outcome.reason = WebReason::kOutOfMemory;
        return -1;
    }
    head.copy(static_cast<char*>(kept_head.get()), head.size());
    const std::size_t body_size = store.Size();
    if (!frame::KeepThreadExchange(store.Take(), body_size, std::move(kept_head), head.size())) {
        outcome.reason = WebReason::kOutOfMemory;
        return -1;
    }
    outcome.reason = WebReason::kSucceeded;
    return static_cast<int>(body_size);
}

}  // namespace
}  // namespace kelpa::web

KELPA_EXPORT int WINAPI KelpaWebExchange(const char* method, const char* address, const char* headers,
                                         const char* body, int body_bytes, int timeout_ms,
                                         int* status) noexcept {
    if (status != nullptr) {
        *status = 0;
    }
    // Held for the whole exchange, as PeltoWebRequest holds it: the two share the connection code
    // and the callers of the library's variable calls see one web call at a time.
    auto hold = kelpa::frame::HoldStoreLock();
    // The thread's last exchange goes now, whatever this one's outcome: a failed exchange leaves
    // nothing to read.
    kelpa::frame::ForgetThreadExchange();
    kelpa::frame::WebOutcome outcome;
    const int length = kelpa::web::Exchange(method, address, headers, body, body_bytes, timeout_ms, outcome);
    kelpa::frame::RecordWebOutcome(outcome);
    if (status != nullptr) {
        *status = outcome.http_status;
    }
    return length;
}

KELPA_EXPORT int WINAPI KelpaWebExchangeResult(char* body, int body_bytes, char* head,
                                               int head_bytes) noexcept {
    const kelpa::frame::KeptExchange kept = kelpa::frame::LastThreadExchange();
    std::size_t copied = 0;
    if (body != nullptr && body_bytes > 0) {
        const auto room = static_cast<std::size_t>(body_bytes);
        copied = kept.body.size() < room ? kept.body.size() : room;
        kept.body.copy(body, copied);
    }
    if (head != nullptr && head_bytes > 0) {
        const auto room = static_cast<std::size_t>(head_bytes) - 1;
        const std::size_t length = kept.head.size() < room ? kept.head.size() : room;
        kept.head.copy(head, length);
        head[length] = '\0';
    }
    return static_cast<int>(copied);
}
