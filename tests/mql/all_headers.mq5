// A program of all six Kelpa headers in one, and the build's own header: what the table of cases
// of wrapper_cases_test.cpp calls, translated by mql_to_cpp.py from the package as the build lays
// it out. KELPA_BASE first, so that it serves the store and the web wrappers.
#property strict

#include <Kelpa\KELPA_BASE.mqh>
#include <Kelpa\KELPA_LATTICE.mqh>
#include <Kelpa\KELPA_COURIER.mqh>
#include <Kelpa\KELPA_RIPTIDE.mqh>
#include <Kelpa\KELPA_UNDERTOW.mqh>
#include <Kelpa\KELPA_LADDER2.mqh>
#include <Kelpa\KelpaBuild.mqh>
