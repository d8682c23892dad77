// A model of the MQL built-ins that the package's headers and samples call, for the C++ that
// tests/mql/mql_to_cpp.py makes of them, so that they run against the real libraries under Wine.
//
// Each built-in is written from its page of the MQL4 and MQL5 references (named beside it). Where a
// reference leaves a behaviour open, the model takes a choice marked "The reference is silent":
// where it can, the choice that would make a wrapper's fault show rather than hide.
//
// Each build models the terminal of its edition (its row of the edition table names it:
// KELPA_MQL_TERMINAL_MQL4 or KELPA_MQL_TERMINAL_MQL5 is defined): the 32-bit build MetaTrader 4 and
// the 64-bit build MetaTrader 5, as a terminal of each loads only DLLs of its own kind. How an
// import is called is the processor's (stdcall on 32-bit x86).
//
// A critical run-time error of MQL (an array index out of range, a library that cannot be loaded)
// stops the program: here it throws Stopped, which the harness reports. The model of the call into
// a library stops the program as well when the library wrote past the end of an array it was
// given, into a const array, or (32-bit) left the stack pointer elsewhere than it found it.
//
// The test programs see windows.h, whose macros take some of MQL's names (CP_ACP, CP_UTF8): the
// model's constants have names of their own (kCpAcp for CP_ACP), which the translator writes.
#pragma once

#if !defined(KELPA_MQL_TERMINAL_MQL4) && !defined(KELPA_MQL_TERMINAL_MQL5)
#error "the build names the terminal the model follows: KELPA_MQL_TERMINAL_MQL4 or KELPA_MQL_TERMINAL_MQL5"
#endif

#include <cstdint>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace mql {

using uchar = unsigned char;
// MQL's char, a signed byte (the terminal's WebRequest takes arrays of it).
using schar = signed char;
using uint = unsigned int;
using ushort = unsigned short;

// "Use of a Codepage" (docs.mql4.com/constants/io_constants/codepageusage): the Windows numbers.
inline constexpr uint kCpAcp = 0;
inline constexpr uint kCpUtf8 = 65001;
// "Runtime errors" / SetUserError (docs.mql4.com/common/setusererror): user errors start here.
inline constexpr int kErrUserErrorFirst = 65536;
// WHOLE_ARRAY ("Other Constants", docs.mql4.com/constants/namedconstants/otherconstants): 0 in the
// MQL4 reference, -1 in the MQL5 one. No header passes it any more, but a header that did would
// run here as each terminal reads it.
#if defined(KELPA_MQL_TERMINAL_MQL4)
inline constexpr int kWholeArray = 0;
#else
inline constexpr int kWholeArray = -1;
#endif
// ENUM_MQL_INFO_INTEGER (docs.mql4.com/constants/environment_state/mql4_programm_info).
// The reference is silent on the number behind the name: the model's own.
inline constexpr int kMqlDllsAllowed = 5;
// MQL_TESTER and MQL_OPTIMIZATION: whether the program runs in the Strategy Tester, in an
// optimisation. The numbers are the model's own too.
inline constexpr int kMqlTester = 6;
inline constexpr int kMqlOptimization = 7;
// MQL_PROGRAM_TYPE and its answers (ENUM_PROGRAM_TYPE); the numbers are the model's own.
inline constexpr int kMqlProgramType = 8;
inline constexpr int kProgramScript = 1;
inline constexpr int kProgramExpert = 2;
inline constexpr int kProgramIndicator = 3;
// OnInit's answers ("Deinitialization" and ENUM_INIT_RETCODE): 0 succeeded, 1 failed.
inline constexpr int kInitSucceeded = 0;
inline constexpr int kInitFailed = 1;
// TERMINAL_DATA_PATH (ENUM_TERMINAL_INFO_STRING); the model's own number.
inline constexpr int kTerminalDataPath = 1;

// datetime: seconds since 1970, a 64-bit integer in both terminals.
using datetime = long long;

// An object-like macro a translated program defined, and its text.
struct Macro {
    const char* name;
    const char* text;
};

// A critical error stopped the program (or a library broke the calling rules).
class Stopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// MQL's string: UTF-16 text (the terminal hands a string to a DLL as UTF-16, "Call of Imported
// Functions").
class string {
public:
    string() = default;
    string(const char16_t* text) : units_(text) {}  // NOLINT: string literals convert, as in MQL
    explicit string(std::u16string units) : units_(std::move(units)) {}

    const std::u16string& Units() const { return units_; }
    std::string Utf8() const;
    static string FromUtf8(const std::string& text);

    string& operator+=(const string& other) {
        units_ += other.units_;
        return *this;
    }
    friend string operator+(const string& a, const string& b) { return string(a.units_ + b.units_); }
    friend bool operator==(const string& a, const string& b) { return a.units_ == b.units_; }
    friend bool operator!=(const string& a, const string& b) { return a.units_ != b.units_; }

private:
    std::u16string units_;
};

// A dynamic array. Its elements are followed by a guard zone of a known pattern, which the model of
// the import call checks after every call: a library that writes past the end of the array it was
// given overwrites the guard.
template <class T>
class array {
public:
    // Enough to catch a library that writes a terminating NUL or a few bytes too many.
    static constexpr int kGuardElements = 64;

    array() { Reshape(0); }

    int Size() const { return size_; }
    T* Data() { return storage_.data(); }
    const T* Data() const { return storage_.data(); }

    T& operator[](int index) {
        CheckIndex(index);
        return storage_[index];
    }
    const T& operator[](int index) const {
        CheckIndex(index);
        return storage_[index];
    }

    // ArrayResize: the reference (docs.mql4.com/array/arrayresize) leaves new elements undefined
    // ("their values will be undefined", ArrayInitialize's note). The model fills them with a
    // pattern that no wrapper may take for zeros.
    void Resize(int size) {
        const int old = size_;
        Reshape(size);
        for (int i = old; i < size; ++i) {
            storage_[i] = Pattern(kFreshPattern);
        }
    }

    bool GuardIntact() const {
        for (int i = 0; i < kGuardElements; ++i) {
            if (!(storage_[size_ + i] == Pattern(kGuardPattern))) {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr int kGuardPattern = 0xA5;
    static constexpr int kFreshPattern = 0xCD;

    // The patterns as elements: bytes and numbers carry them; an array of strings (which no
    // library is handed) gets empty strings.
    static T Pattern(int byte) {
        if constexpr (std::is_arithmetic_v<T>) {
            return static_cast<T>(byte);
        } else {
            return T();
        }
    }

    void Reshape(int size) {
        storage_.resize(static_cast<std::size_t>(size) + kGuardElements);
        size_ = size;
        for (int i = 0; i < kGuardElements; ++i) {
            storage_[size_ + i] = Pattern(kGuardPattern);
        }
    }
    void CheckIndex(int index) const {
        // "Runtime errors": an array index out of range is critical and stops the program.
        if (index < 0 || index >= size_) {
            throw Stopped("array out of range: index " + std::to_string(index) + " of " +
                          std::to_string(size_));
        }
    }

    std::vector<T> storage_;
    int size_ = 0;
};

// --- the terminal around the program: what the harness sets and reads

// The folder the libraries are loaded from (the terminal's MQLn\Libraries), a Windows path.
void SetLibraryFolder(const std::string& folder);
const std::string& LibraryFolder();
// "Allow DLL imports" of the program's settings.
void SetDllsAllowed(bool allowed);
// The Strategy Tester (and an optimisation in it) as MQLInfoInteger reports them; both off by default.
void SetInTester(bool tester, bool optimization);
// What MQLInfoInteger(MQL_PROGRAM_TYPE) answers (kProgramScript unless a test sets another).
void SetProgramType(int type);
// What TerminalInfoString(TERMINAL_DATA_PATH) answers.
void SetDataPath(const std::string& path);
// What TimeLocal answers.
void SetLocalTime(datetime seconds);
// The timer's period in seconds as the program left it (EventSetTimer, EventKillTimer); 0: none.
int TimerSeconds();
// A library of an older build: KelpaVersion of `library` answers `number` and `text`, as a DLL of
// that version would (library "" for none). And one that lacks an export altogether.
void SimulateLibraryVersion(const std::string& library, int number, const std::string& text);
void SimulateMissingExport(const std::string& library, const std::string& function);
// The most elements the terminal gives one array (no limit unless a test sets one).
void SetArrayLimit(int elements);
int ArrayLimit();
// The Experts journal: each Print is one line, in UTF-8.
const std::vector<std::string>& Journal();
void ClearJournal();
// The message boxes the libraries showed (their texts), each closed at once as a user would.
const std::vector<std::string>& MessageBoxes();
void ClearMessageBoxes();
// Each library loaded so far back to the user's setting of its connection message, as a library
// newly loaded has it. A program in the Strategy Tester runs in an agent process of its own, whose
// libraries' settings (the wrappers turn the box off there) end with it; the harness runs the
// tester's cases in this one process, beside the others.
void RestoreConnectionMessages();
// How many calls into libraries the program has made: a wrapper that refuses must make none.
int ImportCalls();

// --- common functions

// MessageBox (docs.mql4.com/common/messagebox): the terminal's own box, which a script uses to ask.
// The model records each box's text and answers what the harness set (IDNO unless told).
inline constexpr int kMbYesNo = 4;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
int TerminalMessageBox(const string& text, const string& caption = string(), int flags = 0);
void SetTerminalMessageBoxAnswer(int answer);
const std::vector<std::string>& TerminalMessageBoxes();
void ClearTerminalMessageBoxes();

// ResetLastError (docs.mql4.com/common/resetlasterror): _LastError becomes 0.
void ResetLastError();
// SetUserError (docs.mql4.com/common/setusererror): _LastError becomes ERR_USER_ERROR_FIRST + user_error.
void SetUserError(ushort user_error);
// GetLastError (docs.mql4.com/check/getlasterror): the last error. MQL4's page says the call resets
// _LastError; MQL5 keeps it until ResetLastError. The MetaTrader 4 model resets.
int GetLastError();
// MQLInfoInteger (docs.mql4.com/check/mqlinfointeger); only MQL_DLLS_ALLOWED is modelled.
int MQLInfoInteger(int property_id);

// Print (docs.mql4.com/common/print): the arguments' texts, one after the other, as one journal line.
// Doubles "with the accuracy of up to 16 digits ... traditional or scientific format, depending on
// what entry will be more compact": the model prints %.16g. bool as "true" or "false".
inline std::string PrintText(const string& value) { return value.Utf8(); }
inline std::string PrintText(bool value) { return value ? "true" : "false"; }
std::string PrintText(double value);
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
std::string PrintText(T value) {
    return std::to_string(value);
}
void PrintLine(const std::string& line);
template <class... Arguments>
void Print(const Arguments&... arguments) {
    std::string line;
    ((line += PrintText(arguments)), ...);
    PrintLine(line);
}

// --- the program's events, time and terminal

// EventSetTimer (docs.mql4.com/eventfunctions/eventsettimer): true, the timer set to `seconds`.
bool EventSetTimer(int seconds);
// EventKillTimer (docs.mql4.com/eventfunctions/eventkilltimer).
void EventKillTimer();
// TimeLocal (docs.mql4.com/dateandtime/timelocal): the computer's local time, as the harness set it.
datetime TimeLocal();
// TimeToString (docs.mql4.com/convert/timetostring) with its default TIME_DATE|TIME_MINUTES:
// "yyyy.mm.dd hh:mi".
string TimeToString(datetime value);
// TerminalInfoString (docs.mql4.com/check/terminalinfostring); only TERMINAL_DATA_PATH is modelled.
string TerminalInfoString(int property_id);

// One import of a translated program, and how MetaTrader 5 names it when the library lacks it.
struct Import {
    const char* library;
    const char* function;
    const char* signature;
};
// The terminal loads the program: MetaTrader 5 loads every library it imports from and finds every
// import before OnInit, and does not start the program (Stopped) when it cannot; MetaTrader 4 loads
// a library only at its first call, so nothing happens here.
void LoadProgram(const Import* imports, std::size_t count);

// --- arrays

// ArrayFree (docs.mql4.com/array/arrayfree): frees the buffer, size 0.
template <class T>
void ArrayFree(array<T>& a) {
    a.Resize(0);
}
// ArrayGetAsSeries (docs.mql4.com/array/arraygetasseries): the model's arrays are never series.
template <class T>
bool ArrayGetAsSeries(const array<T>&) {
    return false;
}
// ArraySize (docs.mql4.com/array/arraysize): the number of elements.
template <class T>
int ArraySize(const array<T>& a) {
    return a.Size();
}
// ArrayResize (docs.mql4.com/array/arrayresize): the new count of elements, or -1 and the array
// unchanged. The reference is silent on a negative size (the model refuses it) and on how much
// memory a terminal gives: the model gives up to ArrayLimit() elements, which a test may lower to
// play a terminal short of memory.
template <class T>
int ArrayResize(array<T>& a, int new_size, int reserve_size = 0) {
    (void)reserve_size;
    if (new_size < 0 || new_size > ArrayLimit()) {
        return -1;
    }
    a.Resize(new_size);
    return new_size;
}
// ArrayFill (docs.mql4.com/array/arrayfill): count elements from start set to value. The reference
// is silent on a range past the end: the model stops the program, as an index out of range does.
template <class T, class V>
void ArrayFill(array<T>& a, int start, int count, V value) {
    for (int i = start; i < start + count; ++i) {
        a[i] = static_cast<T>(value);
    }
}

// ArrayCopy (docs.mql4.com/array/arraycopy): count elements of src from src_start into dst from
// dst_start, each converted to dst's type when the types differ (a char of -1 becomes the uchar
// 255); a dynamic dst grows to take them. Returns the number copied. count WHOLE_ARRAY (or, the
// model's choice where the reference is silent, any negative count) copies to src's end. The
// reference is silent on a dst that cannot grow: the model copies what fits in its present size.
template <class T, class S>
int ArrayCopy(array<T>& dst, const array<S>& src, int dst_start = 0, int src_start = 0,
              int count = kWholeArray) {
    if (dst_start < 0 || src_start < 0 || src_start > src.Size()) {
        return 0;
    }
    if (count == kWholeArray || count < 0 || count > src.Size() - src_start) {
        count = src.Size() - src_start;
    }
    if (dst.Size() < dst_start + count) {
        if (dst_start + count <= ArrayLimit()) {
            dst.Resize(dst_start + count);
        } else {
            count = dst.Size() > dst_start ? dst.Size() - dst_start : 0;
        }
    }
    for (int i = 0; i < count; ++i) {
        dst[dst_start + i] = static_cast<T>(src[src_start + i]);
    }
    return count;
}

// --- conversions

// StringToCharArray (docs.mql4.com/convert/stringtochararray): the text converted to code page
// `codepage` (WideCharToMultiByte), copied from `start`, with its terminating zero; count -1 copies
// all of it, growing a dynamic array that is too small. Returns the number of elements copied.
// The reference is silent on whether a character without a form in the code page becomes "?" or
// a best-fit look-alike: the model lets Windows best-fit (no WC_NO_BEST_FIT_CHARS), the worse case
// for a wrapper that must notice. It is silent too on a count of 0 (MQL4's WHOLE_ARRAY): the model
// copies nothing; and on a dynamic array that cannot grow: the model copies what fits.
// Both take an array of char as well as one of uchar, as the terminals' built-ins do (a program
// written for WebRequest fills its char array this way): the same bytes, read as signed.
int StringToCharArray(const string& text, array<uchar>& a, int start = 0, int count = -1,
                      uint codepage = kCpAcp);
int StringToCharArray(const string& text, array<schar>& a, int start = 0, int count = -1,
                      uint codepage = kCpAcp);
// CharArrayToString (docs.mql4.com/convert/chararraytostring): count elements from start (-1: to
// the array's end or its first zero) converted from code page `codepage` (MultiByteToWideChar). The
// reference is silent on a zero inside `count` elements: the model ends the text there.
string CharArrayToString(const array<uchar>& a, int start = 0, int count = -1, uint codepage = kCpAcp);
string CharArrayToString(const array<schar>& a, int start = 0, int count = -1, uint codepage = kCpAcp);
// CharToString (docs.mql4.com/convert/chartostring): the one character of that ANSI code.
string CharToString(uchar char_code);
// StringLen (docs.mql4.com/strings/stringlen): the number of characters (UTF-16 units).
int StringLen(const string& text);
// StringSubstr (docs.mql4.com/strings/stringsubstr): length characters from start; "" when that is
// not possible (a start outside the text). MQL4's page takes a length of 0 or less, MQL5's a length
// of -1, as "to the end"; MQL5's is silent on 0: the model gives "" there.
string StringSubstr(const string& text, int start, int length = -1);

// --- calls into a library (#import), "Call of Imported Functions"

// A uchar array handed over by reference: the library gets a pointer to its first element. After
// the call the guard behind the elements must be intact.
struct WritableBytes {
    explicit WritableBytes(array<uchar>& a) : bytes(&a) {}
    array<uchar>* bytes;
};
// A const uchar array: the same pointer, and the elements must be as they were before the call.
struct ReadOnlyBytes {
    explicit ReadOnlyBytes(const array<uchar>& a) : bytes(&a) {}
    const array<uchar>* bytes;
};
// A string: the library gets a pointer to a copy of its UTF-16 text with a terminating zero.
struct Utf16Text {
    explicit Utf16Text(const string& s) : text(&s) {}
    const string* text;
};

// What one call handed over, to be checked once it returns.
class CallChecks {
public:
    CallChecks(const char* library, const char* function) : library_(library), function_(function) {}
    uchar* Pass(WritableBytes argument);
    const uchar* Pass(ReadOnlyBytes argument);
    const char16_t* Pass(Utf16Text argument);
    int Pass(int value) { return next_parameter_++, value; }
    // An int passed by reference: its address, which the library writes through.
    int* Pass(int* value) { return next_parameter_++, value; }
    double Pass(double value) { return next_parameter_++, value; }
    // Stops the program when the library broke a rule of the call.
    void After(int stack_pointer_change) const;

private:
    struct Handed {
        const array<uchar>* bytes;
        int parameter;
        bool is_const;
        std::vector<uchar> before;
    };
    const char* library_;
    const char* function_;
    int next_parameter_ = 1;
    std::vector<Handed> arrays_;
    std::list<std::u16string> texts_;
};

// Loads the library on its first use (LoadLibrary from the library folder, as the terminal does
// when a program first calls one of its imports) and finds the function (GetProcAddress). A
// library that cannot be loaded or lacks the function stops the program with the journal's words.
void* ImportAddress(const char* library, const char* function);

#if defined(__i386__)
// One stdcall call: the argument words are pushed, the function called, and the stack pointer
// after the return compared with the one before the pushes (a stdcall callee removes its own
// arguments). The result is EAX, or ST(0) for a double.
struct RawResult {
    std::uint32_t eax;
    double st0;
    int stack_pointer_change;
};
RawResult CallStdcall(void* function, const std::vector<std::uint32_t>& words, bool returns_double);

inline void AppendWords(std::vector<std::uint32_t>& words, const void* pointer) {
    words.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}
inline void AppendWords(std::vector<std::uint32_t>& words, int value) {
    words.push_back(static_cast<std::uint32_t>(value));
}
inline void AppendWords(std::vector<std::uint32_t>& words, double value) {
    std::uint32_t halves[2];
    static_assert(sizeof(halves) == sizeof(value));
    __builtin_memcpy(halves, &value, sizeof(value));
    words.push_back(halves[0]);
    words.push_back(halves[1]);
}
#endif

template <class Result, class... Arguments>
Result CallImport(const char* library, const char* function, Arguments... arguments) {
    void* address = ImportAddress(library, function);
    CallChecks checks(library, function);
#if defined(__i386__)
    std::vector<std::uint32_t> words;
    // Left to right, as the parameters come (a braced list keeps the order).
    int unused[] = {0, (AppendWords(words, checks.Pass(arguments)), 0)...};
    (void)unused;
    const RawResult raw = CallStdcall(address, words, std::is_same_v<Result, double>);
    checks.After(raw.stack_pointer_change);
    if constexpr (std::is_same_v<Result, double>) {
        return raw.st0;
    } else {
        return static_cast<Result>(raw.eax);
    }
#else
    // x64 has one calling convention, in which the caller removes the arguments: a typed call, with
    // nothing of the stack to check. The arguments are made before the call, in order.
    using Function = Result (*)(decltype(checks.Pass(arguments))...);
    const auto call = [&](auto... passed) { return reinterpret_cast<Function>(address)(passed...); };
    Result result =
        std::apply(call, std::tuple<decltype(checks.Pass(arguments))...>{checks.Pass(arguments)...});
    checks.After(0);
    return result;
#endif
}

}  // namespace mql
