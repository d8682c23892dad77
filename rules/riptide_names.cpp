// The Riptide rules under the names a deliverable exports them by: RIPTIDE1 to RIPTIDE4 in
// KELPA_RIPTIDE, UNDERTOW1 to UNDERTOW4 in KELPA_UNDERTOW. This is the one part of the rules that
// differs between the two, so it alone is compiled for each, with that deliverable's setting
// KELPA_RIPTIDE_NAMES_UNDERTOW; the rules themselves are in riptide.cpp.
//
// Each export is defined by one line below that names it in full. The definitions it stands for
// are written once, in the four macros: the rule's parameter list from exports.h (the one both its
// names are declared with), passed on to the rule without the two spares.
#include "exports.h"
#include "riptide_rules.h"

#ifndef KELPA_RIPTIDE_NAMES_UNDERTOW
#error "the deliverable's build target sets KELPA_RIPTIDE_NAMES_UNDERTOW (0 RIPTIDE, 1 UNDERTOW)"
#endif

#define KELPA_DEFINE_RIPTIDE_RULE1(export_name)                                                         \
    KELPA_EXPORT int WINAPI export_name(KELPA_RIPTIDE1_PARAMETERS) noexcept {                           \
        return kelpa::rules::RiptideRule1(direction, first_oscillator, second_oscillator, price, level, \
                                          step);                                                        \
    }

#define KELPA_DEFINE_RIPTIDE_RULE2(export_name)                                                             \
    KELPA_EXPORT int WINAPI export_name(KELPA_RIPTIDE2_PARAMETERS) noexcept {                               \
        return kelpa::rules::RiptideRule2(direction, first_oscillator, second_oscillator, third_oscillator, \
                                          price, level, step, step_multiplier);                             \
    }

#define KELPA_DEFINE_RIPTIDE_RULE3(export_name)                                                         \
    KELPA_EXPORT int WINAPI export_name(KELPA_RIPTIDE3_PARAMETERS) noexcept {                           \
        return kelpa::rules::RiptideRule3(direction, first_oscillator, second_oscillator, price, level, \
                                          step, step_multiplier);                                       \
    }

#define KELPA_DEFINE_RIPTIDE_RULE4(export_name)                                                        \
    KELPA_EXPORT int WINAPI export_name(KELPA_RIPTIDE4_PARAMETERS) noexcept {                          \
        return kelpa::rules::RiptideRule4(direction, first_oscillator, first_line, second_line, price, \
                                          level, step, step_multiplier);                               \
    }

#if KELPA_RIPTIDE_NAMES_UNDERTOW == 0
KELPA_DEFINE_RIPTIDE_RULE1(RIPTIDE1)
KELPA_DEFINE_RIPTIDE_RULE2(RIPTIDE2)
KELPA_DEFINE_RIPTIDE_RULE3(RIPTIDE3)
KELPA_DEFINE_RIPTIDE_RULE4(RIPTIDE4)
#else
KELPA_DEFINE_RIPTIDE_RULE1(UNDERTOW1)
KELPA_DEFINE_RIPTIDE_RULE2(UNDERTOW2)
KELPA_DEFINE_RIPTIDE_RULE3(UNDERTOW3)
KELPA_DEFINE_RIPTIDE_RULE4(UNDERTOW4)
#endif
