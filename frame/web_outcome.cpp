#include "web_outcome.h"

#include <cstdint>

#include "win32_api.h"

namespace kelpa::frame {
namespace {

// The slot of this library image, from process attach to process detach.
DWORD g_outcome_slot = TLS_OUT_OF_INDEXES;

// The slot's value: the reason in the low byte, the status above it. A pointer holds 32 bits on
// both editions; the reason needs 5, the status 10. A thread that never recorded reads 0: success,
// no status.
constexpr int kStatusShift = 8;
constexpr std::uintptr_t kReasonMask = (std::uintptr_t{1} << kStatusShift) - 1;
static_assert(sizeof(kWebReasons) / sizeof(kWebReasons[0]) <= kReasonMask + 1,
              "every reason code fits the slot's low byte");
static_assert((std::uintptr_t{kMostHttpStatus} << kStatusShift) <= 0xFFFFFFFFu,
              "the status fits the slot beside the reason on the 32-bit edition");

void Append(std::span<char> text, std::size_t& at, std::string_view piece) noexcept {
    for (const char c : piece) {
        if (at + 1 >= text.size()) {
            return;
        }
        text[at++] = c;
    }
}

}  // namespace

void CreateWebOutcomeSlot() noexcept { g_outcome_slot = TlsAlloc(); }

void DestroyWebOutcomeSlot() noexcept {
    if (g_outcome_slot != TLS_OUT_OF_INDEXES) {
        TlsFree(g_outcome_slot);
        g_outcome_slot = TLS_OUT_OF_INDEXES;
    }
}

void RecordWebOutcome(WebOutcome outcome) noexcept {
    if (g_outcome_slot == TLS_OUT_OF_INDEXES) {
        return;
    }
    const int status =
        outcome.http_status >= 0 && outcome.http_status <= kMostHttpStatus ? outcome.http_status : 0;
    const std::uintptr_t value =
        static_cast<std::uintptr_t>(outcome.reason) | (static_cast<std::uintptr_t>(status) << kStatusShift);
    TlsSetValue(g_outcome_slot, reinterpret_cast<LPVOID>(value));
}

WebOutcome LastWebOutcome() noexcept {
    if (g_outcome_slot == TLS_OUT_OF_INDEXES) {
        return {WebReason::kOutOfMemory, 0};
    }
    const auto value = reinterpret_cast<std::uintptr_t>(TlsGetValue(g_outcome_slot));
    const auto code = static_cast<std::size_t>(value & kReasonMask);
    if (code >= sizeof(kWebReasons) / sizeof(kWebReasons[0])) {
        return {WebReason::kOutOfMemory, 0};  // never recorded so: the slot was not ours
    }
    return {kWebReasons[code].reason, static_cast<int>(value >> kStatusShift)};
}

void DescribeWebOutcome(WebOutcome outcome, std::span<char> text) noexcept {
    if (text.empty()) {
        return;
    }
    std::size_t at = 0;
    Append(text, at, WebReasonRowOf(outcome.reason).text);
    if (outcome.reason == WebReason::kFailureStatus && outcome.http_status > 0) {
        char digits[] = " (HTTP 000)";
        static_assert(sizeof digits - 1 == kStatusSuffixForm.size());
        constexpr std::size_t kFirstDigit = 7;
        digits[kFirstDigit] = static_cast<char>('0' + outcome.http_status / 100 % 10);
        digits[kFirstDigit + 1] = static_cast<char>('0' + outcome.http_status / 10 % 10);
        digits[kFirstDigit + 2] = static_cast<char>('0' + outcome.http_status % 10);
        Append(text, at, digits);
    }
    text[at] = '\0';
}

}  // namespace kelpa::frame
