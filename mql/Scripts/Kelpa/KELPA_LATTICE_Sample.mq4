//+------------------------------------------------------------------+
//| KELPA_LATTICE_Sample
//| A script that calls every wrapper of KELPA_LATTICE.mqh once, and prints the
//| answers to the Experts journal. One source for both terminals: the package holds it as
//| MQL4\Scripts\Kelpa\KELPA_LATTICE_Sample.mq4 and MQL5\Scripts\Kelpa\KELPA_LATTICE_Sample.mq5.
//+------------------------------------------------------------------+
// Needs KELPA_LATTICE.dll in the terminal's Libraries folder and "Allow DLL imports" ticked for the
// script.
// A script runs once, when dropped on a chart, in a thread of its own: its waits block no chart.
#property script_show_inputs
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_LATTICE.mqh>
#include <Kelpa\KelpaBuild.mqh>

// Web calls are off unless ticked in the script's settings window. A host that cannot be reached
// makes the library show a message box, which may open hidden behind the terminal; until someone
// closes it the library's store lock stays held, and every program using this library waits.
input bool   SendWebRequests = false;                    // send the web request to WebAddress and download the grid settings from the grid settings host (KelpaBuild.mqh)
input string WebAddress      = "example.com/index.html"; // [http:// or https://]host[:port]/path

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
   // Query and form values go out exactly as given: escape each one first.
   string query = "note=" + KelpaUrlEncode("a&b=c d");
   Print("UrlEncode: ", query);                          // note=a%26b%3Dc%20d
   // Web: an HTTP/1.0 request to port 80 ("https://example.com/index.html" would ask over HTTPS,
   // port 443); the script waits for the answer (at most 10 s to connect, 30 s per receive, 60 s
   // in all). 0 means no body: an
   // error status such as 404, an empty body, or no connection (for HTTPS also a certificate that
   // is not verified), when the library first shows a message box and waits until someone closes it.
   if(SendWebRequests)
     {
      // The message box after a failed connection: the wrappers turn it off themselves in the
      // Strategy Tester; an unattended terminal turns it off with 0 (or, for every program of this
      // Windows user, "kelpa-call --connection-message off"); -1 keeps the user's setting.
      int box = -1;
      if(KelpaInTester())
         box = 0;
      KELPA_LATTICE::KelpaShowConnectionMessage(box);
      string body;
      int length = KelpaWebRequest(WebAddress, query, KELPA_GET, body);
      string body_start = StringSubstr(body, 0, 60);
      Print("WebRequest: ", length, " bytes: ", body_start);
      // Why a 0: the reason (KELPA_WEB_* in KelpaWeb.mqh), in words, and the response's status.
      if(length == 0)
        {
         int reason = KelpaWebError();
         string reason_text = KelpaWebErrorText();
         int status = KELPA_LATTICE::KelpaLastWebStatus();
         Print("WebRequest: reason ", reason, ": ", reason_text, ", HTTP status ", status);
        }
     }
   else
      Print("WebRequest: not sent (SendWebRequests is off)");
   // Grid settings document: its length in bytes, or 0. Tried only when this build names a real
   // grid settings host: a placeholder host never resolves, and the library would show its
   // "Unable to connect" message box and wait for someone to close it.
#ifdef KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER
   string grid_host = KELPA_BUILD_GRID_SETTINGS_HOST;
   Print("GrabWeb: skipped: this build's grid settings host ", grid_host,
         " is a placeholder that reaches no server");
#else
   if(SendWebRequests)
     {
      string settings;
      int settings_length = KelpaGrabWeb("", KELPA_GET, settings);
      Print("GrabWeb: ", settings_length, " bytes");
     }
   else
      Print("GrabWeb: not sent (SendWebRequests is off)");
#endif
   // Currency display text, read as Windows-1252 whatever the system's code page: "1;$" for USD.
   string display = KelpaCurrencyDisplay("USD");
   Print("CurrencyDisplay: ", display);
   // Grid rules: 1 when the rule holds, else 0. With a zero selector only LATTICE2 can hold.
   int lattice2 = KELPA_LATTICE::LATTICE2(1.0, 1.0, 1.0, 0.0, 0.0);
   Print("LATTICE2: ", lattice2);                        // 1
   int lattice3 = KELPA_LATTICE::LATTICE3(1.0, 1.0, 1.0, 0.0, 0.0);
   Print("LATTICE3: ", lattice3);                        // 0
  }
