/*
 * Gives the time bounds a web request applies. A test build reads "connect,exchange,receive"
 * milliseconds from KELPA_TEST_WEB_BOUNDS and falls back to the defaults on any text that does not
 * fit; other builds return the defaults alone.
 */
#include "bounds.h"

#ifdef KELPA_WEB_TEST_BOUNDS
#include <charconv>
#include <cstring>
#endif

namespace kelpa::web {

#ifdef KELPA_WEB_TEST_BOUNDS
namespace {

// "connect,exchange,receive": three numbers of milliseconds and two commas.
constexpr DWORD kBoundsTextBytes = 64;

bool ReadNumber(const char*& at, const char* end, DWORD& value) noexcept {
    const auto [next, error] = std::from_chars(at, end, value);
    // Zero is refused as well as non-digits, so no bound can become zero.
    if (error != std::errc() || value == 0) {
        return false;
    }
    at = next;
    return true;
}

}  // namespace

Bounds CurrentBounds() noexcept {
    Bounds bounds;
    char text[kBoundsTextBytes];
    const DWORD length = GetEnvironmentVariableA("KELPA_TEST_WEB_BOUNDS", text, sizeof text);
    // A length of the buffer's size or more means the text did not fit.
    if (length == 0 || length >= sizeof text) {
        return bounds;
    }
    const char* at = text;
    const char* end = text + length;
    Bounds asked;
    if (ReadNumber(at, end, asked.connect_ms) && at != end && *at++ == ',' &&
        ReadNumber(at, end, asked.exchange_ms) && at != end && *at++ == ',' &&
        ReadNumber(at, end, asked.receive_ms) && at == end) {
        // Send takes the receive bound: "500,2000,300" gives receive and send 300.
        asked.send_ms = asked.receive_ms;
        return asked;
    }
    return bounds;
}
#else
Bounds CurrentBounds() noexcept { return {}; }
#endif

}  // namespace kelpa::web
