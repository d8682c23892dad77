// What the runs of the translated MQL programs share: where the libraries are, the terminal's state
// reset between cases, and a way to run an MQL function as the terminal runs a program (a critical
// error stops it; the harness reports where).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "mql_runtime.h"

namespace kelpa::mql_run {

// The value of an object-like macro of a translated program; nullptr when it is not defined.
template <std::size_t N>
const char* MacroText(const mql::Macro (&macros)[N], const char* name) {
    for (const mql::Macro& macro : macros) {
        if (std::strcmp(macro.name, name) == 0) {
            return macro.text;
        }
    }
    return nullptr;
}

// A string macro's text without its quotes.
template <std::size_t N>
std::string MacroString(const mql::Macro (&macros)[N], const char* name) {
    const char* text = MacroText(macros, name);
    std::string value = text != nullptr ? text : "";
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// An MQL string of UTF-8 text, as the terminal holds a literal of the source.
inline mql::string Text(const std::string& utf8) { return mql::string::FromUtf8(utf8); }

// Runs `program` as the terminal runs a script; "" when it ran to its end, else why it stopped.
inline std::string RunToEnd(const std::function<void()>& program) {
    try {
        program();
        return "";
    } catch (const mql::Stopped& stopped) {
        return stopped.what();
    }
}

// Every case starts with an empty journal, no message boxes, each loaded library's connection
// message as the user set it, the last error 0, DLLs allowed, arrays of any size, a script outside
// the tester with no timer, and the build's own libraries.
class TerminalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mql::ClearJournal();
        mql::ClearMessageBoxes();
        mql::RestoreConnectionMessages();
        mql::ResetLastError();
        mql::SetDllsAllowed(true);
        mql::SetArrayLimit(-1);
        mql::SetInTester(false, false);
        mql::SetProgramType(mql::kProgramScript);
        mql::SetDataPath(kDataPath);
        mql::EventKillTimer();
        mql::SimulateLibraryVersion("", 0, "");
        mql::SimulateMissingExport("", "");
    }

    // The terminal's data folder, whose last folder names the tester's key of the store.
    static constexpr char kDataPath[] = "C:\\Users\\trader\\AppData\\Roaming\\Terminal\\D0E8209F";
};

// Where this edition's terminal has "Allow DLL imports" in a program's settings window.
#if defined(KELPA_MQL_TERMINAL_MQL4)
inline constexpr char kSettingsTab[] = "Common";
#else
inline constexpr char kSettingsTab[] = "Dependencies";
#endif

// The variables of the runs live below this key of the store, which no other test uses.
inline constexpr char kRunKey[] = "Kelpa_MqlRun";

}  // namespace kelpa::mql_run
