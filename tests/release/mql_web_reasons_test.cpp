// The web reasons as the MQL headers carry them: KelpaWeb.mqh defines a KELPA_WEB_* constant for
// every row of the library's reason table (frame/web_outcome.h) with the row's code, and no other;
// its text buffer and highest code are the table's.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "web_outcome.h"

namespace {

std::map<std::string, long> WebDefines() {
    std::ifstream file(std::string(KELPA_MQL_INCLUDE_DIR) + "/KelpaWeb.mqh", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    std::map<std::string, long> defines;
    const std::regex define(R"(#define\s+(KELPA_WEB_\w+)\s+(-?\d+))");
    for (auto at = std::sregex_iterator(source.begin(), source.end(), define); at != std::sregex_iterator();
         ++at) {
        defines[(*at)[1]] = std::stol((*at)[2]);
    }
    return defines;
}

TEST(MqlWebReasons, EveryReasonOfTheTableAndNoOtherWithItsCode) {
    std::map<std::string, long> defines = WebDefines();
    ASSERT_FALSE(defines.empty()) << "KelpaWeb.mqh defines no KELPA_WEB_ constant";
    for (const kelpa::frame::WebReasonRow& row : kelpa::frame::kWebReasons) {
        const std::string name(row.mql_name);
        ASSERT_EQ(defines.count(name), 1u) << name << " is missing";
        EXPECT_EQ(defines[name], row.code) << name;
        defines.erase(name);
    }
    const long last = kelpa::frame::kWebReasons[std::size(kelpa::frame::kWebReasons) - 1].code;
    EXPECT_EQ(defines["KELPA_WEB_LAST_REASON"], last);
    EXPECT_EQ(defines["KELPA_WEB_TEXT_BUFFER"], static_cast<long>(kelpa::frame::kWebOutcomeTextBytes));
    // Above the wrappers' own user errors (KelpaCommon.mqh's KELPA_ERROR_*).
    EXPECT_GT(defines["KELPA_WEB_ERROR_FIRST"], 3);
    defines.erase("KELPA_WEB_LAST_REASON");
    defines.erase("KELPA_WEB_TEXT_BUFFER");
    defines.erase("KELPA_WEB_ERROR_FIRST");
    EXPECT_EQ(defines, (std::map<std::string, long>{})) << "constants the table does not have";
}

}  // namespace
