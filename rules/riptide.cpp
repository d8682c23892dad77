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

// RIPTIDE1 has no multiplier parameter: its offset is always 20 steps.
constexpr double kRiptide1StepMultiplier = 20.0;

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
        return (first_oscillator < 30.0 || second_oscillator < 36.0) &&
               price >= UpperLevel(level, step, kRiptide1StepMultiplier);
    }
    return (first_oscillator > 70.0 || second_oscillator > 64.0) &&
           price <= LowerLevel(level, step, kRiptide1StepMultiplier);
}

int RiptideRule2(int direction, double first_oscillator, double second_oscillator, double third_oscillator,
                 double price, double level, double step, double step_multiplier) noexcept {
    auto hold = kelpa::frame::HoldOperationsLock();
    if (kelpa::rules::IsBuy(direction)) {
        return (first_oscillator <= -150.0 || third_oscillator <= -150.0) && second_oscillator <= -120.0 &&
               price <= LowerLevel(level, step, step_multiplier);
    }
    return (first_oscillator >= 150.0 || third_oscillator >= 150.0) && second_oscillator >= 120.0 &&
           price >= UpperLevel(level, step, step_multiplier);
}

// The buy bounds the first oscillator from below and the sell from above, so every value from
// 99.85 to 100.15 passes condition 1 of both tests.
int RiptideRule3(int direction, double first_oscillator, double second_oscillator, double price, double level,
                 double step, double step_multiplier) noexcept {
    auto hold = kelpa::frame::HoldOperationsLock();
    if (kelpa::rules::IsBuy(direction)) {
        return first_oscillator >= 99.85 && second_oscillator <= -200.0 &&
               price <= LowerLevel(level, step, step_multiplier);
    }
    return first_oscillator <= 100.15 && second_oscillator >= 200.0 &&
           price >= UpperLevel(level, step, step_multiplier);
}

int RiptideRule4(int direction, double first_oscillator, double first_line, double second_line, double price,
                 double level, double step, double step_multiplier) noexcept {
    auto hold = kelpa::frame::HoldOperationsLock();
    if (kelpa::rules::IsBuy(direction)) {
        return first_oscillator <= -90.0 && second_line > first_line &&
               price <= LowerLevel(level, step, step_multiplier);
    }
    return first_oscillator >= -10.0 && second_line < first_line &&
           price >= UpperLevel(level, step, step_multiplier);
}

}  // namespace kelpa::rules
