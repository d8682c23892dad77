// Why the last web call of a thread failed: the one table of reasons, and the per-thread record of
// the outcome of the last PeltoWebRequest, grabWeb, COURIER1 or KelpaWebExchange of this library.
//
// The codes are part of the contract: a caller keeps them in its own code (the MQL headers carry
// them as KELPA_WEB_* constants, checked against this table by the release check), so a code never
// changes meaning and a new reason takes a new code at the end.
//
// The record is one pointer-sized thread-local slot of the library, allocated at process attach
// and freed at process detach (TlsAlloc). The outcome is packed into the slot's value itself, so a
// thread that calls never allocates and a thread that ends leaves nothing behind. A compiler's
// `thread_local` is no substitute here: MinGW emulates it with a key taken on first use and never
// given back, so each load and unload of a library would leak one of the process's slots.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace kelpa::frame {

// REASON(name, code, MQL constant, stage, text): the stage is the step of the exchange that failed
// (kelpa-call prints it), the text a short English description.
// clang-format off
#define KELPA_WEB_REASON_TABLE(REASON)                                                                                   \
    REASON(kSucceeded,          0, "KELPA_WEB_OK",                  "done",        "succeeded")                           \
    REASON(kAddressRefused,     1, "KELPA_WEB_ADDRESS_REFUSED",     "address",     "address refused before connecting")    \
    REASON(kRequestRefused,     2, "KELPA_WEB_REQUEST_REFUSED",     "request",     "request refused before connecting (method code or length)") \
    REASON(kNameNotResolved,    3, "KELPA_WEB_NAME_NOT_RESOLVED",   "resolve",     "host name not resolved")              \
    REASON(kConnectionRefused,  4, "KELPA_WEB_CONNECTION_REFUSED",  "connect",     "connection refused")                  \
    REASON(kConnectTimedOut,    5, "KELPA_WEB_CONNECT_TIMED_OUT",   "connect",     "connection timed out")                \
    REASON(kConnectFailed,      6, "KELPA_WEB_CONNECT_FAILED",      "connect",     "connection failed (network)")         \
    REASON(kTlsHandshakeFailed, 7, "KELPA_WEB_TLS_FAILED",          "handshake",   "TLS handshake failed")                \
    REASON(kProtocolTooOld,     8, "KELPA_WEB_PROTOCOL_TOO_OLD",    "handshake",   "protocol too old (below TLS 1.2)")    \
    REASON(kCertUntrusted,      9, "KELPA_WEB_CERT_UNTRUSTED",      "certificate", "certificate not trusted")             \
    REASON(kCertExpired,       10, "KELPA_WEB_CERT_EXPIRED",        "certificate", "certificate expired or not yet valid") \
    REASON(kCertWrongName,     11, "KELPA_WEB_CERT_WRONG_NAME",     "certificate", "certificate for another name")        \
    REASON(kCertInvalid,       12, "KELPA_WEB_CERT_INVALID",        "certificate", "certificate not valid")               \
    REASON(kServerStalled,     13, "KELPA_WEB_SERVER_STALLED",      "response",    "server stalled")                      \
    REASON(kExchangeTooLong,   14, "KELPA_WEB_TOO_LONG",            "response",    "exchange took too long")              \
    REASON(kConnectionBroken,  15, "KELPA_WEB_CONNECTION_BROKEN",   "response",    "connection broken mid-response")      \
    REASON(kResponseTooLarge,  16, "KELPA_WEB_RESPONSE_TOO_LARGE",  "response",    "response too large for its buffer")   \
    REASON(kFailureStatus,     17, "KELPA_WEB_FAILURE_STATUS",      "response",    "failure status")                      \
    REASON(kEmptyBody,         18, "KELPA_WEB_EMPTY_BODY",          "response",    "empty body")                          \
    REASON(kOutOfMemory,       19, "KELPA_WEB_OUT_OF_MEMORY",       "memory",      "out of memory")                       \
    REASON(kNetworkUnavailable,20, "KELPA_WEB_NETWORK_UNAVAILABLE", "connect",     "network not available (Windows Sockets)") \
    REASON(kHeadersRefused,    21, "KELPA_WEB_HEADERS_REFUSED",     "request",     "request headers refused before connecting") \
    REASON(kMalformedResponse, 22, "KELPA_WEB_MALFORMED_RESPONSE",  "response",    "response not valid HTTP")             \
    REASON(kResponseCut,       23, "KELPA_WEB_RESPONSE_CUT",        "response",    "response ended before its announced end")
// clang-format on

#define KELPA_WEB_REASON_ENUM(name, code, ...) name = code,
enum class WebReason : int { KELPA_WEB_REASON_TABLE(KELPA_WEB_REASON_ENUM) };
#undef KELPA_WEB_REASON_ENUM

struct WebReasonRow {
    WebReason reason;
    int code;
    std::string_view mql_name;
    std::string_view stage;
    std::string_view text;
};

#define KELPA_WEB_REASON_ROW(name, code, mql_name, stage, text) \
    WebReasonRow{WebReason::name, code, mql_name, stage, text},
inline constexpr WebReasonRow kWebReasons[] = {KELPA_WEB_REASON_TABLE(KELPA_WEB_REASON_ROW)};
#undef KELPA_WEB_REASON_ROW

// The codes run from 0 without a gap, so that a code is its row's index.
constexpr bool WebReasonsRunInOrder() {
    int expected = 0;
    for (const WebReasonRow& row : kWebReasons) {
        if (row.code != expected++ || static_cast<int>(row.reason) != row.code) {
            return false;
        }
    }
    return true;
}
static_assert(WebReasonsRunInOrder(), "the web reasons' codes run from 0 in table order");

constexpr const WebReasonRow& WebReasonRowOf(WebReason reason) {
    return kWebReasons[static_cast<int>(reason)];
}

// An HTTP status has three digits: 0 for none (no status line read).
inline constexpr int kMostHttpStatus = 999;

// What a failure status adds to its reason's text.
inline constexpr std::string_view kStatusSuffixForm = " (HTTP 999)";

// The most KelpaLastWebError writes: the longest reason's text, a status, the NUL.
constexpr std::size_t LongestWebReasonText() {
    std::size_t longest = 0;
    for (const WebReasonRow& row : kWebReasons) {
        longest = row.text.size() > longest ? row.text.size() : longest;
    }
    return longest;
}
inline constexpr std::size_t kWebOutcomeTextBytes = LongestWebReasonText() + kStatusSuffixForm.size() + 1;

// The per-user default of the connection message box: a DWORD value in a key of its own beside
// (never below) the variable store's root, so that no variable path reaches it. Absent, or any
// value but 0: the box is shown. kelpa-call sets it (--connection-message).
inline constexpr char kSettingsKeyName[] = "Software\\Kelpa";
inline constexpr char kShowConnectionMessageValue[] = "ShowConnectionMessage";

// One thread's last outcome: the reason, and the status code of the response's status line when
// one was read (also after a success).
struct WebOutcome {
    WebReason reason = WebReason::kSucceeded;
    int http_status = 0;
};

// Allocates the slot (process attach) and frees it (process detach). Without a slot (the process
// has none left) nothing is recorded and every thread reads kOutOfMemory.
void CreateWebOutcomeSlot() noexcept;
void DestroyWebOutcomeSlot() noexcept;

void RecordWebOutcome(WebOutcome outcome) noexcept;
// The calling thread's last recorded outcome; kSucceeded with no status for a thread that made no
// web call yet.
WebOutcome LastWebOutcome() noexcept;

// The outcome's description into `text`, NUL-terminated and cut to its size: the reason's text,
// and for a failure status " (HTTP <status>)". Pure; writes nothing into an empty span.
void DescribeWebOutcome(WebOutcome outcome, std::span<char> text) noexcept;

}  // namespace kelpa::frame
