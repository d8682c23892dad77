// The journal lines the terminals write when a program cannot use a DLL, each terminal's own words,
// and the lines the Kelpa headers write themselves: the one table the guide's troubleshooting
// quotes. The model of the terminal (mql_runtime.cpp) writes the terminals' lines from it, the
// translated runs compare the headers' lines with it, and guide_wording_test.py checks that every
// journal line the guide quotes is a row of it (its placeholders filled in), so that a rewording
// in one place shows.
//
// WORDING(terminal, situation, line): terminal MQL4, MQL5 or Kelpa (the headers, in both); one row
// per line. In a line, {library} is the DLL's file name (KELPA_BASE.dll), {module} the same without
// ".dll", {function} the import's name, {signature} its declaration as MetaTrader 5 writes it
// ("int KelpaVersion(uchar&[],int)"), {path} the full path the terminal tried, {code} the Windows
// error, {tab} the settings window's tab, {dll_version} and {header_version} versions ("1.0.0").
#pragma once

#include <cstring>
#include <map>
#include <string>

// clang-format off
#define KELPA_JOURNAL_WORDING(WORDING)                                                                                    \
    WORDING(MQL4,  dlls_off,        "Cannot call '{library}::{function}', DLL is not allowed")                           \
    WORDING(MQL4,  cannot_load,     "Cannot load '{path}' [{code}]")                                                     \
    WORDING(MQL4,  not_loaded,      "Cannot call '{library}::{function}', '{library}' is not loaded")                    \
    WORDING(MQL4,  export_missing,  "unresolved import function call")                                                   \
    WORDING(MQL5,  dlls_off,        "DLL loading is not allowed")                                                        \
    WORDING(MQL5,  cannot_load,     "cannot load '{path}' [{code}]")                                                     \
    WORDING(MQL5,  not_loaded,      "Cannot call '{function}', '{library}' is not loaded")                               \
    WORDING(MQL5,  export_missing,  "cannot find '{signature}' in module '{library}'")                                   \
    WORDING(Kelpa, dll_check,       "DLL calls are not allowed: tick \"Allow DLL imports\" on the {tab} tab of this program's settings window (for every program: Tools, Options, Expert Advisors), then run it again") \
    WORDING(Kelpa, version_differs, "{library} is {dll_version}, these headers are {header_version}: close the terminal, copy both from one package") \
    WORDING(Kelpa, web_in_indicator, "Kelpa web call refused in an indicator: it would freeze the chart while it waits; make it from an expert or a script, or define KELPA_WEB_ACCEPT_CHART_FREEZE")
// clang-format on

namespace mql {

// One row of the table.
struct Wording {
    const char* terminal;
    const char* situation;
    const char* line;
};

#define KELPA_WORDING_ROW(terminal, situation, line) Wording{#terminal, #situation, line},
inline constexpr Wording kWordings[] = {KELPA_JOURNAL_WORDING(KELPA_WORDING_ROW)};
#undef KELPA_WORDING_ROW

// The line of `terminal` for `situation`, its placeholders filled from `fills`; a line that says
// so when the table has none.
inline std::string WordedLine(const char* terminal, const char* situation,
                              const std::map<std::string, std::string>& fills) {
    for (const Wording& row : kWordings) {
        if (std::strcmp(row.terminal, terminal) != 0 || std::strcmp(row.situation, situation) != 0) {
            continue;
        }
        std::string line = row.line;
        for (const auto& [name, value] : fills) {
            const std::string mark = "{" + name + "}";
            for (std::size_t at = line.find(mark); at != std::string::npos;
                 at = line.find(mark, at + value.size())) {
                line.replace(at, mark.size(), value);
            }
        }
        return line;
    }
    return std::string("no wording of ") + terminal + " for " + situation;
}

}  // namespace mql
