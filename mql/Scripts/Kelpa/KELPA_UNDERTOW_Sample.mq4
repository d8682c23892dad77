//+------------------------------------------------------------------+
//| KELPA_UNDERTOW_Sample
//| A script that calls every wrapper of KELPA_UNDERTOW.mqh once, and prints the
//| answers to the Experts journal. One source for both terminals: the package holds it as
//| MQL4\Scripts\Kelpa\KELPA_UNDERTOW_Sample.mq4 and MQL5\Scripts\Kelpa\KELPA_UNDERTOW_Sample.mq5.
//+------------------------------------------------------------------+
// Needs KELPA_UNDERTOW.dll in the terminal's Libraries folder and "Allow DLL imports" ticked for the
// script.
// A script runs once, when dropped on a chart, in a thread of its own: its waits block no chart.
#property script_show_inputs
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_UNDERTOW.mqh>
#include <Kelpa\KelpaBuild.mqh>

void OnStart()
  {
   string version = KELPA_BUILD_VERSION;
   Print("Kelpa build: ", version);
   // MetaTrader 4 starts the script without "Allow DLL imports" and would stop it at the first
   // call into a library; MetaTrader 5 does not start it at all (KelpaCommon.mqh).
   if(!KelpaDllsAllowed() || !KelpaCheckVersion())
      return;
   // Variables: "Kelpa_Sample\count" is the value "count" in the key "Kelpa_Sample" below
   // HKEY_CURRENT_USER\Software\TORVANEXIAL, a key of this sample's own that no other program uses
   // (the store is shared by every Kelpa library and program of this Windows user). Each answer
   // is computed before its Print: the order in which Print computes its arguments is not given.
   int set_integer = KelpaSetInteger("Kelpa_Sample\\count", 42);
   Print("SetInteger: ", set_integer);                   // 0 stored, -1 not stored
   int get_integer = KelpaGetInteger("Kelpa_Sample\\count");
   Print("GetInteger: ", get_integer);                   // 42; 0 when missing
   int set_double = KelpaSetDouble("Kelpa_Sample\\level", 1.5);
   Print("SetDouble: ", set_double);                     // 0: stored as "1.500000"
   double get_double = KelpaGetDouble("Kelpa_Sample\\level");
   Print("GetDouble: ", get_double);                     // 1.5; 0.0 when missing
   int set_string = KelpaSetString("Kelpa_Sample\\note", "hello");
   Print("SetString: ", set_string);                     // 0 stored; -1 over 259 bytes
   string get_string = KelpaGetString("Kelpa_Sample\\note");
   Print("GetString: ", get_string);                     // "hello"; "" when missing
   int delete_var = KelpaDeleteVar("Kelpa_Sample\\note");
   Print("DeleteVar: ", delete_var);                     // 0 deleted, -1 when missing
   // Whether a variable exists (a stored 0 does), and what the sample's key holds.
   int variable_exists = KelpaVariableExists("Kelpa_Sample\\count");
   Print("VariableExists: ", variable_exists);           // 1; 0 when missing
   int key_exists = KelpaStoreKeyExists("Kelpa_Sample");
   Print("StoreKeyExists: ", key_exists);                // 1; 0 when missing
   // Updates no other program can split: an order count, and a turn taken only when free (0).
   int orders = 0;
   int add_to = KelpaAddTo("Kelpa_Sample\\orders", 1, orders);
   Print("AddTo: ", add_to, " ", orders);                // 0 and 1: a missing variable counts as 0
   int taken = KelpaSetIntegerOnCondition("Kelpa_Sample\\orders", 1, 5);
   Print("SetIntegerOnCondition: ", taken);              // 1: it held 1 and now holds 5
   string names[];
   int listed = KelpaListNames("Kelpa_Sample", names);
   Print("ListNames: ", listed);                         // 3: count, level and orders
   int delete_key = KelpaDeleteKey("Kelpa_Sample");
   Print("DeleteKey: ", delete_key);                     // 0: the sample's key is gone
   // Entry rules: direction 1 tests a buy, anything else a sell; 1 when the entry holds, else 0.
   // The last two doubles are spare: not read, but passed.
   int rule1 = KELPA_UNDERTOW::UNDERTOW1(1, 20.0, 25.0, 1.1000, 1.1050, 0.0001, 0.0, 0.0);
   Print("UNDERTOW1: ", rule1);
   int rule2 = KELPA_UNDERTOW::UNDERTOW2(1, 20.0, 25.0, 30.0, 1.1000, 1.1050, 0.0001, 10.0, 0.0, 0.0);
   Print("UNDERTOW2: ", rule2);
   int rule3 = KELPA_UNDERTOW::UNDERTOW3(1, 20.0, 25.0, 1.1000, 1.1050, 0.0001, 10.0, 0.0, 0.0);
   Print("UNDERTOW3: ", rule3);
   int rule4 = KELPA_UNDERTOW::UNDERTOW4(1, 20.0, 0.5, 0.6, 1.1000, 1.1050, 0.0001, 10.0, 0.0, 0.0);
   Print("UNDERTOW4: ", rule4);
  }
