//+------------------------------------------------------------------+
//| KELPA_COURIER_Sample
//| A script that calls every wrapper of KELPA_COURIER.mqh once, and prints the
//| answers to the Experts journal. One source for both terminals: the package holds it as
//| MQL4\Scripts\Kelpa\KELPA_COURIER_Sample.mq4 and MQL5\Scripts\Kelpa\KELPA_COURIER_Sample.mq5.
//+------------------------------------------------------------------+
// Needs KELPA_COURIER.dll in the terminal's Libraries folder and "Allow DLL imports" ticked for the
// script.
// A script runs once, when dropped on a chart, in a thread of its own: its waits block no chart.
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_COURIER.mqh>
#include <Kelpa\KelpaBuild.mqh>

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
   // Web: an HTTP/1.0 request to port 80 ("https://example.com/index.html" would ask over HTTPS,
   // port 443); the script waits for the answer (at most 30 s per receive). 0 means no body: an
   // error status such as 404, an empty body, or no connection (for HTTPS also a certificate that
   // is not verified), when the library first shows a message box and waits until someone closes it.
   string body;
   int length = KelpaWebRequest("example.com/index.html", "a=1", KELPA_GET, body);
   Print("WebRequest: ", length, " bytes: ", StringSubstr(body, 0, 60));
   // Member document: 1 with the document in text, 0 when it could not be fetched or is empty.
   // Tried only when this build names a real member area host: a placeholder host never
   // resolves, and the library would show its "Unable to connect" message box and wait for
   // someone to close it.
#ifdef KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER
   Print("CourierDocument: skipped: this build's member area host ", KELPA_BUILD_MEMBER_AREA_HOST,
         " is a placeholder that reaches no server");
#else
   string text;
   Print("CourierDocument: ", KelpaCourierDocument("COURIER", "news.txt", text), " ", StringLen(text));
#endif
  }
