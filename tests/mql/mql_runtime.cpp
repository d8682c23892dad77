// The model of the MQL built-ins (mql_runtime.h): conversions through the Windows code page
// functions, as the terminal's are, and the call into a library with its checks.
#include "mql_runtime.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "import_slot.h"
#include "journal_wording.h"

namespace mql {
namespace {

// SetArrayLimit maps every negative limit to this value, so the array model and the byte copies
// only ever compare against one number.
constexpr int kNoArrayLimit = 0x7FFFFFFF;  // "Total amount of elements ... cannot exceed 2147483647"

// The one process-wide state that every modelled built-in and every harness setter reads and
// writes. The old_* fields come from SimulateLibraryVersion and the missing_* fields from
// SimulateMissingExport; an empty library name matches no real library, so it switches the
// simulation off.
struct Terminal {
    std::string library_folder = ".";
    bool dlls_allowed = true;
    bool tester = false;
    bool optimization = false;
    int array_limit = kNoArrayLimit;
    int last_error = 0;
    std::vector<std::string> journal;
    std::vector<std::string> message_boxes;
    // Loaded modules, keyed by the file name as the program wrote it. LoadFromFolder fills this
    // map and SetLibraryFolder empties it.
    std::map<std::string, HMODULE> libraries;
    // ImportAddress counts each call before any refusal, so a call refused because DLLs are off
    // still counts here.
    int import_calls = 0;
    int program_type = kProgramScript;
    std::string data_path = "C:\\Terminal\\Data";
    datetime local_time = 0;
    int timer_seconds = 0;
    std::string old_library;
    int old_version_number = 0;
    std::string old_version_text;
    std::string missing_library;
    std::string missing_function;
};

// A function-local static is built on first use, so setters called from other translation units
// never see it unconstructed.
Terminal& TheTerminal() {
    static Terminal terminal;
    return terminal;
}

// The libraries' message boxes: the box is recorded and closed at once with OK, as a user would.
int WINAPI RecordedMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
    // A null text is recorded as an empty entry, so the number of entries still equals the number
    // of boxes shown.
    TheTerminal().message_boxes.push_back(text != nullptr ? text : "");
    // Each box is answered IDOK, whatever buttons it asked for.
    return IDOK;
}

// Points the library's import of USER32!MessageBoxA at RecordedMessageBox, so that a test sees
// every box the library shows (without a display Wine would return at once, unseen).
void RecordMessageBoxes(HMODULE module) {
    // ImportSlot gives null when the module does not import MessageBoxA; the module is then left
    // as it is.
    if (ULONG_PTR* slot = kelpa::test::ImportSlot(module, "USER32.dll", "MessageBoxA")) {
        kelpa::test::ReplaceImport(slot, reinterpret_cast<ULONG_PTR>(&RecordedMessageBox));
    }
}

#if defined(KELPA_MQL_TERMINAL_MQL4)
constexpr char kThisTerminal[] = "MQL4";
#else
constexpr char kThisTerminal[] = "MQL5";
#endif

// This terminal's line for `situation` of the wording table, its placeholders filled.
std::string Worded(const char* situation, const std::map<std::string, std::string>& fills) {
    return WordedLine(kThisTerminal, situation, fills);
}

// KelpaVersion of a library of an older build (SimulateLibraryVersion).
int WINAPI OldKelpaVersion(char* text, int text_bytes) {
    const Terminal& terminal = TheTerminal();
    if (text != nullptr && text_bytes > 0) {
        // Copies at most text_bytes - 1 bytes and always ends them with a zero. For example, text
        // "0.9.0" with text_bytes 4 gives room 3 and writes "0.9" and a NUL. With a null buffer or
        // a non-positive size nothing is written, and the number is still returned.
        const std::size_t room = static_cast<std::size_t>(text_bytes) - 1;
        const std::size_t length =
            terminal.old_version_text.size() < room ? terminal.old_version_text.size() : room;
        std::memcpy(text, terminal.old_version_text.data(), length);
        text[length] = '\0';
    }
    return terminal.old_version_number;
}

// The library loaded from the library folder, or a journal line and null.
HMODULE LoadFromFolder(Terminal& terminal, const char* library) {
    // A cached module returns without a journal line. A failed load is not cached, so every later
    // attempt retries and writes the cannot_load line again.
    auto found = terminal.libraries.find(library);
    if (found != terminal.libraries.end()) {
        return found->second;
    }
    const std::string path = terminal.library_folder + "\\" + library;
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        // Read straight after LoadLibraryA, before anything else can change it. The :: is needed
        // because mql::GetLastError, the MQL model, would otherwise be found.
        const DWORD error = ::GetLastError();
        PrintLine(Worded("cannot_load", {{"path", path}, {"code", std::to_string(error)}}));
        return nullptr;
    }
    // Patched before the module is cached, so every later use of it goes through the recorder.
    RecordMessageBoxes(module);
    terminal.libraries.emplace(library, module);
    return module;
}

// The function's address in the loaded library, or null (also for an export a simulated older
// build lacks).
void* FindExport(Terminal& terminal, HMODULE module, const char* library, const char* function) {
    // The missing-export check runs first, so a simulated missing KelpaVersion wins over the
    // older-build substitution below.
    if (terminal.missing_library == library && terminal.missing_function == function) {
        return nullptr;
    }
    // Only KelpaVersion is replaced; every other export still resolves in the real module.
    if (terminal.old_library == library && std::strcmp(function, "KelpaVersion") == 0) {
        return reinterpret_cast<void*>(&OldKelpaVersion);
    }
    return reinterpret_cast<void*>(GetProcAddress(module, function));
}

// Two passes of MultiByteToWideChar: the first asks for the length in UTF-16 units, the second
// fills. A conversion that fails returns 0 units and gives an empty text. Because the length is
// explicit, no terminating zero is read or produced.
std::u16string Widen(const char* bytes, int length, uint codepage) {
    if (length <= 0) {
        return {};
    }
    const int units = MultiByteToWideChar(codepage, 0, bytes, length, nullptr, 0);
    std::u16string text(static_cast<std::size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0) {
        MultiByteToWideChar(codepage, 0, bytes, length, reinterpret_cast<wchar_t*>(text.data()), units);
    }
    return text;
}

// Uses the same two-pass scheme as Widen. No flags and no default character are passed, so Windows
// may map an unrepresentable character to a best-fit look-alike.
std::string Narrow(const std::u16string& text, uint codepage) {
    if (text.empty()) {
        return {};
    }
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(codepage, 0, units, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(codepage, 0, units, length, out.data(), bytes, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string string::Utf8() const { return Narrow(units_, kCpUtf8); }

string string::FromUtf8(const std::string& text) {
    return string(Widen(text.data(), static_cast<int>(text.size()), kCpUtf8));
}

void SetLibraryFolder(const std::string& folder) {
    TheTerminal().library_folder = folder;
    // Another folder, other libraries: each is loaded again from there.
    TheTerminal().libraries.clear();
}
const std::string& LibraryFolder() { return TheTerminal().library_folder; }
void SetProgramType(int type) { TheTerminal().program_type = type; }
void SetDataPath(const std::string& path) { TheTerminal().data_path = path; }
void SetLocalTime(datetime seconds) { TheTerminal().local_time = seconds; }
int TimerSeconds() { return TheTerminal().timer_seconds; }
// Calling SimulateLibraryVersion("", 0, "") restores the real KelpaVersion for every library, as
// the fixture does.
void SimulateLibraryVersion(const std::string& library, int number, const std::string& text) {
    TheTerminal().old_library = library;
    TheTerminal().old_version_number = number;
    TheTerminal().old_version_text = text;
}
void SimulateMissingExport(const std::string& library, const std::string& function) {
    TheTerminal().missing_library = library;
    TheTerminal().missing_function = function;
}

// A period of zero or less is refused, and the timer keeps whatever it had.
bool EventSetTimer(int seconds) {
    if (seconds <= 0) {
        return false;
    }
    TheTerminal().timer_seconds = seconds;
    return true;
}
void EventKillTimer() { TheTerminal().timer_seconds = 0; }
datetime TimeLocal() { return TheTerminal().local_time; }

string TimeToString(datetime value) {
    // The seconds within the day give hours and minutes; the seconds themselves are dropped from
    // the text.
    const long long days = value / 86400;
    const long long seconds = value % 86400;
    // The civil date of a day count since 1970-01-01 (Howard Hinnant's days_from_civil inverse).
    const long long z = days + 719468;
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    // The count runs in 400-year eras whose years start on 1 March, so the leap day falls last.
    // Worked example: value 90061 gives days 1 and seconds 3661; then z 719469, era 4, doe 135081,
    // yoe 369, doy 307, mp 10, day 2, month 1, year 1970. The text is "1970.01.02 01:01".
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March (0 is March, 10 is January), so it is mapped back to the civil
    // month here. January and February then belong to the following year.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld.%02lld.%02lld %02lld:%02lld", year, month, day, seconds / 3600,
                  seconds % 3600 / 60);
    return string::FromUtf8(text);
}

string TerminalInfoString(int property_id) {
    if (property_id == kTerminalDataPath) {
        return string::FromUtf8(TheTerminal().data_path);
    }
    // Any property other than the data path stops the program rather than answering with a made-up
    // value.
    throw Stopped("TerminalInfoString: a property this model does not have: " + std::to_string(property_id));
}

// On MQL5, the DLL setting is checked first, then each import in order, and the first failure
// stops the program. A program with no imports loads even with DLLs off. The modules loaded here
// stay cached for ImportAddress to reuse.
void LoadProgram(const Import* imports, std::size_t count) {
#if defined(KELPA_MQL_TERMINAL_MQL5)
    Terminal& terminal = TheTerminal();
    if (count > 0 && !terminal.dlls_allowed) {
        PrintLine(Worded("dlls_off", {}));
        throw Stopped("the program was not loaded");
    }
    for (std::size_t at = 0; at < count; ++at) {
        const Import& import = imports[at];
        HMODULE module = LoadFromFolder(terminal, import.library);
        if (module == nullptr) {
            // LoadFromFolder has already journaled the cannot_load line.
            throw Stopped("the program was not loaded");
        }
        if (FindExport(terminal, module, import.library, import.function) == nullptr) {
            PrintLine(
                Worded("export_missing", {{"signature", import.signature}, {"library", import.library}}));
            throw Stopped("the program was not loaded");
        }
    }
#else
    (void)imports;
    (void)count;
#endif
}
void SetDllsAllowed(bool allowed) { TheTerminal().dlls_allowed = allowed; }

void SetInTester(bool tester, bool optimization) {
    TheTerminal().tester = tester;
    TheTerminal().optimization = optimization;
}
void SetArrayLimit(int elements) { TheTerminal().array_limit = elements < 0 ? kNoArrayLimit : elements; }
int ArrayLimit() { return TheTerminal().array_limit; }
const std::vector<std::string>& Journal() { return TheTerminal().journal; }
void ClearJournal() { TheTerminal().journal.clear(); }
const std::vector<std::string>& MessageBoxes() { return TheTerminal().message_boxes; }
void ClearMessageBoxes() { TheTerminal().message_boxes.clear(); }
void RestoreConnectionMessages() {
    // -1: the user's setting (0 off, 1 on).
    using ShowConnectionMessageFn = int(WINAPI*)(int);
    // Only libraries already loaded are reset. One without the KelpaShowConnectionMessage export
    // is skipped.
    for (const auto& [name, module] : TheTerminal().libraries) {
        void* found = reinterpret_cast<void*>(GetProcAddress(module, "KelpaShowConnectionMessage"));
        if (found != nullptr) {
            reinterpret_cast<ShowConnectionMessageFn>(found)(-1);
        }
    }
}
int ImportCalls() { return TheTerminal().import_calls; }

void ResetLastError() { TheTerminal().last_error = 0; }
void SetUserError(ushort user_error) { TheTerminal().last_error = kErrUserErrorFirst + user_error; }

int GetLastError() {
    const int error = TheTerminal().last_error;
#if defined(KELPA_MQL_TERMINAL_MQL4)
    // MQL4 reads and clears in one step, so a second GetLastError call in a row returns 0.
    TheTerminal().last_error = 0;
#endif
    return error;
}

int MQLInfoInteger(int property_id) {
    if (property_id == kMqlDllsAllowed) {
        return TheTerminal().dlls_allowed ? 1 : 0;
    }
    if (property_id == kMqlTester) {
        return TheTerminal().tester ? 1 : 0;
    }
    if (property_id == kMqlOptimization) {
        return TheTerminal().optimization ? 1 : 0;
    }
    if (property_id == kMqlProgramType) {
        return TheTerminal().program_type;
    }
    throw Stopped("MQLInfoInteger: a property this model does not have: " + std::to_string(property_id));
}

std::string PrintText(double value) {
    char text[64];
    // Examples of the format: 0.1 prints "0.1", 1e20 prints "1e+20", and 3.0 prints "3".
    std::snprintf(text, sizeof(text), "%.16g", value);
    return text;
}

void PrintLine(const std::string& line) {
    TheTerminal().journal.push_back(line);
    // The line is echoed and flushed at once, so the test's output already holds it if a library
    // call then brings the process down.
    std::printf("journal: %s\n", line.c_str());
    std::fflush(stdout);
}

namespace {

// StringToCharArray and CharArrayToString for both kinds of byte array.
template <class Byte>
int TextToByteArray(const string& text, array<Byte>& a, int start, int count, uint codepage) {
    // The text is converted first, so count and start measure bytes of the code page, not
    // characters.
    std::string bytes = Narrow(text.Units(), codepage);
    bytes.push_back('\0');  // the terminating zero is copied too
    // A negative start copies nothing and leaves the array untouched.
    if (start < 0) {
        return 0;
    }
    int copied = static_cast<int>(bytes.size());
    if (count >= 0 && count < copied) {
        copied = count;
    }
    // The array only grows, never shrinks, and no further than ArrayLimit. Example: "ab" is 3
    // bytes with its zero; with start 2, an empty array and a limit of 4, copied becomes 2 and the
    // array grows to 4. It takes 'a' and 'b' without the zero, and the function returns 2.
    if (a.Size() < start + copied) {
        if (start + copied > ArrayLimit()) {
            copied = ArrayLimit() - start;
            if (copied <= 0) {
                return 0;
            }
        }
        // After the cap, the smaller range may already fit the present size.
        if (a.Size() < start + copied) {
            a.Resize(start + copied);
        }
    }
    for (int i = 0; i < copied; ++i) {
        // Bytes of 0x80 and above become negative values in a schar array.
        a[start + i] = static_cast<Byte>(bytes[i]);
    }
    return copied;
}

template <class Byte>
string ByteArrayToText(const array<Byte>& a, int start, int count, uint codepage) {
    if (start < 0 || start >= a.Size()) {
        return string();
    }
    // A negative count, or one that runs past the end, reads to the array's end. The first zero
    // met then ends the text earlier.
    int end = count < 0 || start + count > a.Size() ? a.Size() : start + count;
    for (int i = start; i < end; ++i) {
        if (a[i] == 0) {
            end = i;
            break;
        }
    }
    return string(Widen(reinterpret_cast<const char*>(a.Data() + start), end - start, codepage));
}

}  // namespace

int StringToCharArray(const string& text, array<uchar>& a, int start, int count, uint codepage) {
    return TextToByteArray(text, a, start, count, codepage);
}

int StringToCharArray(const string& text, array<schar>& a, int start, int count, uint codepage) {
    return TextToByteArray(text, a, start, count, codepage);
}

string CharArrayToString(const array<uchar>& a, int start, int count, uint codepage) {
    return ByteArrayToText(a, start, count, codepage);
}

string CharArrayToString(const array<schar>& a, int start, int count, uint codepage) {
    return ByteArrayToText(a, start, count, codepage);
}

string CharToString(uchar char_code) {
    const char byte = static_cast<char>(char_code);
    return string(Widen(&byte, 1, kCpAcp));
}

// A character outside the Basic Multilingual Plane counts as two units.
int StringLen(const string& text) { return static_cast<int>(text.Units().size()); }

string StringSubstr(const string& text, int start, int length) {
    const auto& units = text.Units();
    // A start equal to the length gives "" too.
    if (start < 0 || static_cast<std::size_t>(start) >= units.size()) {
        return string();
    }
#if defined(KELPA_MQL_TERMINAL_MQL4)
    const bool to_the_end = length <= 0;
#else
    const bool to_the_end = length < 0;
#endif
    // std::u16string::substr clamps a length that runs past the end, so an over-long length simply
    // reaches the text's end. MQL5's length 0 gives "".
    return string(units.substr(start, to_the_end ? std::u16string::npos : static_cast<std::size_t>(length)));
}

uchar* CallChecks::Pass(WritableBytes argument) {
    // The parameter number is 1-based. No snapshot is kept, because a writable array is only
    // checked for its guard.
    arrays_.push_back({argument.bytes, next_parameter_++, false, {}});
    return const_cast<uchar*>(argument.bytes->Data());
}

const uchar* CallChecks::Pass(ReadOnlyBytes argument) {
    const array<uchar>& bytes = *argument.bytes;
    // The elements are copied before the call so that After can compare them with memcmp.
    arrays_.push_back({argument.bytes, next_parameter_++, true,
                       std::vector<uchar>(bytes.Data(), bytes.Data() + bytes.Size())});
    return bytes.Data();
}

const char16_t* CallChecks::Pass(Utf16Text argument) {
    // The count goes up even though strings are not checked afterwards, so array parameters keep
    // their true positions.
    ++next_parameter_;
    // texts_ is a std::list: appending never moves earlier elements, so the pointers returned for
    // earlier strings stay valid until the call. The copy's c_str() supplies the terminating zero.
    texts_.push_back(argument.text->Units());
    return texts_.back().c_str();
}

void CallChecks::After(int stack_pointer_change) const {
    const std::string call = std::string(library_) + "::" + function_;
    // The checks run in order: the guard of each array, then the contents of each const array, and
    // the stack pointer last. The first broken rule stops the program and names its parameter.
    for (const Handed& handed : arrays_) {
        if (!handed.bytes->GuardIntact()) {
            throw Stopped(call + " wrote past the end of the array of its parameter " +
                          std::to_string(handed.parameter));
        }
        if (handed.is_const &&
            std::memcmp(handed.before.data(), handed.bytes->Data(), handed.before.size()) != 0) {
            throw Stopped(call + " wrote into the const array of its parameter " +
                          std::to_string(handed.parameter));
        }
    }
    if (stack_pointer_change != 0) {
        throw Stopped(call + " moved the stack pointer by " + std::to_string(stack_pointer_change) +
                      " bytes");
    }
}

void* ImportAddress(const char* library, const char* function) {
    Terminal& terminal = TheTerminal();
    // The call is counted before any check, and the address is looked up again on every call; only
    // the module is cached.
    ++terminal.import_calls;
    const std::map<std::string, std::string> names = {{"library", library}, {"function", function}};
    // The terminal refuses before it loads anything.
    if (!terminal.dlls_allowed) {
        throw Stopped(Worded("dlls_off", names));
    }
    HMODULE module = LoadFromFolder(terminal, library);
    if (module == nullptr) {
        // The journal already holds the cannot_load line from LoadFromFolder; the stop carries the
        // not_loaded line.
        throw Stopped(Worded("not_loaded", names));
    }
    void* address = FindExport(terminal, module, library, function);
    if (address == nullptr) {
        // Only the bare name is known here, so it also fills {signature}.
        throw Stopped(Worded("export_missing",
                             {{"library", library}, {"function", function}, {"signature", function}}));
    }
    return address;
}

#if defined(__i386__)
// With ECX equal to n, the first push takes block[n-1], so block[0] ends nearest the return
// address. After the call ECX becomes ESP minus the saved ESI, and 0 means the callee removed
// exactly its arguments. A cdecl callee handed two ints leaves them on the stack and gives -8.
// ST(0) is popped into st0 only for a double result, so an integer call leaves the FPU stack
// alone.
RawResult CallStdcall(void* function, const std::vector<std::uint32_t>& words, bool returns_double) {
    RawResult result{0, 0.0, 0};
    int count = static_cast<int>(words.size());
    const std::uint32_t* block = words.data();
    int double_result = returns_double ? 1 : 0;
    // ESI keeps the caller's ESP across the call (the callee preserves it). The words are pushed
    // last first, so that the first parameter is nearest the return address. Nothing is addressed
    // through ESP while it is moved; memory operands are used only once it is back.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "1:\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        "cmpl $0, %[double_result]\n\t"
        "je 3f\n\t"
        "fstpl %[st0]\n\t"
        "3:\n\t"
        : "=a"(result.eax), "+c"(count), "+d"(block), [st0] "=m"(result.st0)
        : "b"(function), [double_result] "m"(double_result)
        : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    // count is bound to ECX by "+c", so after the asm it holds the stack difference, not the word
    // count.
    result.stack_pointer_change = count;
    return result;
}
#endif

namespace {
// These live outside Terminal, so TerminalFixture's SetUp leaves them as they are; only
// SetTerminalMessageBoxAnswer and ClearTerminalMessageBoxes change them.
int g_terminal_box_answer = kIdNo;
std::vector<std::string> g_terminal_boxes;
}  // namespace

int TerminalMessageBox(const string& text, const string& /*caption*/, int /*flags*/) {
    // The caption and flags are ignored: every box gets the same set answer.
    g_terminal_boxes.push_back(text.Utf8());
    return g_terminal_box_answer;
}
void SetTerminalMessageBoxAnswer(int answer) { g_terminal_box_answer = answer; }
const std::vector<std::string>& TerminalMessageBoxes() { return g_terminal_boxes; }
void ClearTerminalMessageBoxes() { g_terminal_boxes.clear(); }

}  // namespace mql
