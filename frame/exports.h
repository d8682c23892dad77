// The export contract of the six deliverables, written once: every export's declaration (its
// result type and parameter list) and its row in the export table (its name, ordinal, the
// deliverables that carry it, and what each of its parameters is for).
//
// Each export definition includes this header, so a definition that differs from its declaration
// does not compile. The deliverables' module definitions (.def) and native version scripts are
// made from the table at build time (cmake/export_definitions.cmake reads the ROW lines below);
// kelpa-call and the tests take names, ordinals, parameter lists and parameter roles from here.
//
// No C++ exception may cross an export: the product is built without exceptions, and every export
// is noexcept.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "caller_sizes.h"
#include "web_outcome.h"
#include "win32_api.h"

#define KELPA_EXPORT extern "C"

// The variable store (store/variable_exports.cpp), in every deliverable.
KELPA_EXPORT int WINAPI PeltoDeleteKey(const char* key_name) noexcept;
KELPA_EXPORT int WINAPI PeltoDeleteVar(char* var_path) noexcept;
KELPA_EXPORT double WINAPI PeltoGetDouble(char* var_path) noexcept;
KELPA_EXPORT int WINAPI PeltoSetDouble(char* var_path, double value) noexcept;
KELPA_EXPORT int WINAPI PeltoGetInteger(char* var_path) noexcept;
KELPA_EXPORT int WINAPI PeltoSetInteger(char* var_path, int value) noexcept;
KELPA_EXPORT int WINAPI PeltoGetString(char* var_path, char* text_buffer, int buffer_len) noexcept;
KELPA_EXPORT int WINAPI PeltoSetString(char* var_path, const char* text) noexcept;
// The store's queries and atomic updates (store/store_queries.cpp, store/variable_updates.cpp), in
// every deliverable after its specified exports.
KELPA_EXPORT int WINAPI KelpaVarExists(const char* var_path) noexcept;
KELPA_EXPORT int WINAPI KelpaKeyExists(const char* key_name) noexcept;
KELPA_EXPORT int WINAPI KelpaListKey(const char* key_name, char* buffer, int buffer_bytes) noexcept;
KELPA_EXPORT int WINAPI KelpaAddInteger(const char* var_path, int delta, int* new_value) noexcept;
KELPA_EXPORT int WINAPI KelpaSetIntegerIf(const char* var_path, int expected, int value) noexcept;

// The web client (web/web_request.cpp) and the two document downloads (downloads/).
KELPA_EXPORT int WINAPI PeltoWebRequest(char* body_buffer, const char* address, const char* data,
                                        int method) noexcept;
KELPA_EXPORT int WINAPI grabWeb(char* body_buffer, const char* data, int method) noexcept;
KELPA_EXPORT int WINAPI COURIER1(char* body_buffer, const char* product_folder,
                                 const char* document) noexcept;
// Beside the web client (web/web_request.cpp): the calling thread's last outcome of the three
// above (a code of frame/web_outcome.h's table, and its text), the status code of its response,
// and the connection message box turned off or on for this process.
KELPA_EXPORT int WINAPI KelpaLastWebError(char* text, int text_bytes) noexcept;
KELPA_EXPORT int WINAPI KelpaLastWebStatus() noexcept;
KELPA_EXPORT int WINAPI KelpaShowConnectionMessage(int show) noexcept;
// The general web exchange (web/web_exchange.cpp): one HTTP/1.1 request of any of six methods with
// the caller's header lines and a body of any bytes; it answers the response body's length and its
// status, and keeps the body and head for the calling thread until its next exchange, which
// KelpaWebExchangeResult copies out.
KELPA_EXPORT int WINAPI KelpaWebExchange(const char* method, const char* address, const char* headers,
                                         const char* body, int body_bytes, int timeout_ms,
                                         int* status) noexcept;
KELPA_EXPORT int WINAPI KelpaWebExchangeResult(char* body, int body_bytes, char* head,
                                               int head_bytes) noexcept;

// The library's version (frame/version_export.cpp), in every deliverable: major * 1,000,000 +
// minor * 1,000 + patch, and its text with the edition ("1.1.0 64-bit") when text is not null.
KELPA_EXPORT int WINAPI KelpaVersion(char* text, int text_bytes) noexcept;

// The entry rules (rules/).
KELPA_EXPORT int WINAPI LATTICE1(const char* currency_code, char* display_text) noexcept;
KELPA_EXPORT int WINAPI LATTICE2(double required1, double required2, double required3, double selector,
                                 double blocker) noexcept;
KELPA_EXPORT int WINAPI LATTICE3(double required1, double required2, double required3, double selector,
                                 double blocker) noexcept;
// The Riptide rules' parameter lists, each written once for its two names: RIPTIDE1 to RIPTIDE4
// in KELPA_RIPTIDE, UNDERTOW1 to UNDERTOW4 in KELPA_UNDERTOW (rules/riptide_names.cpp defines both
// from these). The two spares are taken and never read.
#define KELPA_RIPTIDE1_PARAMETERS                                                                 \
    int direction, double first_oscillator, double second_oscillator, double price, double level, \
        double step, [[maybe_unused]] double spare1, [[maybe_unused]] double spare2
#define KELPA_RIPTIDE2_PARAMETERS                                                                            \
    int direction, double first_oscillator, double second_oscillator, double third_oscillator, double price, \
        double level, double step, double step_multiplier, [[maybe_unused]] double spare1,                   \
        [[maybe_unused]] double spare2
#define KELPA_RIPTIDE3_PARAMETERS                                                                 \
    int direction, double first_oscillator, double second_oscillator, double price, double level, \
        double step, double step_multiplier, [[maybe_unused]] double spare1, [[maybe_unused]] double spare2
#define KELPA_RIPTIDE4_PARAMETERS                                                                \
    int direction, double first_oscillator, double first_line, double second_line, double price, \
        double level, double step, double step_multiplier, [[maybe_unused]] double spare1,       \
        [[maybe_unused]] double spare2
// Their roles, in the export table's notation (below).
#define KELPA_RIPTIDE1_ROLES (kDirection, Numbers(5), kSpare, kSpare)
#define KELPA_RIPTIDE2_ROLES (kDirection, Numbers(7), kSpare, kSpare)
#define KELPA_RIPTIDE3_ROLES (kDirection, Numbers(6), kSpare, kSpare)
#define KELPA_RIPTIDE4_ROLES (kDirection, Numbers(7), kSpare, kSpare)
KELPA_EXPORT int WINAPI RIPTIDE1(KELPA_RIPTIDE1_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI RIPTIDE2(KELPA_RIPTIDE2_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI RIPTIDE3(KELPA_RIPTIDE3_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI RIPTIDE4(KELPA_RIPTIDE4_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI UNDERTOW1(KELPA_RIPTIDE1_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI UNDERTOW2(KELPA_RIPTIDE2_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI UNDERTOW3(KELPA_RIPTIDE3_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI UNDERTOW4(KELPA_RIPTIDE4_PARAMETERS) noexcept;
KELPA_EXPORT int WINAPI LADDER1(int direction, double first_value, double second_value,
                                double first_reference, double second_reference, double candidate,
                                double peer1, double peer2, double peer3, double peer4, double peer5,
                                double peer6, double peer7, double peer8, double peer9,
                                double peer10) noexcept;

// The export table: ROW(name, ordinal, deliverables, roles), the deliverables a blank-separated
// list of their names, or "every"; the roles one per parameter in call order (kelpa::contract::Role
// below), Numbers(n) standing for n numbers. One row per line: the build reads these lines to write
// each deliverable's module definition and version script.
//
// The first rows are the exports every caller has always had, each at its fixed ordinal. The
// library's own additions (named Kelpa...) follow them all, with the ordinal NEXT: in each
// deliverable that carries one, the ordinal after that deliverable's rows above it. A new export
// is added at the end, so that no ordinal a deliverable already has moves.
// clang-format off
#define KELPA_EXPORT_TABLE(ROW)                                                                                                \
    ROW(PeltoDeleteKey,   1, "every",          (kText))                                                                        \
    ROW(PeltoDeleteVar,   2, "every",          (kPathCutInPlace))                                                              \
    ROW(PeltoGetDouble,   3, "every",          (kPathCutInPlace))                                                              \
    ROW(PeltoSetDouble,   4, "every",          (kPathCutInPlace, kNumber))                                                     \
    ROW(PeltoGetInteger,  5, "every",          (kPathCutInPlace))                                                              \
    ROW(PeltoSetInteger,  6, "every",          (kPathCutInPlace, kInteger))                                                    \
    ROW(PeltoGetString,   7, "every",          (kPathCutInPlace, BufferOfGivenLength(kStoredTextBytes), kBufferLength))        \
    ROW(PeltoSetString,   8, "every",          (kPathCutInPlace, kText))                                                       \
    ROW(PeltoWebRequest,  9, "KELPA_BASE KELPA_LATTICE KELPA_COURIER", (CallerBuffer(kBodyBufferBytes), kText, kText, kMethod))\
    ROW(grabWeb,         10, "KELPA_LATTICE",  (CallerBuffer(kBodyBufferBytes), kText, kMethod))                               \
    ROW(LATTICE1,        11, "KELPA_LATTICE",  (kText, CallerBuffer(kDisplayBufferBytes)))                                     \
    ROW(LATTICE2,        12, "KELPA_LATTICE",  (Numbers(5)))                                                                   \
    ROW(LATTICE3,        13, "KELPA_LATTICE",  (Numbers(5)))                                                                   \
    ROW(COURIER1,        10, "KELPA_COURIER",  (CallerBuffer(kBodyBufferBytes), kText, kText))                                 \
    ROW(RIPTIDE1,         9, "KELPA_RIPTIDE",  KELPA_RIPTIDE1_ROLES)                                                           \
    ROW(RIPTIDE2,        10, "KELPA_RIPTIDE",  KELPA_RIPTIDE2_ROLES)                                                           \
    ROW(RIPTIDE3,        11, "KELPA_RIPTIDE",  KELPA_RIPTIDE3_ROLES)                                                           \
    ROW(RIPTIDE4,        12, "KELPA_RIPTIDE",  KELPA_RIPTIDE4_ROLES)                                                           \
    ROW(UNDERTOW1,        9, "KELPA_UNDERTOW", KELPA_RIPTIDE1_ROLES)                                                           \
    ROW(UNDERTOW2,       10, "KELPA_UNDERTOW", KELPA_RIPTIDE2_ROLES)                                                           \
    ROW(UNDERTOW3,       11, "KELPA_UNDERTOW", KELPA_RIPTIDE3_ROLES)                                                           \
    ROW(UNDERTOW4,       12, "KELPA_UNDERTOW", KELPA_RIPTIDE4_ROLES)                                                           \
    ROW(LADDER1,          9, "KELPA_LADDER2",  (kDirection, Numbers(15)))                                                      \
    ROW(KelpaVarExists,    NEXT, "every",      (kPathRead))                                                                    \
    ROW(KelpaKeyExists,    NEXT, "every",      (kText))                                                                        \
    ROW(KelpaListKey,      NEXT, "every",      (kText, BufferOfGivenLength(kKeyListBytes), kBufferLength))                     \
    ROW(KelpaAddInteger,   NEXT, "every",      (kPathRead, kInteger, kIntegerOut))                                             \
    ROW(KelpaSetIntegerIf, NEXT, "every",      (kPathRead, kInteger, kInteger))                                                \
    ROW(KelpaLastWebError,          NEXT, "KELPA_BASE KELPA_LATTICE KELPA_COURIER", (BufferOfGivenLength(kWebOutcomeTextBytes), kBufferLength)) \
    ROW(KelpaLastWebStatus,         NEXT, "KELPA_BASE KELPA_LATTICE KELPA_COURIER", ())                                        \
    ROW(KelpaShowConnectionMessage, NEXT, "KELPA_BASE KELPA_LATTICE KELPA_COURIER", (kSwitch))                                 \
    ROW(KelpaWebExchange,           NEXT, "KELPA_BASE KELPA_LATTICE KELPA_COURIER", (kMethodName, kText, kText, kBytes, kBytesLength, kTimeout, kIntegerOut)) \
    ROW(KelpaWebExchangeResult,     NEXT, "KELPA_BASE KELPA_LATTICE KELPA_COURIER", (BufferOfGivenLength(kExchangeBodyBytes), kBufferLength, BufferOfGivenLength(kExchangeHeadBytes), kBufferLength)) \
    ROW(KelpaVersion,               NEXT, "every",                                  (BufferOfGivenLength(kVersionTextBytes), kBufferLength))
// clang-format on

// The deliverable table: DELIVERABLE(name, what it carries, deletes, web client, download, rules),
// one per line, each a library of that name (KELPA_BASE.dll, natively KELPA_BASE.so). The build
// reads these lines too: what a deliverable carries is the description in its version resource, its
// place in the table picks its fixed image base (cmake/KelpaRelease.cmake), so a deliverable is added
// at the end, and the other fields pick its parts and settings (CMakeLists.txt). The packager and
// the tests in Python read them with tools/deliverables.py. Every deliverable carries the variable
// store.
//
// The words each of the last four fields takes, FIELD(field, words...), are listed once, here; the
// build and tools/deliverables.py read these lines. A field of two words is a yes or a no: its first
// word says yes.
//   deletes     LOCKED_DELETES: PeltoDeleteVar and PeltoDeleteKey hold the store lock (the
//               libraries whose callers mix deletes with web requests); UNLOCKED_DELETES: they run
//               without it, as they always have there
//   web client  WEB_CLIENT (PeltoWebRequest), or none
//   download    GRID_SETTINGS (grabWeb), MEMBER_DOCUMENT (COURIER1), or none
//   rules       LATTICE, RIPTIDE, UNDERTOW (the Riptide rules under the UNDERTOW names), LADDER, or
//               none
// clang-format off
#define KELPA_DELIVERABLE_FIELDS(FIELD)                                 \
    FIELD(deletes,    LOCKED_DELETES, UNLOCKED_DELETES)                 \
    FIELD(web_client, WEB_CLIENT, NO_WEB_CLIENT)                        \
    FIELD(download,   NO_DOWNLOAD, GRID_SETTINGS, MEMBER_DOCUMENT)      \
    FIELD(rules,      NO_RULES, LATTICE, RIPTIDE, UNDERTOW, LADDER)
// clang-format on
// clang-format off
#define KELPA_DELIVERABLE_TABLE(DELIVERABLE)                                                                           \
    DELIVERABLE(KELPA_BASE,     "variable store, web client",                                                          \
                LOCKED_DELETES,   WEB_CLIENT,    NO_DOWNLOAD,     NO_RULES)                                            \
    DELIVERABLE(KELPA_LATTICE,  "variable store, web client, grid settings download, grid rules and currency display", \
                LOCKED_DELETES,   WEB_CLIENT,    GRID_SETTINGS,   LATTICE)                                             \
    DELIVERABLE(KELPA_COURIER,  "variable store, web client, member document download",                                \
                UNLOCKED_DELETES, WEB_CLIENT,    MEMBER_DOCUMENT, NO_RULES)                                            \
    DELIVERABLE(KELPA_RIPTIDE,  "variable store, Riptide rules RIPTIDE1 to RIPTIDE4",                                  \
                UNLOCKED_DELETES, NO_WEB_CLIENT, NO_DOWNLOAD,     RIPTIDE)                                             \
    DELIVERABLE(KELPA_UNDERTOW, "variable store, the Riptide rules as UNDERTOW1 to UNDERTOW4",                         \
                UNLOCKED_DELETES, NO_WEB_CLIENT, NO_DOWNLOAD,     UNDERTOW)                                            \
    DELIVERABLE(KELPA_LADDER2,  "variable store, Ladder rule LADDER1",                                                 \
                UNLOCKED_DELETES, NO_WEB_CLIENT, NO_DOWNLOAD,     LADDER)
// clang-format on

namespace kelpa::contract {

// The ordinal column's word for an export added after the fixed ones (see the export table).
inline constexpr int NEXT = 0;

// The fixed document download a deliverable carries, and the entry rules.
enum class Download { kNone, kGridSettings, kMemberDocument };
enum class RuleSet { kNone, kLattice, kRiptide, kUndertow, kLadder };

// One row of the deliverable table.
struct Deliverable {
    std::string_view name;
    std::string_view carries;
    bool deletes_take_store_lock;
    bool web_client;
    Download download;
    RuleSet rules;
};

namespace deliverable_fields {
// The words of the table's fields (KELPA_DELIVERABLE_FIELDS), as values.
inline constexpr bool LOCKED_DELETES = true;
inline constexpr bool UNLOCKED_DELETES = false;
inline constexpr bool WEB_CLIENT = true;
inline constexpr bool NO_WEB_CLIENT = false;
inline constexpr Download NO_DOWNLOAD = Download::kNone;
inline constexpr Download GRID_SETTINGS = Download::kGridSettings;
inline constexpr Download MEMBER_DOCUMENT = Download::kMemberDocument;
inline constexpr RuleSet NO_RULES = RuleSet::kNone;
inline constexpr RuleSet LATTICE = RuleSet::kLattice;
inline constexpr RuleSet RIPTIDE = RuleSet::kRiptide;
inline constexpr RuleSet UNDERTOW = RuleSet::kUndertow;
inline constexpr RuleSet LADDER = RuleSet::kLadder;
}  // namespace deliverable_fields

// The six deliverables, in the table's order.
#define KELPA_DELIVERABLE_ROW(name, carries, deletes, web_client, download, rules) \
    Deliverable{#name,                                                             \
                carries,                                                           \
                deliverable_fields::deletes,                                       \
                deliverable_fields::web_client,                                    \
                deliverable_fields::download,                                      \
                deliverable_fields::rules},
inline constexpr Deliverable kDeliverableRows[] = {KELPA_DELIVERABLE_TABLE(KELPA_DELIVERABLE_ROW)};
#undef KELPA_DELIVERABLE_ROW

// Their names, in the same order.
#define KELPA_DELIVERABLE_NAME(name, ...) #name,
inline constexpr std::string_view kDeliverables[] = {KELPA_DELIVERABLE_TABLE(KELPA_DELIVERABLE_NAME)};
#undef KELPA_DELIVERABLE_NAME

// Whether the deliverable named `name` has the setting (for example
// &Deliverable::web_client); false for a name the table does not hold. It answers with the value
// rather than the row's address so that it stays a constant expression under GCC's
// UndefinedBehaviorSanitizer, which does not take a found pointer compared with null as one.
constexpr bool DeliverableHas(std::string_view name, bool Deliverable::*setting) {
    for (const Deliverable& row : kDeliverableRows) {
        if (row.name == name) {
            return row.*setting;
        }
    }
    return false;
}

inline constexpr std::string_view kEveryDeliverable = "every";

// What a parameter is for: its role. The letter is how Roles::Letters() writes it.
enum class Role : char {
    kText = 't',                 // const char*: NUL-terminated text, only read
    kPathCutInPlace = 'p',       // char*: a variable path, cut at its separator in the caller's string
    kCallerBuffer = 'b',         // char*: written; the caller gives room for `bytes`, the export is told none
    kBufferOfGivenLength = 'g',  // char*: written as far as the next parameter says; `bytes` the most
                                 // the export writes, the room worth giving
    kBufferLength = 'n',         // int: the length of the buffer before it
    kInteger = 'i',              // int: a value to store
    kMethod = 'm',               // int: the web request's method code
    kDirection = 'r',            // int: a rule's direction flag
    kNumber = 'd',               // double: a value, by value
    kSpare = 'x',                // double: taken and never read
    kIntegerOut = 'o',           // int*: an int the export writes through the pointer
    kSwitch = 'w',               // int: a setting of the library's, 1 on, 0 off, -1 back to its default
    kPathRead = 'v',             // const char*: a variable path, read as the cut exports read it, never cut
    kMethodName = 'M',           // const char*: an HTTP method's name (GET, POST, ...), only read
    kBytes = 'y',                // const char*: bytes of any value, as many as the next parameter says
    kBytesLength = 'l',          // int: the length of the bytes before it
    kTimeout = 'T',              // int: a limit in milliseconds, 0 for the library's default
};

// One role for `count` parameters in a row, and the buffer size of a buffer role.
struct RoleRun {
    Role role;
    int count = 1;
    std::size_t bytes = 0;
};

inline constexpr RoleRun kText{Role::kText};
inline constexpr RoleRun kPathCutInPlace{Role::kPathCutInPlace};
inline constexpr RoleRun kBufferLength{Role::kBufferLength};
inline constexpr RoleRun kInteger{Role::kInteger};
inline constexpr RoleRun kMethod{Role::kMethod};
inline constexpr RoleRun kDirection{Role::kDirection};
inline constexpr RoleRun kNumber{Role::kNumber};
inline constexpr RoleRun kSpare{Role::kSpare};
inline constexpr RoleRun kIntegerOut{Role::kIntegerOut};
inline constexpr RoleRun kSwitch{Role::kSwitch};
inline constexpr RoleRun kPathRead{Role::kPathRead};
inline constexpr RoleRun kMethodName{Role::kMethodName};
inline constexpr RoleRun kBytes{Role::kBytes};
inline constexpr RoleRun kBytesLength{Role::kBytesLength};
inline constexpr RoleRun kTimeout{Role::kTimeout};
constexpr RoleRun CallerBuffer(std::size_t bytes) { return {Role::kCallerBuffer, 1, bytes}; }
constexpr RoleRun BufferOfGivenLength(std::size_t most_written) {
    return {Role::kBufferOfGivenLength, 1, most_written};
}
constexpr RoleRun Numbers(int count) { return {Role::kNumber, count}; }

// The sizes the rows give buffer roles (kBodyBufferBytes, kDisplayBufferBytes, kStoredTextBytes)
// are in caller_sizes.h, which the parts that fill the buffers include.
// The longest reason KelpaLastWebError describes, with a status and its NUL.
inline constexpr std::size_t kWebOutcomeTextBytes = frame::kWebOutcomeTextBytes;

// LADDER1's sixteen parameters are the longest list an export has.
inline constexpr std::size_t kMostParameters = 16;

// An export's roles, one per parameter in call order, with the size of each buffer role.
class Roles {
public:
    template <typename... Runs>
    constexpr explicit Roles(Runs... runs) {
        static_assert((std::is_same_v<Runs, RoleRun> && ...), "a row's roles are RoleRun values");
        (Append(runs), ...);
    }

    constexpr std::size_t Count() const { return count_; }
    constexpr Role At(std::size_t index) const { return static_cast<Role>(letters_[index]); }
    // The bytes of a buffer role at `index`; 0 for any other role.
    constexpr std::size_t BytesAt(std::size_t index) const { return bytes_[index]; }
    // One letter per parameter ("pgn" for PeltoGetString): the export's shape.
    constexpr std::string_view Letters() const { return {letters_, count_}; }

    // The number of buffers the export writes (KelpaWebExchangeResult has two: the body and the head).
    constexpr int BufferCount() const {
        int count = 0;
        for (std::size_t at = 0; at < count_; ++at) {
            count += IsBuffer(At(at)) ? 1 : 0;
        }
        return count;
    }
    // The position of the export's first buffer (a caller buffer or one of given length), or -1.
    constexpr int BufferIndex() const {
        for (std::size_t at = 0; at < count_; ++at) {
            if (IsBuffer(At(at))) {
                return static_cast<int>(at);
            }
        }
        return -1;
    }
    // The bytes of the export's first buffer, or 0 when it takes none.
    constexpr std::size_t BufferBytes() const {
        for (std::size_t at = 0; at < count_; ++at) {
            if (IsBuffer(At(at))) {
                return bytes_[at];
            }
        }
        return 0;
    }

private:
    static constexpr bool IsBuffer(Role role) {
        return role == Role::kCallerBuffer || role == Role::kBufferOfGivenLength;
    }

    constexpr void Append(RoleRun run) {
        for (int taken = 0; taken < run.count; ++taken) {
            // Past kMostParameters this does not compile: the array has no room.
            letters_[count_] = static_cast<char>(run.role);
            bytes_[count_] = run.bytes;
            ++count_;
        }
    }

    char letters_[kMostParameters + 1] = {};
    std::size_t bytes_[kMostParameters] = {};
    std::size_t count_ = 0;
};

// One row of the export table, with the parameter list read from the export's declaration: one
// letter per parameter in call order, 's' a string pointer, 'i' a 32-bit int, 'd' a double passed
// by value, 'o' a pointer to a 32-bit int; and what each parameter is for.
struct Export {
    std::string_view name;
    int ordinal;  // NEXT for an export after the fixed ones: OrdinalIn gives its number
    std::string_view deliverables;
    std::string_view parameters;
    // PeltoGetDouble alone returns a double (in st(0) on 32-bit Windows); every other export an int.
    bool returns_double;
    Roles roles;
};

namespace detail {

template <typename Parameter>
constexpr char KindLetter() {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<Parameter>>;
    if constexpr (std::is_same_v<Parameter, int>) {
        return 'i';
    } else if constexpr (std::is_same_v<Parameter, double>) {
        return 'd';
    } else if constexpr (std::is_same_v<Parameter, int*>) {
        return 'o';
    } else {
        static_assert(std::is_pointer_v<Parameter> && std::is_same_v<Pointee, char>,
                      "an export takes strings, 32-bit ints, doubles and pointers to 32-bit ints only");
        return 's';
    }
}

template <typename... Parameters>
inline constexpr char kKindLetters[] = {KindLetter<Parameters>()..., '\0'};

// The declared type a role needs: text only read is const, what the export writes or cuts is not.
template <typename Parameter>
constexpr bool RoleFits(Role role) {
    switch (role) {
        case Role::kText:
        case Role::kPathRead:
        case Role::kMethodName:
        case Role::kBytes:
            return std::is_same_v<Parameter, const char*>;
        case Role::kPathCutInPlace:
        case Role::kCallerBuffer:
        case Role::kBufferOfGivenLength:
            return std::is_same_v<Parameter, char*>;
        case Role::kBufferLength:
        case Role::kInteger:
        case Role::kSwitch:
        case Role::kMethod:
        case Role::kDirection:
        case Role::kBytesLength:
        case Role::kTimeout:
            return std::is_same_v<Parameter, int>;
        case Role::kNumber:
        case Role::kSpare:
            return std::is_same_v<Parameter, double>;
        case Role::kIntegerOut:
            return std::is_same_v<Parameter, int*>;
    }
    return false;
}

// Whether `roles` has one role per parameter, each fitting its parameter's declared type; each
// buffer role a size; a buffer of given length followed by its length, and a length only after one;
// bytes followed by their length, and that length only after them.
template <typename Result, typename... Parameters>
constexpr bool RolesFit(Result(WINAPI*)(Parameters...) noexcept, const Roles& roles) {
    if (roles.Count() != sizeof...(Parameters)) {
        return false;
    }
    std::size_t at = 0;
    if (!(RoleFits<Parameters>(roles.At(at++)) && ...)) {
        return false;
    }
    for (at = 0; at < roles.Count(); ++at) {
        const Role role = roles.At(at);
        const bool buffer = role == Role::kCallerBuffer || role == Role::kBufferOfGivenLength;
        if (buffer != (roles.BytesAt(at) > 0)) {
            return false;
        }
        const bool length_follows = at + 1 < roles.Count() && roles.At(at + 1) == Role::kBufferLength;
        if ((role == Role::kBufferOfGivenLength) != length_follows) {
            return false;
        }
        if (role == Role::kBufferLength && (at == 0 || roles.At(at - 1) != Role::kBufferOfGivenLength)) {
            return false;
        }
        const bool bytes_length_follows = at + 1 < roles.Count() && roles.At(at + 1) == Role::kBytesLength;
        if ((role == Role::kBytes) != bytes_length_follows) {
            return false;
        }
        if (role == Role::kBytesLength && (at == 0 || roles.At(at - 1) != Role::kBytes)) {
            return false;
        }
    }
    return true;
}

template <typename Result, typename... Parameters>
constexpr Export Describe(std::string_view name, int ordinal, std::string_view deliverables,
                          Result(WINAPI*)(Parameters...) noexcept, const Roles& roles) {
    static_assert(std::is_same_v<Result, int> || std::is_same_v<Result, double>,
                  "an export returns an int or a double");
    return {name,
            ordinal,
            deliverables,
            std::string_view(kKindLetters<Parameters...>, sizeof...(Parameters)),
            std::is_same_v<Result, double>,
            roles};
}

}  // namespace detail

#define KELPA_DESCRIBE_EXPORT(name, ordinal, deliverables, roles) \
    ::kelpa::contract::detail::Describe(#name, ordinal, deliverables, &::name, Roles roles),
inline constexpr Export kExports[] = {KELPA_EXPORT_TABLE(KELPA_DESCRIBE_EXPORT)};
#undef KELPA_DESCRIBE_EXPORT

// Each row's roles fit the export's declaration, checked row by row so that the message names it.
#define KELPA_CHECK_ROLES(name, ordinal, deliverables, roles)                                \
    static_assert(::kelpa::contract::detail::RolesFit(&::name, Roles roles), #name           \
                  ": the roles in its row do not fit its declared parameters (one role per " \
                  "parameter, each of the declared type, a buffer's length right after it)");
KELPA_EXPORT_TABLE(KELPA_CHECK_ROLES)
#undef KELPA_CHECK_ROLES

// Whether `row` is exported by `deliverable`.
constexpr bool Carries(const Export& row, std::string_view deliverable) {
    if (row.deliverables == kEveryDeliverable) {
        return true;
    }
    std::string_view rest = row.deliverables;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        if (rest.substr(0, blank) == deliverable) {
            return true;
        }
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return false;
}

// The number of exports of `deliverable`.
constexpr int ExportCount(std::string_view deliverable) {
    int count = 0;
    for (const Export& row : kExports) {
        count += Carries(row, deliverable) ? 1 : 0;
    }
    return count;
}

// The ordinal of `row` in `deliverable`, which carries it: the row's own, or for a NEXT row the
// count of the deliverable's rows up to this one, since NEXT rows follow every numbered row and a
// deliverable's numbered rows take 1 to their count (TableIsWellFormed).
constexpr int OrdinalIn(const Export& row, std::string_view deliverable) {
    if (row.ordinal != NEXT) {
        return row.ordinal;
    }
    int ordinal = 0;
    for (const Export& earlier : kExports) {
        ordinal += Carries(earlier, deliverable) ? 1 : 0;
        if (earlier.name == row.name) {  // names are unique; no address compared in a constant expression
            break;
        }
    }
    return ordinal;
}

// The row `name` has, or null when no deliverable exports it. A name has one parameter list in
// every deliverable that exports it.
constexpr const Export* FindExport(std::string_view name) {
    for (const Export& row : kExports) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// The room of the buffer the export `name` writes: what its caller gives one that the export is
// not told the length of, or the most it writes into one of given length. 0 when it takes none.
constexpr std::size_t BufferBytesOf(std::string_view name) {
    // A loop, not FindExport: a pointer compared with null is no constant expression under the
    // undefined-behaviour sanitizer.
    for (const Export& row : kExports) {
        if (row.name == name) {
            return row.roles.BufferBytes();
        }
    }
    return 0;
}

namespace detail {

// An export of the library's own, after the fixed ones.
constexpr bool IsAddedName(std::string_view name) { return name.starts_with("Kelpa"); }

// Every deliverable named in a row exists, every name has one row, and each deliverable's
// ordinals run from 1 without a gap or a repeat, so that the module definitions made from the
// table are well formed. The rows numbered by hand come first, and the NEXT rows, all named
// Kelpa..., after them, so that an added export never takes or moves a fixed ordinal.
constexpr bool TableIsWellFormed() {
    bool next_seen = false;
    for (const Export& row : kExports) {
        const bool next = row.ordinal == NEXT;
        if (next != IsAddedName(row.name) || (next_seen && !next)) {
            return false;
        }
        next_seen = next_seen || next;
    }
    std::size_t named = 0;
    for (const Export& row : kExports) {
        if (row.deliverables == kEveryDeliverable) {
            continue;
        }
        for (std::string_view deliverable : kDeliverables) {
            named += Carries(row, deliverable) ? deliverable.size() + 1 : 0;
        }
        if (named != row.deliverables.size() + 1) {
            return false;  // a word that is not a deliverable, or one named twice
        }
        named = 0;
    }
    for (const Export& row : kExports) {
        if (FindExport(row.name) != &row) {
            return false;
        }
    }
    for (std::string_view deliverable : kDeliverables) {
        const int count = ExportCount(deliverable);
        if (count == 0) {
            return false;
        }
        // One pass over the rows, each row's ordinal counted where it falls (a NEXT row's as
        // OrdinalIn gives it: the count of the deliverable's rows up to it), rather than a pass per
        // ordinal: clang's limit on the steps of a constant expression is soon reached.
        int holders[std::size(kExports) + 1] = {};
        int carried = 0;
        for (const Export& row : kExports) {
            if (!Carries(row, deliverable)) {
                continue;
            }
            ++carried;
            const int ordinal = row.ordinal == NEXT ? carried : row.ordinal;
            if (ordinal < 1 || ordinal > count) {
                return false;
            }
            ++holders[ordinal];
        }
        for (int ordinal = 1; ordinal <= count; ++ordinal) {
            if (holders[ordinal] != 1) {
                return false;
            }
        }
    }
    return true;
}

static_assert(TableIsWellFormed(),
              "the export table names an unknown deliverable, repeats a name, leaves an ordinal of "
              "a deliverable empty or taken twice, or has a NEXT row that is not named Kelpa... or "
              "comes before a numbered one");

// Whether the export table gives the export to the deliverable. A loop over the rows rather than
// FindExport: under GCC's UndefinedBehaviorSanitizer a found pointer compared with null is not a
// constant expression.
constexpr bool Exports(std::string_view deliverable, std::string_view export_name) {
    for (const Export& row : kExports) {
        if (row.name == export_name) {
            return Carries(row, deliverable);
        }
    }
    return false;
}

// The deliverable table's settings agree with the export table: a deliverable exports
// PeltoWebRequest exactly when it carries the web client, and each download's export exactly when
// it carries that download.
constexpr bool DeliverablesAgreeWithExports() {
    for (const Deliverable& row : kDeliverableRows) {
        if (Exports(row.name, "PeltoWebRequest") != row.web_client ||
            Exports(row.name, "grabWeb") != (row.download == Download::kGridSettings) ||
            Exports(row.name, "COURIER1") != (row.download == Download::kMemberDocument)) {
            return false;
        }
    }
    return true;
}

static_assert(DeliverablesAgreeWithExports(),
              "a deliverable's web client or download in the deliverable table disagrees with its exports");

}  // namespace detail

}  // namespace kelpa::contract
