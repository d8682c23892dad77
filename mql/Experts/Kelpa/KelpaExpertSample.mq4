//+------------------------------------------------------------------+
//| KelpaExpertSample
//| An expert program that keeps its state in the Kelpa store across
//| restarts and makes its web call from a timer, never from a tick.
//| One source for both terminals: the package holds it as
//| MQL4\Experts\Kelpa\KelpaExpertSample.mq4 and MQL5\Experts\Kelpa\KelpaExpertSample.mq5.
//+------------------------------------------------------------------+
// An expert runs in its chart's own thread, so a web call that waits blocks only this program; it
// still must not run on every tick. The timer set in OnInit calls OnTimer every CheckMinutes
// minutes; OnDeinit kills it. What must survive a restart of the terminal (a counter, the time of
// the last timer call) is in the store, read back in OnInit.
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_BASE.mqh>

input int    CheckMinutes    = 15;                        // minutes between two timer calls
input bool   SendWebRequests = false;                     // send a web request to WebAddress at each timer call
input string WebAddress      = "example.com/index.html";  // [http:// or https://]host[:port]/path
input string StateKey        = "Kelpa_Expert";            // the store key of this program's state

int OnInit()
  {
   if(!KelpaDllsAllowed() || !KelpaCheckVersion())
      return(INIT_FAILED);
   // The state a restart left: how often the program started, and when its timer last ran.
   int starts = 0;
   if(KelpaAddTo(StateKey + "\\starts", 1, starts) != KELPA_DONE)
     {
      Print("Kelpa expert: the store cannot be written (", GetLastError(), ")");
      return(INIT_FAILED);
     }
   string last_run = KelpaGetString(StateKey + "\\last_run");
   if(last_run == "")
      last_run = "never";
   Print("Kelpa expert: start ", starts, ", timer last ran ", last_run);
   // Nobody sees a message box in the Strategy Tester; a terminal left alone turns it off for every
   // program of the user with "kelpa-call --connection-message off".
   if(KelpaInTester())
      KELPA_BASE::KelpaShowConnectionMessage(0);
   if(!EventSetTimer(CheckMinutes * 60))
     {
      Print("Kelpa expert: the timer cannot be set (", GetLastError(), ")");
      return(INIT_FAILED);
     }
   return(INIT_SUCCEEDED);
  }

void OnTimer()
  {
   int runs = 0;
   KelpaAddTo(StateKey + "\\timer_runs", 1, runs);
   KelpaSetString(StateKey + "\\last_run", TimeToString(TimeLocal()));
   if(!SendWebRequests)
      return;
   string body;
   int length = KelpaWebRequest(WebAddress, "", KELPA_GET, body);
   if(length > 0)
     {
      Print("Kelpa expert: timer call ", runs, ": ", length, " bytes");
      return;
     }
   // Why it gave nothing: the reason (KELPA_WEB_* of KelpaWeb.mqh) and its words.
   int reason = KelpaWebError();
   string reason_text = KelpaWebErrorText();
   Print("Kelpa expert: timer call ", runs, ": no answer, reason ", reason, ": ", reason_text);
  }

void OnTick()
  {
  }

void OnDeinit(const int reason)
  {
   EventKillTimer();
   Print("Kelpa expert: stopped (reason ", reason, ")");
  }
