// The four Riptide entry rules. KELPA_RIPTIDE exports them as RIPTIDE1 to RIPTIDE4 and
// KELPA_UNDERTOW as UNDERTOW1 to UNDERTOW4 (riptide_names.cpp); each rule holds the operations
// lock for its call. The two spare parameters of each export are not passed on.
#pragma once

namespace kelpa::rules {

int RiptideRule1(int direction, double first_oscillator, double second_oscillator, double price, double level,
                 double step) noexcept;
int RiptideRule2(int direction, double first_oscillator, double second_oscillator, double third_oscillator,
                 double price, double level, double step, double step_multiplier) noexcept;
int RiptideRule3(int direction, double first_oscillator, double second_oscillator, double price, double level,
                 double step, double step_multiplier) noexcept;
int RiptideRule4(int direction, double first_oscillator, double first_line, double second_line, double price,
                 double level, double step, double step_multiplier) noexcept;

}  // namespace kelpa::rules
