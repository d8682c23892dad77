//+------------------------------------------------------------------+
//| KELPA_UNDERTOW_Sample
//| A script that calls every wrapper of KELPA_UNDERTOW.mqh once, and prints the
//| answers to the Experts journal. One source for both terminals: the package holds it as
//| MQL4\Scripts\Kelpa\KELPA_UNDERTOW_Sample.mq4 and MQL5\Scripts\Kelpa\KELPA_UNDERTOW_Sample.mq5.
//+------------------------------------------------------------------+
// Needs KELPA_UNDERTOW.dll in the terminal's Libraries folder and "Allow DLL imports" ticked for the
// script.
// A script runs once, when dropped on a chart, in a thread of its own: its waits block no chart.
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_UNDERTOW.mqh>

void OnStart()
  {
   // Variables: "Kelpa_Sample\count" is the value "count" in the key "Kelpa_Sample" below
   // HKEY_CURRENT_USER\Software\TORVANEXIAL, a key of this sample's own that no other program uses
   // (the store is shared by every Kelpa library and program of this Windows user).
   Print("SetInteger: ", KelpaSetInteger("Kelpa_Sample\\count", 42));    // 0 stored, -1 not stored
   Print("GetInteger: ", KelpaGetInteger("Kelpa_Sample\\count"));        // 42; 0 when missing
   Print("SetDouble: ", KelpaSetDouble("Kelpa_Sample\\level", 1.5));     // 0: stored as "1.500000"
   Print("GetDouble: ", KelpaGetDouble("Kelpa_Sample\\level"));          // 1.5; 0.0 when missing
   Print("SetString: ", KelpaSetString("Kelpa_Sample\\note", "hello"));  // 0 stored; -1 over 259 bytes
   Print("GetString: ", KelpaGetString("Kelpa_Sample\\note"));           // "hello"; "" when missing
   Print("DeleteVar: ", KelpaDeleteVar("Kelpa_Sample\\note"));           // 0 deleted, -1 when missing
   Print("DeleteKey: ", KelpaDeleteKey("Kelpa_Sample"));                // 0: the sample's key is gone
   // Entry rules: direction 1 tests a buy, anything else a sell; 1 when the entry holds, else 0.
   // The last two doubles are spare: not read, but passed.
   Print("UNDERTOW1: ", KELPA_UNDERTOW::UNDERTOW1(1, 20.0, 25.0, 1.1000, 1.1050, 0.0001, 0.0, 0.0));
   Print("UNDERTOW2: ", KELPA_UNDERTOW::UNDERTOW2(1, 20.0, 25.0, 30.0, 1.1000, 1.1050, 0.0001, 10.0, 0.0, 0.0));
   Print("UNDERTOW3: ", KELPA_UNDERTOW::UNDERTOW3(1, 20.0, 25.0, 1.1000, 1.1050, 0.0001, 10.0, 0.0, 0.0));
   Print("UNDERTOW4: ", KELPA_UNDERTOW::UNDERTOW4(1, 20.0, 0.5, 0.6, 1.1000, 1.1050, 0.0001, 10.0, 0.0, 0.0));
  }
