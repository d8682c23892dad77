// The web exports called as the expert programs call them, and the caller buffer whose bytes a
// test checks. The requests they must send are in expected_requests.h, the responses in
// web_cases.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expected_requests.h"
#include "export_table.h"
#include "exports.h"
#include "loaded_library.h"
#include "web_cases.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef KELPA_TEST_GRID_SETTINGS_HOST
#error "the test build passes KELPA_TEST_GRID_SETTINGS_HOST and KELPA_TEST_MEMBER_AREA_HOST"
#endif

namespace kelpa::test {

// The exports' own types, from their declarations in the product's export contract.
using WebRequestExport = decltype(&PeltoWebRequest);
using GrabWebExport = decltype(&grabWeb);
using Courier1Export = decltype(&COURIER1);

// The hosts the deliverables were built with. The tests answer on 127.0.0.1, so the test builds
// set both to it.
inline const std::string kLoopbackHost = "127.0.0.1";
// A run against DLLs of another build (the shipping ones in dist/) names their hosts in the
// environment variables of the same names.
inline std::string HostSetting(const char* variable, const char* built_with) {
    const char* from_environment = std::getenv(variable);
    return from_environment != nullptr ? from_environment : built_with;
}
inline const std::string kGridSettingsHost =
    HostSetting("KELPA_TEST_GRID_SETTINGS_HOST", KELPA_TEST_GRID_SETTINGS_HOST);
inline const std::string kMemberAreaHost =
    HostSetting("KELPA_TEST_MEMBER_AREA_HOST", KELPA_TEST_MEMBER_AREA_HOST);

// Why a download test cannot run when `host`, one of the two download hosts, is not 127.0.0.1 (a
// build made for release); empty when it can. The test builds (tools/test.sh, the native presets)
// set both hosts to 127.0.0.1.
inline std::string WhyNotLoopback(const std::string& host, const std::string& setting) {
    if (host == kLoopbackHost) {
        return {};
    }
    return "built with " + setting + "=" + host + "; these tests answer on 127.0.0.1 (configure with -D" +
           setting + "=127.0.0.1)";
}

// The test builds let the tests shorten the web client's bounds through the environment
// ("connect,exchange,receive" in milliseconds); the shipping DLLs (run with the download hosts
// named "shipping-build") keep their real ones.
inline constexpr char kBoundsVariable[] = "KELPA_TEST_WEB_BOUNDS";
inline bool BoundsCanBeShortened() { return kGridSettingsHost == kLoopbackHost; }

// Sets the bounds the next requests apply; null restores the real ones.
inline void SetBounds(const char* bounds) {
#ifdef _WIN32
    SetEnvironmentVariableA(kBoundsVariable, bounds);
#else
    if (bounds != nullptr) {
        setenv(kBoundsVariable, bounds, 1);
    } else {
        unsetenv(kBoundsVariable);
    }
#endif
}

// A caller buffer of the 65,536 bytes the exports require (the room the export contract gives their
// body buffer), filled with a pattern so that a test sees every byte an export wrote, and followed
// by a guard region that no export may touch.
class CallerBuffer {
public:
    static constexpr std::size_t kBytes = BufferBytesOf("PeltoWebRequest");
    static_assert(BufferBytesOf("grabWeb") == kBytes && BufferBytesOf("COURIER1") == kBytes,
                  "one caller buffer serves the three web exports");
    static constexpr std::size_t kGuardBytes = 4096;
    static constexpr char kPattern = '\x5A';

    CallerBuffer() : bytes_(kBytes + kGuardBytes, kPattern) {}
    char* Data() { return bytes_.data(); }

    bool IsUntouched() const {
        for (char byte : bytes_) {
            if (byte != kPattern) {
                return false;
            }
        }
        return true;
    }

    // Whether nothing past the 65,536 bytes was written.
    bool GuardIntact() const {
        for (std::size_t at = kBytes; at < bytes_.size(); ++at) {
            if (bytes_[at] != kPattern) {
                return false;
            }
        }
        return true;
    }

    // The text written, up to its NUL; empty when there is no NUL.
    std::string Text() const {
        for (std::size_t at = 0; at < bytes_.size(); ++at) {
            if (bytes_[at] == '\0') {
                return std::string(bytes_.data(), at);
            }
        }
        return {};
    }

    // Whether nothing past the text and its NUL was written.
    bool RestUntouched(std::size_t text_length) const {
        for (std::size_t at = text_length + 1; at < bytes_.size(); ++at) {
            if (bytes_[at] != kPattern) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<char> bytes_;
};

// The caller's buffer after a request that returned `text` (a row's caller text): nothing past its
// 65,536 bytes written, and the text with its NUL and nothing after them, or, for an empty text,
// nothing written at all.
inline void ExpectCallerText(const CallerBuffer& buffer, const std::string& text) {
    EXPECT_TRUE(buffer.GuardIntact());
    if (text.empty()) {
        EXPECT_TRUE(buffer.IsUntouched());
    } else {
        EXPECT_EQ(buffer.Text(), text);
        EXPECT_TRUE(buffer.RestUntouched(text.size()));
    }
}

// KELPA_BASE loaded, with its PeltoWebRequest resolved.
class WebRequestOfBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.IsLoaded());
        web_request_ = library_.Export<WebRequestExport>("PeltoWebRequest");
        ASSERT_NE(web_request_, nullptr);
    }

    LoadedLibrary library_{"KELPA_BASE"};
    WebRequestExport web_request_ = nullptr;
};

}  // namespace kelpa::test
