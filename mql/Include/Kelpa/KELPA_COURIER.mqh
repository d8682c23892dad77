//+------------------------------------------------------------------+
//| KELPA_COURIER.mqh
//| The exports of KELPA_COURIER.dll: the variable store, the web client and the member document
//| download.
//+------------------------------------------------------------------+
// One header for both terminals: copy the package's MQL4 folder into a MetaTrader 4 data folder, or
// its MQL5 folder into a MetaTrader 5 one; KELPA_COURIER.dll then sits in Libraries (32-bit for
// MetaTrader 4, 64-bit for MetaTrader 5). Allow DLL imports for the program
// (KelpaCommon.mqh says when each terminal checks it).
//
// The terminal passes a string to a DLL as UTF-16 text, while the library reads and writes bytes:
// every text parameter is therefore declared as a uchar array. Call the wrappers with ordinary
// strings; they convert, give the library buffers of the sizes it relies on, and pass copies, so
// your own strings are never cut or overwritten.
//
// Any of the six Kelpa headers may be included together in one program. The store wrappers
// (KelpaStore.mqh) and the web wrapper (KelpaWeb.mqh) are defined once and call the library of the
// first Kelpa header included (for the web wrapper, the first of KELPA_BASE, KELPA_LATTICE and
// KELPA_COURIER). Call an import yourself only with its library's scope,
// KELPA_COURIER::<function>(...): several Kelpa libraries export functions of the same names.
#ifndef KELPA_COURIER_MQH
#define KELPA_COURIER_MQH

#include <Kelpa\KelpaCommon.mqh>

#import "KELPA_COURIER.dll"
int    PeltoDeleteKey(const uchar &key_name[]);
int    PeltoDeleteVar(uchar &var_path[]);
double PeltoGetDouble(uchar &var_path[]);
int    PeltoSetDouble(uchar &var_path[], double value);
int    PeltoGetInteger(uchar &var_path[]);
int    PeltoSetInteger(uchar &var_path[], int value);
int    PeltoGetString(uchar &var_path[], uchar &text_buffer[], int buffer_len);
int    PeltoSetString(uchar &var_path[], const uchar &text[]);
int    PeltoWebRequest(uchar &body_buffer[], const uchar &address[], const uchar &data[], int method);
int    COURIER1(uchar &body_buffer[], const uchar &product_folder[], const uchar &document[]);
int    KelpaVarExists(const uchar &var_path[]);
int    KelpaKeyExists(const uchar &key_name[]);
int    KelpaListKey(const uchar &key_name[], uchar &buffer[], int buffer_bytes);
int    KelpaAddInteger(const uchar &var_path[], int delta, int &new_value);
int    KelpaSetIntegerIf(const uchar &var_path[], int expected, int value);
int    KelpaLastWebError(uchar &text[], int text_bytes);
int    KelpaLastWebStatus();
int    KelpaShowConnectionMessage(int show);
int    KelpaWebExchange(const uchar &method[], const uchar &address[], const uchar &headers[],
                        const uchar &body[], int body_bytes, int timeout_ms, int &status);
int    KelpaWebExchangeResult(uchar &body[], int body_bytes, uchar &head[], int head_bytes);
int    KelpaVersion(uchar &text[], int text_bytes);
#import

#ifndef KELPA_STORE_LIBRARY
#define KELPA_STORE_LIBRARY KELPA_COURIER
#define KELPA_STORE_LIBRARY_FILE "KELPA_COURIER.dll"
#endif
#include <Kelpa\KelpaStore.mqh>

#ifndef KELPA_WEB_LIBRARY
#define KELPA_WEB_LIBRARY KELPA_COURIER
#endif
#include <Kelpa\KelpaWeb.mqh>

//--- Member document download.

// Fetches the document named document from the product folder product_folder of the member area.
// The names are sent in request_code_page, the document read in body_code_page (both UTF-8 unless
// given). Returns 1 with the document in body, 0 (failure or an empty document) with body "", or
// KELPA_NOT_SENT when a name cannot be converted or memory ran out (nothing is sent).
int KelpaCourierDocument(string product_folder, string document, string &body,
                         uint request_code_page = KELPA_WEB_CODE_PAGE, uint body_code_page = KELPA_WEB_CODE_PAGE)
  {
   ResetLastError();
   uchar folder[], name[], buffer[];
   body = "";
   if(!KelpaWebMayBlockHere())
      return(KELPA_NOT_SENT);
   if(KelpaTextToBytes(product_folder, folder, request_code_page) < 0 ||
      KelpaTextToBytes(document, name, request_code_page) < 0)
      return(KELPA_NOT_SENT);
   if(!KelpaMakeBuffer(buffer, KELPA_BODY_BUFFER))
      return(KELPA_NOT_SENT);
   if(KelpaInTester())
      KELPA_COURIER::KelpaShowConnectionMessage(0);
   int found = KELPA_COURIER::COURIER1(buffer, folder, name);
   if(found == 1)
      body = CharArrayToString(buffer, 0, KELPA_WHOLE_TEXT, body_code_page);
   else
     {
      // Why, from the library, as the user error.
      uchar reason[];
      if(!KelpaMakeBuffer(reason, KELPA_WEB_TEXT_BUFFER))
         return(found);
      SetUserError(KELPA_WEB_ERROR_FIRST + KELPA_COURIER::KelpaLastWebError(reason, KELPA_WEB_TEXT_BUFFER));
     }
   return(found);
  }

#endif
