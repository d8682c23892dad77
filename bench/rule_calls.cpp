// An entry rule called through a pointer from the loaded library, against a function of the
// benchmark's own called the same way, with the same parameters, whose only work is to take and
// release an uncontended critical section: the part of a rule's cost that no rule can avoid.
#include <string>
#include <string_view>

#include "exports.h"
#include "loaded_library.h"
#include "suites.h"
#include "win32_api.h"

namespace kelpa::bench {
namespace {

// The rules' own types, from the export contract.
using Rule7 = decltype(&RIPTIDE1);
using Rule15 = decltype(&LADDER1);

CRITICAL_SECTION g_baseline_lock;

// The baselines: out of line, the rules' calling convention (WINAPI: stdcall in the 32-bit
// edition, the one x64 convention in the 64-bit one) and parameter lists.
__attribute__((noinline)) int WINAPI LockOnly7(int, double, double, double, double, double, double,
                                               double) noexcept {
    EnterCriticalSection(&g_baseline_lock);
    LeaveCriticalSection(&g_baseline_lock);
    return 1;
}

__attribute__((noinline)) int WINAPI LockOnly15(int, double, double, double, double, double, double, double,
                                                double, double, double, double, double, double, double,
                                                double) noexcept {
    EnterCriticalSection(&g_baseline_lock);
    LeaveCriticalSection(&g_baseline_lock);
    return 1;
}

// Read through volatile at every call, so that no call is inlined or hoisted out of its loop.
Rule7 volatile g_rule7;
Rule7 volatile g_lock_only7 = &LockOnly7;
Rule15 volatile g_rule15;
Rule15 volatile g_lock_only15 = &LockOnly15;

// Arguments for which each rule evaluates its whole buy test and answers 1, as the baselines do.
bool CallRule7(Rule7 volatile& pointer) {
    const Rule7 rule = pointer;
    return rule(1, 25.0, 40.0, 1.2100, 1.2000, 0.0001, 0.0, 0.0) == 1;
}

bool CallRule15(Rule15 volatile& pointer) {
    const Rule15 rule = pointer;
    return rule(1, 2.0, 2.0, 1.0, 1.0, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0) == 1;
}

constexpr double kRuleGoal = 1.5;

// What the baseline is in this build's edition, in the words of its row of the edition table: the
// stdcall convention where the row says so (the 32-bit edition), else the one convention of the
// row's processor; natively the platform's.
constexpr const char* kBaseline = "own " KELPA_BENCH_CONVENTION " function, same parameters: lock only";

// One rule of `deliverable`, loaded as `name`, against its lock-only baseline.
template <class Rule, class Call>
void MeasureRule(const Pace& pace, Table& table, const char* deliverable, const char* name,
                 const char* subject, Rule volatile& rule, Rule volatile& baseline, Call call) {
    const test::LoadedLibrary library(deliverable);
    rule = library.Export<Rule>(name);
    if (rule == nullptr) {
        table.Fail(subject, kBaseline, std::string(deliverable) + " or its " + name + " did not load");
        return;
    }
    table.Add(
        subject, kBaseline,
        TimeSideBySide(pace, BatchOf([&] { return call(rule); }), BatchOf([&] { return call(baseline); })),
        kRuleGoal);
}

}  // namespace

void MeasureRuleCalls(const Pace& pace, Table& table) {
    InitializeCriticalSection(&g_baseline_lock);
    MeasureRule(pace, table, "KELPA_RIPTIDE", "RIPTIDE1", "RIPTIDE1 (int, 7 doubles)", g_rule7, g_lock_only7,
                CallRule7);
    MeasureRule(pace, table, "KELPA_LADDER2", "LADDER1", "LADDER1 (int, 15 doubles)", g_rule15, g_lock_only15,
                CallRule15);
    DeleteCriticalSection(&g_baseline_lock);
}

}  // namespace kelpa::bench
