// The export table every deliverable must have, one row per deliverable and export: name,
// ordinal and parameter list. The rows are read from the product's export contract (exports.h),
// not written again here. The acceptance suites resolve every row by name and by ordinal; the
// binary check compares the built DLLs against it, stdcall argument sizes included.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "exports.h"

namespace kelpa::test {

// Parameter kinds, one letter each, in call order: 's' a string pointer, 'i' a 32-bit int,
// 'd' a double passed by value.
struct ExpectedExport {
    std::string_view deliverable;
    int ordinal;
    std::string_view name;
    std::string_view parameters;
    // PeltoGetDouble alone returns a double (in st(0) on 32-bit Windows); every other export an int.
    bool returns_double = false;
    // What each parameter is for, one letter each (kelpa::contract::Role): the export's shape.
    std::string_view roles;
    // The buffer the export writes, when it takes one: its position and its room in bytes.
    int buffer_index = -1;
    std::size_t buffer_bytes = 0;
};

using contract::BufferBytesOf;

// Whether an export of these roles is an entry rule: a direction flag or not, then numbers and
// spares only.
constexpr bool IsRuleShape(std::string_view roles) {
    if (roles.starts_with(static_cast<char>(contract::Role::kDirection))) {
        roles.remove_prefix(1);
    }
    constexpr char kNumbers[] = {static_cast<char>(contract::Role::kNumber),
                                 static_cast<char>(contract::Role::kSpare), '\0'};
    return !roles.empty() && roles.find_first_not_of(kNumbers) == std::string_view::npos;
}

// The position of export `name` in the contract's table (past its end for a name it lacks).
constexpr std::size_t ContractIndexOf(std::string_view name) {
    std::size_t at = 0;
    while (at < std::size(contract::kExports) && contract::kExports[at].name != name) {
        ++at;
    }
    return at;
}

// Bytes a stdcall export removes from the stack for its parameter list on 32-bit Windows.
constexpr int StdcallArgumentBytes(std::string_view parameters) {
    int bytes = 0;
    for (char kind : parameters) {
        bytes += kind == 'd' ? 8 : 4;
    }
    return bytes;
}

static_assert(StdcallArgumentBytes("iddddddd") == 60);

inline constexpr auto& kDeliverables = contract::kDeliverables;

// Whether the deliverable's PeltoDeleteVar and PeltoDeleteKey hold the store lock, from its row of
// the deliverable table.
constexpr bool DeletesTakeStoreLock(std::string_view deliverable) {
    return contract::DeliverableHas(deliverable, &contract::Deliverable::deletes_take_store_lock);
}

// Whether the deliverable carries the web client (PeltoWebRequest), from its row of the table.
constexpr bool CarriesWebClient(std::string_view deliverable) {
    return contract::DeliverableHas(deliverable, &contract::Deliverable::web_client);
}

namespace detail {

constexpr std::size_t WebClientDeliverableCount() {
    std::size_t count = 0;
    for (std::string_view deliverable : kDeliverables) {
        count += CarriesWebClient(deliverable) ? 1 : 0;
    }
    return count;
}

}  // namespace detail

// The deliverables that carry the web client, in the table's order.
inline constexpr auto kWebClientDeliverables = [] {
    std::array<std::string_view, detail::WebClientDeliverableCount()> names{};
    std::size_t at = 0;
    for (std::string_view deliverable : kDeliverables) {
        if (CarriesWebClient(deliverable)) {
            names[at++] = deliverable;
        }
    }
    return names;
}();

static_assert(DeletesTakeStoreLock("KELPA_LATTICE") && !DeletesTakeStoreLock("KELPA_COURIER"));
static_assert(CarriesWebClient("KELPA_COURIER") && !CarriesWebClient("KELPA_RIPTIDE"));
static_assert(!DeletesTakeStoreLock("KELPA_NONE") && !CarriesWebClient("KELPA_NONE"));

namespace detail {

constexpr std::size_t ExpectedExportCount() {
    std::size_t count = 0;
    for (std::string_view deliverable : kDeliverables) {
        count += static_cast<std::size_t>(contract::ExportCount(deliverable));
    }
    return count;
}

// Each deliverable's exports in the contract's order, the deliverables in theirs.
constexpr std::array<ExpectedExport, ExpectedExportCount()> ExpandContract() {
    std::array<ExpectedExport, ExpectedExportCount()> rows{};
    std::size_t at = 0;
    for (std::string_view deliverable : kDeliverables) {
        for (const contract::Export& row : contract::kExports) {
            if (contract::Carries(row, deliverable)) {
                rows[at++] = {deliverable,
                              contract::OrdinalIn(row, deliverable),
                              row.name,
                              row.parameters,
                              row.returns_double,
                              row.roles.Letters(),
                              row.roles.BufferIndex(),
                              row.roles.BufferBytes()};
            }
        }
    }
    return rows;
}

}  // namespace detail

inline constexpr auto kExpectedExports = detail::ExpandContract();

static_assert(StdcallArgumentBytes("iddddddddddddddd") == 124);
static_assert(StdcallArgumentBytes("ddddd") == 40);

}  // namespace kelpa::test
