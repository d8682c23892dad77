// An indicator's program that accepts the chart's freeze: the web wrappers call the library there.
#property strict

#define KELPA_WEB_ACCEPT_CHART_FREEZE
#include <Kelpa\KELPA_BASE.mqh>
