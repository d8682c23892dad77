// The export contract of the six deliverables, written once: every export's declaration (its
// result type and parameter list) and its row in the export table (its name, ordinal and the
// deliverables that carry it).
//
// Each export definition includes this header, so a definition that differs from its declaration
// does not compile. The deliverables' module definitions (.def) and native version scripts are
// made from the table at build time (cmake/export_definitions.cmake reads the ROW lines below);
// kelpa-call and the tests take names, ordinals and parameter lists from here.
//
// No C++ exception may cross an export: the product is built without exceptions, and every export
// is noexcept.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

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

// The web client (web/web_request.cpp) and the two document downloads (downloads/).
KELPA_EXPORT int WINAPI PeltoWebRequest(char* body_buffer, const char* address, const char* data,
                                        int method) noexcept;
KELPA_EXPORT int WINAPI grabWeb(char* body_buffer, const char* data, int method) noexcept;
KELPA_EXPORT int WINAPI COURIER1(char* body_buffer, const char* product_folder,
                                 const char* document) noexcept;

// The entry rules (rules/).
KELPA_EXPORT int WINAPI LATTICE1(const char* currency_code, char* display_text) noexcept;
KELPA_EXPORT int WINAPI LATTICE2(double required1, double required2, double required3, double selector,
                                 double blocker) noexcept;
KELPA_EXPORT int WINAPI LATTICE3(double required1, double required2, double required3, double selector,
                                 double blocker) noexcept;
KELPA_EXPORT int WINAPI RIPTIDE1(int direction, double first_oscillator, double second_oscillator,
                                 double price, double level, double step, double spare1,
                                 double spare2) noexcept;
KELPA_EXPORT int WINAPI RIPTIDE2(int direction, double first_oscillator, double second_oscillator,
                                 double third_oscillator, double price, double level, double step,
                                 double step_multiplier, double spare1, double spare2) noexcept;
KELPA_EXPORT int WINAPI RIPTIDE3(int direction, double first_oscillator, double second_oscillator,
                                 double price, double level, double step, double step_multiplier,
                                 double spare1, double spare2) noexcept;
KELPA_EXPORT int WINAPI RIPTIDE4(int direction, double first_oscillator, double first_line,
                                 double second_line, double price, double level, double step,
                                 double step_multiplier, double spare1, double spare2) noexcept;
// The Riptide rules under the names KELPA_UNDERTOW exports them by.
KELPA_EXPORT int WINAPI UNDERTOW1(int direction, double first_oscillator, double second_oscillator,
                                  double price, double level, double step, double spare1,
                                  double spare2) noexcept;
KELPA_EXPORT int WINAPI UNDERTOW2(int direction, double first_oscillator, double second_oscillator,
                                  double third_oscillator, double price, double level, double step,
                                  double step_multiplier, double spare1, double spare2) noexcept;
KELPA_EXPORT int WINAPI UNDERTOW3(int direction, double first_oscillator, double second_oscillator,
                                  double price, double level, double step, double step_multiplier,
                                  double spare1, double spare2) noexcept;
KELPA_EXPORT int WINAPI UNDERTOW4(int direction, double first_oscillator, double first_line,
                                  double second_line, double price, double level, double step,
                                  double step_multiplier, double spare1, double spare2) noexcept;
KELPA_EXPORT int WINAPI LADDER1(int direction, double first_value, double second_value,
                                double first_reference, double second_reference, double candidate,
                                double peer1, double peer2, double peer3, double peer4, double peer5,
                                double peer6, double peer7, double peer8, double peer9,
                                double peer10) noexcept;

// The export table: ROW(name, ordinal, deliverables), the deliverables a blank-separated list of
// their names, or "every". One row per line: the build reads these lines to write each
// deliverable's module definition and version script.
// clang-format off
#define KELPA_EXPORT_TABLE(ROW)                                           \
    ROW(PeltoDeleteKey,   1, "every")                                     \
    ROW(PeltoDeleteVar,   2, "every")                                     \
    ROW(PeltoGetDouble,   3, "every")                                     \
    ROW(PeltoSetDouble,   4, "every")                                     \
    ROW(PeltoGetInteger,  5, "every")                                     \
    ROW(PeltoSetInteger,  6, "every")                                     \
    ROW(PeltoGetString,   7, "every")                                     \
    ROW(PeltoSetString,   8, "every")                                     \
    ROW(PeltoWebRequest,  9, "KELPA_BASE KELPA_LATTICE KELPA_COURIER")    \
    ROW(grabWeb,         10, "KELPA_LATTICE")                             \
    ROW(LATTICE1,        11, "KELPA_LATTICE")                             \
    ROW(LATTICE2,        12, "KELPA_LATTICE")                             \
    ROW(LATTICE3,        13, "KELPA_LATTICE")                             \
    ROW(COURIER1,        10, "KELPA_COURIER")                             \
    ROW(RIPTIDE1,         9, "KELPA_RIPTIDE")                             \
    ROW(RIPTIDE2,        10, "KELPA_RIPTIDE")                             \
    ROW(RIPTIDE3,        11, "KELPA_RIPTIDE")                             \
    ROW(RIPTIDE4,        12, "KELPA_RIPTIDE")                             \
    ROW(UNDERTOW1,        9, "KELPA_UNDERTOW")                            \
    ROW(UNDERTOW2,       10, "KELPA_UNDERTOW")                            \
    ROW(UNDERTOW3,       11, "KELPA_UNDERTOW")                            \
    ROW(UNDERTOW4,       12, "KELPA_UNDERTOW")                            \
    ROW(LADDER1,          9, "KELPA_LADDER2")
// clang-format on

// The deliverable table: DELIVERABLE(name, what it carries, deletes, web client, download, rules),
// one per line, each a library of that name (KELPA_BASE.dll, natively KELPA_BASE.so). The build
// reads these lines too: what a deliverable carries is the description in its version resource, its
// place in the table picks its fixed image base (cmake/KelpaRelease.cmake), so a deliverable is added
// at the end, and the other fields pick its parts and settings (CMakeLists.txt). The packager and
// the tests in Python read them with tools/deliverables.py.
//   deletes     LOCKED_DELETES: PeltoDeleteVar and PeltoDeleteKey hold the store lock (the
//               libraries whose callers mix deletes with web requests); UNLOCKED_DELETES: they run
//               without it, as they always have there
//   web client  WEB_CLIENT (PeltoWebRequest) or NO_WEB_CLIENT
//   download    GRID_SETTINGS (grabWeb), MEMBER_DOCUMENT (COURIER1) or NO_DOWNLOAD
//   rules       LATTICE, RIPTIDE, UNDERTOW (the Riptide rules under the UNDERTOW names), LADDER or
//               NO_RULES
// Every deliverable carries the variable store.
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
// The words of the table's fields, as values.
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

// The row of the deliverable named `name`, or nullptr for a name the table does not hold.
constexpr const Deliverable* FindDeliverable(std::string_view name) {
    for (const Deliverable& row : kDeliverableRows) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

inline constexpr std::string_view kEveryDeliverable = "every";

// One row of the export table, with the parameter list read from the export's declaration: one
// letter per parameter in call order, 's' a string pointer, 'i' a 32-bit int, 'd' a double passed
// by value.
struct Export {
    std::string_view name;
    int ordinal;
    std::string_view deliverables;
    std::string_view parameters;
    // PeltoGetDouble alone returns a double (in st(0) on 32-bit Windows); every other export an int.
    bool returns_double;
};

namespace detail {

template <typename Parameter>
constexpr char KindLetter() {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<Parameter>>;
    if constexpr (std::is_same_v<Parameter, int>) {
        return 'i';
    } else if constexpr (std::is_same_v<Parameter, double>) {
        return 'd';
    } else {
        static_assert(std::is_pointer_v<Parameter> && std::is_same_v<Pointee, char>,
                      "an export takes strings, 32-bit ints and doubles only");
        return 's';
    }
}

template <typename... Parameters>
inline constexpr char kKindLetters[] = {KindLetter<Parameters>()..., '\0'};

template <typename Result, typename... Parameters>
constexpr Export Describe(std::string_view name, int ordinal, std::string_view deliverables,
                          Result(WINAPI*)(Parameters...) noexcept) {
    static_assert(std::is_same_v<Result, int> || std::is_same_v<Result, double>,
                  "an export returns an int or a double");
    return {name, ordinal, deliverables, std::string_view(kKindLetters<Parameters...>, sizeof...(Parameters)),
            std::is_same_v<Result, double>};
}

}  // namespace detail

#define KELPA_DESCRIBE_EXPORT(name, ordinal, deliverables) \
    ::kelpa::contract::detail::Describe(#name, ordinal, deliverables, &::name),
inline constexpr Export kExports[] = {KELPA_EXPORT_TABLE(KELPA_DESCRIBE_EXPORT)};
#undef KELPA_DESCRIBE_EXPORT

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

namespace detail {

// Every deliverable named in a row exists, every name has one row, and each deliverable's
// ordinals run from 1 without a gap or a repeat, so that the module definitions made from the
// table are well formed.
constexpr bool TableIsWellFormed() {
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
        for (int ordinal = 1; ordinal <= count; ++ordinal) {
            int holders = 0;
            for (const Export& row : kExports) {
                holders += Carries(row, deliverable) && row.ordinal == ordinal ? 1 : 0;
            }
            if (holders != 1) {
                return false;
            }
        }
    }
    return true;
}

static_assert(TableIsWellFormed(),
              "the export table names an unknown deliverable, repeats a name, or "
              "leaves an ordinal of a deliverable empty or taken twice");

// Whether the export table gives the export to the deliverable.
constexpr bool Exports(std::string_view deliverable, std::string_view export_name) {
    const Export* row = FindExport(export_name);
    return row != nullptr && Carries(*row, deliverable);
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
