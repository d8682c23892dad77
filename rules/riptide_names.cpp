// The Riptide rules under the names a deliverable exports them by: RIPTIDE1 to RIPTIDE4 in
// KELPA_RIPTIDE, UNDERTOW1 to UNDERTOW4 in KELPA_UNDERTOW. This is the one part of the rules that
// differs between the two, so it alone is compiled for each, with that deliverable's setting
// KELPA_RIPTIDE_NAMES_UNDERTOW; the rules themselves are in riptide.cpp.
#include "exports.h"
#include "riptide_rules.h"

#ifndef KELPA_RIPTIDE_NAMES_UNDERTOW
#error "the deliverable's build target sets KELPA_RIPTIDE_NAMES_UNDERTOW (0 RIPTIDE, 1 UNDERTOW)"
#endif

using kelpa::rules::RiptideRule1;
using kelpa::rules::RiptideRule2;
using kelpa::rules::RiptideRule3;
using kelpa::rules::RiptideRule4;

#if KELPA_RIPTIDE_NAMES_UNDERTOW == 0

KELPA_EXPORT int WINAPI RIPTIDE1(int direction, double first_oscillator, double second_oscillator,
                                 double price, double level, double step, double /*spare1*/,
                                 double /*spare2*/) noexcept {
    return RiptideRule1(direction, first_oscillator, second_oscillator, price, level, step);
}

KELPA_EXPORT int WINAPI RIPTIDE2(int direction, double first_oscillator, double second_oscillator,
                                 double third_oscillator, double price, double level, double step,
                                 double step_multiplier, double /*spare1*/, double /*spare2*/) noexcept {
    return RiptideRule2(direction, first_oscillator, second_oscillator, third_oscillator, price, level, step,
                        step_multiplier);
}

KELPA_EXPORT int WINAPI RIPTIDE3(int direction, double first_oscillator, double second_oscillator,
                                 double price, double level, double step, double step_multiplier,
                                 double /*spare1*/, double /*spare2*/) noexcept {
    return RiptideRule3(direction, first_oscillator, second_oscillator, price, level, step, step_multiplier);
}

KELPA_EXPORT int WINAPI RIPTIDE4(int direction, double first_oscillator, double first_line,
                                 double second_line, double price, double level, double step,
                                 double step_multiplier, double /*spare1*/, double /*spare2*/) noexcept {
    return RiptideRule4(direction, first_oscillator, first_line, second_line, price, level, step,
                        step_multiplier);
}

#else

KELPA_EXPORT int WINAPI UNDERTOW1(int direction, double first_oscillator, double second_oscillator,
                                  double price, double level, double step, double /*spare1*/,
                                  double /*spare2*/) noexcept {
    return RiptideRule1(direction, first_oscillator, second_oscillator, price, level, step);
}

KELPA_EXPORT int WINAPI UNDERTOW2(int direction, double first_oscillator, double second_oscillator,
                                  double third_oscillator, double price, double level, double step,
                                  double step_multiplier, double /*spare1*/, double /*spare2*/) noexcept {
    return RiptideRule2(direction, first_oscillator, second_oscillator, third_oscillator, price, level, step,
                        step_multiplier);
}

KELPA_EXPORT int WINAPI UNDERTOW3(int direction, double first_oscillator, double second_oscillator,
                                  double price, double level, double step, double step_multiplier,
                                  double /*spare1*/, double /*spare2*/) noexcept {
    return RiptideRule3(direction, first_oscillator, second_oscillator, price, level, step, step_multiplier);
}

KELPA_EXPORT int WINAPI UNDERTOW4(int direction, double first_oscillator, double first_line,
                                  double second_line, double price, double level, double step,
                                  double step_multiplier, double /*spare1*/, double /*spare2*/) noexcept {
    return RiptideRule4(direction, first_oscillator, first_line, second_line, price, level, step,
                        step_multiplier);
}

#endif
