//+------------------------------------------------------------------+
//| KelpaWebJson
//| A script that posts a JSON message to a service with the general
//| web call and prints the status and the answer. One source for both
//| terminals: the package holds it as MQL4\Scripts\Kelpa\KelpaWebJson.mq4
//| and MQL5\Scripts\Kelpa\KelpaWebJson.mq5.
//+------------------------------------------------------------------+
// Needs KELPA_BASE.dll in the terminal's Libraries folder and "Allow DLL imports" ticked for the
// script. Nothing is sent unless SendRequest is ticked in the settings window: set ServiceAddress
// to your service's address ("https://" for HTTPS) and, if it asks for one, Authorization to the
// whole header value ("Bearer <token>"). The address needs no entry in the terminal's list of
// allowed addresses.
#property script_show_inputs
#ifdef __MQL4__
#property strict
#endif

#include <Kelpa\KELPA_BASE.mqh>

input bool   SendRequest    = false;                               // send the request below
input string ServiceAddress = "https://example.com/api/messages"; // [http:// or https://]host[:port]/path
input string Authorization  = "";                                  // the Authorization header's value, if any
input string Message        = "Hello from MetaTrader";             // the text of the message

void OnStart()
  {
   if(!SendRequest)
     {
      Print("Nothing sent: tick SendRequest and set ServiceAddress in this script's settings window");
      return;
     }
   if(MQLInfoInteger(MQL_DLLS_ALLOWED) == 0)
     {
      Print("DLL calls are not allowed: tick \"Allow DLL imports\" in this script's settings window, then run it again");
      return;
     }
   string headers = "Content-Type: application/json";
   if(StringLen(Authorization) > 0)
      headers = headers + "\r\nAuthorization: " + Authorization;
   // The message goes into a JSON string as it is: a quote or a backslash in it must be escaped first.
   string json = "{\"text\":\"" + Message + "\"}";
   string answer = "";
   string head = "";
   int status = KelpaWebRequest("POST", ServiceAddress, headers, 10000, json, answer, head);
   if(status < 0)
     {
      Print("Not sent: ", KelpaWebErrorText());
      return;
     }
   Print("Status ", status);
   Print("Answer ", answer);
  }
