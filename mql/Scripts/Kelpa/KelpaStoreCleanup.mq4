//+------------------------------------------------------------------+
//| KelpaStoreCleanup
//| A script that lists the variables a product keeps in the Kelpa
//| store, and removes them after asking. One source for both
//| terminals: the package holds it as MQL4\Scripts\Kelpa\KelpaStoreCleanup.mq4
//| and MQL5\Scripts\Kelpa\KelpaStoreCleanup.mq5.
//+------------------------------------------------------------------+
// Needs KELPA_BASE.dll in the terminal's Libraries folder and "Allow DLL imports" ticked for the
// script. Set ProductKey in the settings window to the key a product keeps its variables in (the
// part of its paths before the last backslash): the key and everything below it are listed in the
// Experts journal, and removed only when you answer Yes. Removing the variables of a product that
// still runs resets its state.
#property script_show_inputs
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_BASE.mqh>

input string ProductKey = "Kelpa_Sample";

void OnStart()
  {
   if(MQLInfoInteger(MQL_DLLS_ALLOWED) == 0)
     {
      Print("DLL calls are not allowed: tick \"Allow DLL imports\" in this script's settings window, then run it again");
      return;
     }
   // The root key itself ("") holds every product's variables: this script removes one product's.
   if(StringLen(ProductKey) == 0)
     {
      Print("Set ProductKey to the key of one product");
      return;
     }
   string names[];
   int count = KelpaListNames(ProductKey, names);
   if(count < 0)
     {
      Print("The store has no key ", ProductKey);
      return;
     }
   Print(ProductKey, " holds ", count, " names (a subkey's ends with a backslash):");
   for(int at = 0; at < count; at++)
      Print("  ", names[at]);
   int answer = MessageBox("Remove " + ProductKey + " and everything in it from the Kelpa store?",
                           "Kelpa store", MB_YESNO);
   if(answer != IDYES)
     {
      Print("Nothing removed");
      return;
     }
   int removed = KelpaDeleteKey(ProductKey);
   Print("Removed: ", removed);                          // 0 removed, -1 not removed
  }
