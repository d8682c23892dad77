// Load on one library: every thread calls every export of the library, again and again, on
// variables of its own, and checks that each value it wrote reads back exactly as written.
//
// The store's exports are called by StoreExports, on each thread's own variables. Every other
// export is called through its declared type with arguments made parameter by parameter from the
// roles of its row in the export contract (LoadArguments below), never from its name: a row whose
// roles the load has no argument for does not compile. The arguments open no connection (a method
// code without a request, texts too long for a download's address), so that the web exports take
// their locks without a server and never reach the connection message box, which under Wine would
// wait for a user. Each of those exports must answer under load what it answered alone.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "export_table.h"
#include "loaded_library.h"
#include "store_exports.h"

namespace kelpa::test {

namespace load_detail {

using contract::Role;

// The text every text parameter gets: a loopback address whose path is longer than a member
// document's address can hold (255 characters with the host, folder and document joined), so that
// COURIER1 refuses it before any connection, while the web request takes it as an address and, with
// the method code below, sends nothing. No currency code is so long: LATTICE1 writes nothing.
inline const std::string kLoadText = "127.0.0.1/load/" + std::string(185, 'f');
// The method code every method parameter gets: no method, so no request is composed or sent.
inline constexpr int kNoMethod = 0;
// The method name every method name parameter gets: none of the six the exchange sends, so it
// refuses the request before any connection.
inline constexpr char kNoMethodName[] = "LOAD";
// The most a buffer of given length gets: the room a row promises may be far larger (the exchange's
// body, 64 MiB), and the load's calls never have a body to copy.
inline constexpr std::size_t kMostLoadBufferBytes = std::size_t{64} << 10;

// The room the load gives the buffer at `at` of `roles`.
inline std::size_t LoadBufferBytes(const contract::Roles& roles, std::size_t at) {
    return roles.BytesAt(at) < kMostLoadBufferBytes ? roles.BytesAt(at) : kMostLoadBufferBytes;
}
// The variable a path parameter names: in a key no thread of the load writes, so that what an
// export reads there is the same alone and under load.
inline constexpr std::string_view kUntouchedPath = "load\\untouched\\value";

// The arguments of one call, one per parameter, each made from the parameter's role. It owns what
// the pointers point to, for the length of the call. Every row of the contract is called through
// it (LibraryLoad::CallByRoles), so a role added to the contract that For has no argument for fails
// the build at its static_assert: teach For the role.
class LoadArguments {
public:
    explicit LoadArguments(const contract::Roles& roles) : roles_(roles) {}

    template <typename Parameter, Role kRole>
    Parameter For(std::size_t at) {
        if constexpr (kRole == Role::kText) {
            return kLoadText.c_str();
        } else if constexpr (kRole == Role::kPathCutInPlace) {
            held_[at] = kUntouchedPath;  // a copy of its own: the export cuts it
            return held_[at].data();
        } else if constexpr (kRole == Role::kPathRead) {
            return kUntouchedPath.data();  // a literal: read, never cut
        } else if constexpr (kRole == Role::kCallerBuffer || kRole == Role::kBufferOfGivenLength) {
            held_[at].assign(LoadBufferBytes(roles_, at), '\0');  // the room the contract asks of a caller
            return held_[at].data();
        } else if constexpr (kRole == Role::kBufferLength) {
            return static_cast<int>(LoadBufferBytes(roles_, at - 1));
        } else if constexpr (kRole == Role::kMethodName) {
            return kNoMethodName;
        } else if constexpr (kRole == Role::kBytes) {
            return kLoadText.c_str();
        } else if constexpr (kRole == Role::kBytesLength) {
            return 0;
        } else if constexpr (kRole == Role::kTimeout) {
            return 0;  // the library's default: never reached, no connection is made
        } else if constexpr (kRole == Role::kSwitch) {
            return -1;  // back to the library's default, as before the load
        } else if constexpr (kRole == Role::kMethod) {
            return kNoMethod;
        } else if constexpr (kRole == Role::kDirection) {
            return 1;
        } else if constexpr (kRole == Role::kInteger) {
            // 0 leaves what the updates find as they found it: an add of 0, a set of 0 on 0.
            return 0;
        } else if constexpr (kRole == Role::kNumber || kRole == Role::kSpare) {
            return 1.0 + 0.5 * static_cast<double>(at);  // 1.5, 2, 2.5, ... by position
        } else if constexpr (kRole == Role::kIntegerOut) {
            written_[at] = 0;  // an int of this call's own for the export to write
            return &written_[at];
        } else {
            static_assert(kRole != kRole,
                          "the load test has no argument for a parameter role of an export: teach "
                          "LoadArguments::For in library_load.h");
            return Parameter{};  // never compiled: the assertion above stops the build alone
        }
    }

private:
    const contract::Roles& roles_;
    std::array<std::string, contract::kMostParameters> held_;
    std::array<int, contract::kMostParameters> written_{};
};

// The roles of contract row `kRow`, as the type a call takes its roles from (RolesOf::value).
template <std::size_t kRow>
struct RowRoles {
    static constexpr const contract::Roles& value = contract::kExports[kRow].roles;
};

// One call of the export at `address` whose roles are RolesOf::value, through its declared type,
// with the arguments its roles give; its answer as a double, whatever it returns.
template <typename RolesOf, typename Result, typename... Parameters, std::size_t... I>
double CallWithRoles(void* address, std::index_sequence<I...>) {
    using Declared = Result(WINAPI*)(Parameters...) noexcept;
    constexpr const contract::Roles& roles = RolesOf::value;
    LoadArguments arguments(roles);
    return static_cast<double>(
        reinterpret_cast<Declared>(address)(arguments.template For<Parameters, roles.At(I)>(I)...));
}

template <typename RolesOf, typename Result, typename... Parameters>
double CallAs(void* address, Result(WINAPI*)(Parameters...) noexcept) {
    return CallWithRoles<RolesOf, Result, Parameters...>(address, std::index_sequence_for<Parameters...>{});
}

// Whether the export of `row` holds the store lock rather than the operations lock: one of the
// store's (every deliverable carries it), and a web request or exchange (it takes a method code or
// name), which holds the store lock alone; every other export, an entry rule, LATTICE1's display or a
// document download, the operations lock (a download takes the store lock too, but only around a request,
// which the load never lets it send).
constexpr bool TakesMethod(const contract::Export& row) {
    const std::string_view letters = row.roles.Letters();
    return letters.find(static_cast<char>(Role::kMethod)) != std::string_view::npos ||
           letters.find(static_cast<char>(Role::kMethodName)) != std::string_view::npos;
}
constexpr bool HoldsStoreLock(const contract::Export& row) {
    return row.deliverables == contract::kEveryDeliverable || TakesMethod(row);
}

// Whether the export holds a lock of its library at all: the library's own additions take none
// (the store's queries read the registry call by call, its updates own a mutex of the whole
// session, the web outcome and the last exchange are the calling thread's own), but for the general
// exchange, which holds the store lock as the web request does.
constexpr bool HoldsLibraryLock(const contract::Export& row) {
    return row.ordinal != contract::NEXT || TakesMethod(row);
}

}  // namespace load_detail

// The number of calls of each kind one thread made: what its lock journal must show.
struct LoadTally {
    int store_lock_calls = 0;       // the set and get exports, the web request in every form
    int delete_calls = 0;           // the two deletes: locked in some deliverables only
    int operations_lock_calls = 0;  // the product exports that hold the operations lock
};

class LibraryLoad {
public:
    explicit LibraryLoad(const LoadedLibrary& library) : library_(library), store_(library) {
        for (std::size_t row = 0; row < std::size(contract::kExports); ++row) {
            const contract::Export& entry = contract::kExports[row];
            if (contract::Carries(entry, library.Deliverable()) && !StoreExports::Calls(entry.name)) {
                others_.push_back(row);
            }
        }
    }

    bool Ready() const { return library_.IsLoaded() && store_.AllResolved(); }

    // What each export the load calls by its roles answers alone, taken on one thread before the
    // load starts, in a second round: the first settles what a call leaves behind for the others
    // (an update's variable, which a query then finds).
    void LearnAnswers() {
        for (std::size_t row : others_) {
            CallByRoles(row);
        }
        answers_.clear();
        for (std::size_t row : others_) {
            answers_.push_back(CallByRoles(row));
        }
    }

    // One thread's share: `iterations` rounds of every export. Each mismatch is described in
    // `errors`; nothing here is shared with the other threads but the library itself.
    LoadTally RunThread(int thread, int iterations, std::vector<std::string>& errors) const {
        LoadTally tally;
        const std::string key = "load\\t" + std::to_string(thread);
        const auto expect = [&](bool holds, int iteration, const std::string& what) {
            if (!holds) {
                errors.push_back("thread " + std::to_string(thread) + ", round " + std::to_string(iteration) +
                                 ": " + what);
            }
        };
        for (int round = 0; round < iterations; ++round) {
            const int number = thread * 100000 + round;
            const double real = number + 0.25;
            const std::string text = "thread " + std::to_string(thread) + " wrote " + std::to_string(round);

            expect(store_.SetInteger(key + "\\number", number) == 0, round, "PeltoSetInteger failed");
            expect(store_.SetDouble(key + "\\real", real) == 0, round, "PeltoSetDouble failed");
            expect(store_.SetString(key + "\\text", text) == 0, round, "PeltoSetString failed");
            expect(store_.GetInteger(key + "\\number") == number, round, "the integer read back differs");
            expect(store_.GetDouble(key + "\\real") == real, round, "the double read back differs");
            expect(store_.GetString(key + "\\text") == text, round, "the text read back differs");
            tally.store_lock_calls += 6;

            expect(store_.DeleteVar(key + "\\text") == 0, round, "PeltoDeleteVar failed");
            expect(store_.GetString(key + "\\text").empty(), round, "a deleted text reads back");
            expect(store_.GetInteger(key + "\\number") == number, round, "a delete took another variable");
            tally.delete_calls += 1;
            tally.store_lock_calls += 2;
            if (round % 4 == 3) {
                expect(store_.DeleteKey(key) == 0, round, "PeltoDeleteKey failed");
                expect(store_.GetInteger(key + "\\number") == 0, round,
                       "a removed key's variable reads back");
                tally.delete_calls += 1;
                tally.store_lock_calls += 1;
            }

            for (std::size_t at = 0; at < others_.size(); ++at) {
                const contract::Export& row = contract::kExports[others_[at]];
                expect(CallByRoles(others_[at]) == answers_[at], round,
                       std::string(row.name) + " answered otherwise than alone");
                if (load_detail::HoldsLibraryLock(row)) {
                    (load_detail::HoldsStoreLock(row) ? tally.store_lock_calls
                                                      : tally.operations_lock_calls) += 1;
                }
            }
        }
        // What this thread wrote last is still there, whatever the other threads did meanwhile.
        const int last = iterations - 1;
        if (last >= 0 && last % 4 != 3) {
            expect(store_.GetInteger(key + "\\number") == thread * 100000 + last, last,
                   "the last integer is lost");
            tally.store_lock_calls += 1;
        }
        return tally;
    }

private:
    // One call of the export of contract row `row` with the arguments its roles give.
    double CallByRoles(std::size_t row) const {
        void* address = library_.ByName(std::string(contract::kExports[row].name).c_str());
        switch (row) {
#define KELPA_LOAD_CALL(export_name, ...)                                                 \
    case ContractIndexOf(#export_name):                                                   \
        return load_detail::CallAs<load_detail::RowRoles<ContractIndexOf(#export_name)>>( \
            address, static_cast<decltype(&::export_name)>(nullptr));
            KELPA_EXPORT_TABLE(KELPA_LOAD_CALL)
#undef KELPA_LOAD_CALL
        }
        ADD_FAILURE() << "the contract has no row " << row;
        return -1;
    }

    const LoadedLibrary& library_;
    StoreExports store_;
    std::vector<std::size_t> others_;  // rows of the contract the load calls by their roles
    std::vector<double> answers_;
};

}  // namespace kelpa::test
