//+------------------------------------------------------------------+
//| KelpaIndicatorSample
//| An indicator that uses the Kelpa store and a rule, and no web call.
//| One source for both terminals: the package holds it as
//| MQL4\Indicators\Kelpa\KelpaIndicatorSample.mq4 and MQL5\Indicators\Kelpa\KelpaIndicatorSample.mq5.
//+------------------------------------------------------------------+
// An indicator runs in its chart's thread, which also draws the chart: a call that waits freezes
// it. The store calls and the rules answer at once; the web wrappers refuse here (KelpaWeb.mqh).
// It draws nothing: it counts the bars it has seen in the store and asks RIPTIDE1 of the newest.
#property indicator_chart_window
#property indicator_buffers 0
#ifdef __MQL5__
#property indicator_plots 0
#endif
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_RIPTIDE.mqh>

input string StateKey = "Kelpa_Indicator";  // the store key of this indicator's count

int OnInit()
  {
   if(!KelpaDllsAllowed() || !KelpaCheckVersion())
      return(INIT_FAILED);
   return(INIT_SUCCEEDED);
  }

int OnCalculate(const int rates_total, const int prev_calculated, const int begin, const double &price[])
  {
   if(rates_total < 2 || rates_total == prev_calculated)
      return(rates_total);
   int counted = 0;
   KelpaAddTo(StateKey + "\\bars", rates_total - prev_calculated, counted);
   // The newest price is last, unless the terminal hands the array as a series (newest first).
   int newest_at = rates_total - 1;
   int before_at = rates_total - 2;
   if(ArrayGetAsSeries(price))
     {
      newest_at = 0;
      before_at = 1;
     }
   double newest = price[newest_at];
   double before = price[before_at];
   int signal = KELPA_RIPTIDE::RIPTIDE1(1, newest, before, newest, before, 0.0001, 0.0, 0.0);
   Print("Kelpa indicator: ", counted, " bars counted, RIPTIDE1 ", signal);
   return(rates_total);
  }
