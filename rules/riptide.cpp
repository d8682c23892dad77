// The Riptide entry rules, exported by KELPA_RIPTIDE and KELPA_UNDERTOW under their own names
// (riptide_names.cpp).
//
// Each rule is an oscillator condition and a price condition against a level shifted by
// step x multiplier. The product and the sum are plain double operations (SSE2 on Windows), so a
// price equal to the shifted level as computed passes an inclusive test.
#include "library_locks.h"
#include "riptide_rules.h"
#include "rule_direction.h"

namespace kelpa::rules {
namespace {

// The oscillator thresholds of each rule: a buy asks for readings beyond the buy thresholds on the
// low side, a sell for readings beyond the sell thresholds on the high side. Whether a reading on a
// threshold passes is the rule's own (strict in RIPTIDE1, inclusive in the others).

// RIPTIDE1: the first oscillator below 30 or the second below 36 for a buy; above 70 or above 64
// for a sell. It has no multiplier parameter: its level is always shifted by 20 steps.
constexpr double kRiptide1FirstBuyBelow = 30.0;
constexpr double kRiptide1SecondBuyBelow = 36.0;
constexpr double kRiptide1FirstSellAbove = 70.0;
constexpr double kRiptide1SecondSellAbove = 64.0;
constexpr double kRiptide1StepMultiplier = 20.0;

// RIPTIDE2: the first or the third oscillator at or below -150 and the second at or below -120 for
// a buy; the same readings at or above 150 and 120 for a sell.
constexpr double kRiptide2OuterBuyAtMost = -150.0;
constexpr double kRiptide2SecondBuyAtMost = -120.0;
constexpr double kRiptide2OuterSellAtLeast = 150.0;
constexpr double kRiptide2SecondSellAtLeast = 120.0;

// RIPTIDE3: the first oscillator at or above 99.85 and the second at or below -200 for a buy; the
// first at or below 100.15 and the second at or above 200 for a sell. The first's two bounds face
// each other, so every reading from 99.85 to 100.15 passes the first condition of both tests. Each
// is the double nearest the decimal written.
constexpr double kRiptide3FirstBuyAtLeast = 99.85;
constexpr double kRiptide3SecondBuyAtMost = -200.0;
constexpr double kRiptide3FirstSellAtMost = 100.15;
constexpr double kRiptide3SecondSellAtLeast = 200.0;

// RIPTIDE4: the oscillator at or below -90 for a buy, at or above -10 for a sell (the two lines'
// order is the other half of its condition).
constexpr double kRiptide4BuyAtMost = -90.0;
constexpr double kRiptide4SellAtLeast = -10.0;

double UpperLevel(double level, double step, double step_multiplier) {
    return level + step * step_multiplier;
}

double LowerLevel(double level, double step, double step_multiplier) {
    return level - step * step_multiplier;
}

}  // namespace

// Buy: an oscillator below its threshold and the price at or above the upper level; the sell
// mirrors it. The opposite price sides from the other three rules.
int RiptideRule1(int direction, double first_oscillator, double second_oscillator, double price, double level,
                 double step) noexcept {
    auto hold = kelpa::frame::HoldOperationsLock();
    if (kelpa::rules::IsBuy(direction)) {
        return (first_oscillator < kRiptide1FirstBuyBelow || second_oscillator < kRiptide1SecondBuyBelow) &&
               price >= UpperLevel(level, step, kRiptide1StepMultiplier);
    }
    return (first_oscillator > kRiptide1FirstSellAbove || second_oscillator > kRiptide1SecondSellAbove) &&
           price <= LowerLevel(level, step, kRiptide1StepMultiplier);
}

int RiptideRule2(int direction, double first_oscillator, double second_oscillator, double third_oscillator,
                 double price, double level, double step, double step_multiplier) noexcept {
    auto hold = kelpa::frame::HoldOperationsLock();
    if (kelpa::rules::IsBuy(direction)) {
        return (first_oscillator <= kRiptide2OuterBuyAtMost || third_oscillator <= kRiptide2OuterBuyAtMost) &&
               second_oscillator <= kRiptide2SecondBuyAtMost &&
               price <= LowerLevel(level, step, step_multiplier);
    }
    return (first_oscillator >= kRiptide2OuterSellAtLeast || third_oscillator >= kRiptide2OuterSellAtLeast) &&
           second_oscillator >= kRiptide2SecondSellAtLeast &&
           price >= UpperLevel(level, step, step_multiplier);
}

int RiptideRule3(int direction, double first_oscillator, double second_oscillator, double price, double level,
                 double step, double step_multiplier) noexcept {
    auto hold = kelpa::frame::HoldOperationsLock();
    if (kelpa::rules::IsBuy(direction)) {
        return first_oscillator >= kRiptide3FirstBuyAtLeast &&
               second_oscillator <= kRiptide3SecondBuyAtMost &&
               price <= LowerLevel(level, step, step_multiplier);
    }
    return first_oscillator <= kRiptide3FirstSellAtMost && second_oscillator >= kRiptide3SecondSellAtLeast &&
           price >= UpperLevel(level, step, step_multiplier);
}

int RiptideRule4(int direction, double first_oscillator, double first_line, double second_line, double price,
                 double level, double step, double step_multiplier) noexcept {
    auto hold = kelpa::frame::HoldOperationsLock();
    if (kelpa::rules::IsBuy(direction)) {
        return first_oscillator <= kRiptide4BuyAtMost && second_line > first_line &&
               price <= LowerLevel(level, step, step_multiplier);
    }
    return first_oscillator >= kRiptide4SellAtLeast && second_line < first_line &&
           price >= UpperLevel(level, step, step_multiplier);
}

}  // namespace kelpa::rules
