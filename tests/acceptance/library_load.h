// Load on one library: every thread calls every export of the library, again and again, on
// variables of its own, and checks that each value it wrote reads back exactly as written.
//
// The web exports are called in forms that open no connection (a method code without a request,
// a member folder too long for its address), so that they take their locks without a server, and
// never reach the connection message box, which under Wine would wait for a user. The entry rules
// must answer under load what they answer alone.
//
// Each product export is called through its declared type, with arguments chosen by its shape (what
// its parameters are for, from the export contract). A product export of a shape the load has no
// call for does not compile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "export_table.h"
#include "loaded_library.h"
#include "store_exports.h"
#include "web_calls.h"

namespace kelpa::test {

namespace load_detail {

// The exports every deliverable carries (the variable store) are called by StoreExports; the
// others, the products', by the calls below.
constexpr bool IsProduct(std::string_view deliverables) {
    return deliverables != contract::kEveryDeliverable;
}

// The shapes of the product exports the load calls other than the rules: the web request, grabWeb,
// COURIER1's download and LATTICE1's display text.
constexpr std::string_view kWebRequestShape = "bttm";
constexpr std::string_view kRequestDataShape = "btm";
constexpr std::string_view kDownloadShape = "btt";
constexpr std::string_view kDisplayShape = "tb";
// Beside the web client: the last outcome's text, its status, the message box's setting.
constexpr std::string_view kWebOutcomeShape = "gn";
constexpr std::string_view kWebStatusShape = "";
constexpr std::string_view kBoxSettingShape = "i";

constexpr bool LoadCallsShape(std::string_view roles) {
    return IsRuleShape(roles) || roles == kWebRequestShape || roles == kRequestDataShape ||
           roles == kDownloadShape || roles == kDisplayShape || roles == kWebOutcomeShape ||
           roles == kWebStatusShape || roles == kBoxSettingShape;
}

constexpr bool LoadCallsEveryProduct() {
    for (const contract::Export& row : contract::kExports) {
        if (IsProduct(row.deliverables) && !LoadCallsShape(row.roles.Letters())) {
            return false;
        }
    }
    return true;
}

static_assert(LoadCallsEveryProduct(),
              "the load test has no call for the shape of a product export (library_load.h)");

// A rule's argument for parameter `at`: the direction 1, the numbers 1.5, 2, 2.5, ... by position.
template <typename Parameter>
Parameter RuleArgument(std::size_t at) {
    if constexpr (std::is_same_v<Parameter, int>) {
        return 1;
    } else {
        return 1.0 + 0.5 * static_cast<double>(at);
    }
}

template <typename Rule, typename... Parameters, std::size_t... I>
int CallRuleInLoad(Rule rule, std::index_sequence<I...>) {
    return rule(RuleArgument<Parameters>(I)...);
}

// One call of the product export of contract row `kRow` at `address`, through its declared type.
template <std::size_t kRow, typename Result, typename... Parameters>
int CallProductAs(void* address, Result(WINAPI*)(Parameters...) noexcept) {
    using Declared = Result(WINAPI*)(Parameters...) noexcept;
    constexpr const contract::Export& row = contract::kExports[kRow];
    constexpr std::string_view shape = row.roles.Letters();
    const auto call = reinterpret_cast<Declared>(address);
    if constexpr (!IsProduct(row.deliverables)) {
        return -1;  // never asked: the store's exports are StoreExports'
    } else if constexpr (IsRuleShape(shape)) {
        return CallRuleInLoad<Declared, Parameters...>(call, std::index_sequence_for<Parameters...>{});
    } else if constexpr (shape == kDisplayShape) {
        std::vector<char> display(row.roles.BytesAt(1));
        return call("USD", display.data());
    } else if constexpr (shape == kDownloadShape) {
        // A member folder too long for the download's address: refused before any connection.
        CallerBuffer buffer;
        const std::string folder(300, 'f');
        return call(buffer.Data(), folder.c_str(), "doc");
    } else if constexpr (shape == kRequestDataShape) {
        CallerBuffer buffer;
        return call(buffer.Data(), "", 0);  // method 0: no request is sent
    } else if constexpr (shape == kWebRequestShape) {
        CallerBuffer buffer;
        return call(buffer.Data(), "127.0.0.1/load", "", 0);  // method 0: no request is sent
    } else if constexpr (shape == kWebOutcomeShape) {
        std::vector<char> text(row.roles.BytesAt(0));
        return call(text.data(), static_cast<int>(text.size()));
    } else if constexpr (shape == kWebStatusShape) {
        return call();
    } else if constexpr (shape == kBoxSettingShape) {
        return call(-1);  // the user's default, as before the load
    } else {
        static_assert(!IsProduct(row.deliverables),
                      "the load test has no call for this product export's shape");
        return -1;
    }
}

}  // namespace load_detail

// The number of calls of each kind one thread made: what its lock journal must show.
struct LoadTally {
    int store_lock_calls = 0;       // the set and get exports, and the web request in every form
    int delete_calls = 0;           // the two deletes: locked in some deliverables only
    int operations_lock_calls = 0;  // the product exports that hold the operations lock
};

class LibraryLoad {
public:
    explicit LibraryLoad(const LoadedLibrary& library) : library_(library), store_(library) {
        for (const ExpectedExport& row : kExpectedExports) {
            if (row.deliverable == library.Deliverable() &&
                load_detail::IsProduct(contract::FindExport(row.name)->deliverables)) {
                products_.push_back(&row);
                // The web calls before the outcome's are all refused before connecting: the
                // member download's last, for its address, else the request's, for its method.
                if (row.name == "COURIER1") {
                    last_refusal_ = frame::WebReason::kAddressRefused;
                }
            }
        }
    }

    bool Ready() const { return library_.IsLoaded() && store_.AllResolved(); }

    // What each rule answers on the load's arguments, taken on one thread before the load starts.
    void LearnRuleAnswers() {
        rule_answers_.clear();
        for (const ExpectedExport* row : products_) {
            rule_answers_.push_back(IsRule(*row) ? CallProduct(*row) : 0);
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

            for (std::size_t at = 0; at < products_.size(); ++at) {
                const ExpectedExport& row = *products_[at];
                const int answer = CallProduct(row);
                if (IsRule(row)) {
                    expect(answer == rule_answers_[at], round, std::string(row.name) + " answered otherwise");
                    tally.operations_lock_calls += 1;
                } else if (row.name == "LATTICE1") {
                    expect(answer == 1, round, "LATTICE1 did not answer 1");
                    tally.operations_lock_calls += 1;
                } else if (row.name == "COURIER1") {
                    expect(answer == 0, round, "COURIER1 accepted a folder too long for its address");
                    tally.operations_lock_calls += 1;
                } else if (row.name == "KelpaLastWebError") {
                    // This thread's own last call, refused before any connection, whatever the
                    // other threads' calls were: no lock.
                    expect(answer == static_cast<int>(last_refusal_), round,
                           "KelpaLastWebError gave another reason than this thread's last call");
                } else if (row.name == "KelpaLastWebStatus") {
                    expect(answer == 0, round, "KelpaLastWebStatus gave a status where no response came");
                } else if (row.name == "KelpaShowConnectionMessage") {
                    expect(answer == 0 || answer == 1, round, "KelpaShowConnectionMessage gave no setting");
                } else {
                    expect(answer == 0, round, std::string(row.name) + " answered a request it cannot send");
                    tally.store_lock_calls += 1;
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
    static bool IsRule(const ExpectedExport& row) { return IsRuleShape(row.roles); }

    // One call of a product export with the load's fixed arguments.
    int CallProduct(const ExpectedExport& row) const {
        void* address = library_.ByName(std::string(row.name).c_str());
#define KELPA_LOAD_CALL(export_name, ordinal, deliverables, roles)        \
    if (row.name == #export_name) {                                       \
        return load_detail::CallProductAs<ContractIndexOf(#export_name)>( \
            address, static_cast<decltype(&::export_name)>(nullptr));     \
    }
        KELPA_EXPORT_TABLE(KELPA_LOAD_CALL)
#undef KELPA_LOAD_CALL
        ADD_FAILURE() << "the contract has no export " << row.name;
        return -1;
    }

    const LoadedLibrary& library_;
    StoreExports store_;
    std::vector<const ExpectedExport*> products_;
    std::vector<int> rule_answers_;
    frame::WebReason last_refusal_ = frame::WebReason::kRequestRefused;
};

}  // namespace kelpa::test
