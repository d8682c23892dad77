// Calls an entry rule through a pointer of the type the rule is declared with in the export
// contract: stdcall, the 32-bit direction flag when the rule takes one, then its doubles by value,
// so every call matches the contract the expert programs call the rule with, whatever its length.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "export_table.h"
#include "win32_api.h"

namespace kelpa::test {

// The export table's row for `name`, or null when it has none.
inline const ExpectedExport* FindExport(std::string_view name) {
    for (const ExpectedExport& row : kExpectedExports) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

namespace rule_call_detail {

// The next argument of a rule in call order: the direction for its int, then `values` in turn.
struct RuleArguments {
    int direction;
    const double* values;
    std::size_t next = 0;

    template <typename Parameter>
    Parameter Next() {
        if constexpr (std::is_same_v<Parameter, int>) {
            return direction;
        } else {
            return values[next++];
        }
    }
};

// Calls the export of contract row `kRow` at `address` through its declared type, when it is an
// entry rule; -1 for any other export (the caller has checked that `name` is a rule).
template <std::size_t kRow, typename Result, typename... Parameters>
int CallAsDeclared(void* address, Result(WINAPI*)(Parameters...) noexcept, int direction,
                   const double* values) {
    if constexpr (!IsRuleShape(contract::kExports[kRow].roles.Letters())) {
        return -1;
    } else {
        using Declared = Result(WINAPI*)(Parameters...) noexcept;
        RuleArguments arguments{direction, values};
        // The braces take the arguments left to right, in call order.
        const std::tuple<Parameters...> in_order{arguments.Next<Parameters>()...};
        return std::apply(reinterpret_cast<Declared>(address), in_order);
    }
}

}  // namespace rule_call_detail

// Calls the rule exported as `name` at `address`. `direction` is passed only to the rules that take
// one; `values` must hold exactly the rule's doubles. Answers what the rule answers, or -1 (with a
// test failure) when the arguments do not fit the rule's parameter list.
inline int CallRule(void* address, std::string_view name, int direction, const std::vector<double>& values) {
    const ExpectedExport* row = FindExport(name);
    if (row == nullptr || address == nullptr) {
        ADD_FAILURE() << "no export " << name;
        return -1;
    }
    const bool takes_direction = row->parameters.starts_with('i');
    const std::string_view doubles = row->parameters.substr(takes_direction ? 1 : 0);
    if (!IsRuleShape(row->roles) || doubles.find_first_not_of('d') != std::string_view::npos ||
        values.size() != doubles.size()) {
        ADD_FAILURE() << name << " takes " << row->parameters << ", the test passes " << values.size()
                      << " doubles";
        return -1;
    }
#define KELPA_CALL_RULE(export_name, ordinal, deliverables, roles)                              \
    if (name == #export_name) {                                                                 \
        return rule_call_detail::CallAsDeclared<ContractIndexOf(#export_name)>(                 \
            address, static_cast<decltype(&::export_name)>(nullptr), direction, values.data()); \
    }
    KELPA_EXPORT_TABLE(KELPA_CALL_RULE)
#undef KELPA_CALL_RULE
    ADD_FAILURE() << "no typed call for " << name << " (" << row->parameters << ")";
    return -1;
}

}  // namespace kelpa::test
