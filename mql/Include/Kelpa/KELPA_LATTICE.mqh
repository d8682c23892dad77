//+------------------------------------------------------------------+
//| KELPA_LATTICE.mqh
//| The exports of KELPA_LATTICE.dll: the variable store, the web client, the grid settings
//| download, the currency display and the grid rules.
//+------------------------------------------------------------------+
// One header for both terminals: copy the package's MQL4 folder into a MetaTrader 4 data folder, or
// its MQL5 folder into a MetaTrader 5 one; KELPA_LATTICE.dll then sits in Libraries (32-bit for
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
// KELPA_LATTICE::<function>(...): several Kelpa libraries export functions of the same names.
#ifndef KELPA_LATTICE_MQH
#define KELPA_LATTICE_MQH

#include <Kelpa\KelpaCommon.mqh>

#import "KELPA_LATTICE.dll"
int    PeltoDeleteKey(const uchar &key_name[]);
int    PeltoDeleteVar(uchar &var_path[]);
double PeltoGetDouble(uchar &var_path[]);
int    PeltoSetDouble(uchar &var_path[], double value);
int    PeltoGetInteger(uchar &var_path[]);
int    PeltoSetInteger(uchar &var_path[], int value);
int    PeltoGetString(uchar &var_path[], uchar &text_buffer[], int buffer_len);
int    PeltoSetString(uchar &var_path[], const uchar &text[]);
int    PeltoWebRequest(uchar &body_buffer[], const uchar &address[], const uchar &data[], int method);
int    grabWeb(uchar &body_buffer[], const uchar &data[], int method);
int    LATTICE1(const uchar &currency_code[], uchar &display_text[]);
int    LATTICE2(double required1, double required2, double required3, double selector, double blocker);
int    LATTICE3(double required1, double required2, double required3, double selector, double blocker);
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
#define KELPA_STORE_LIBRARY KELPA_LATTICE
#define KELPA_STORE_LIBRARY_FILE "KELPA_LATTICE.dll"
#endif
#include <Kelpa\KelpaStore.mqh>

#ifndef KELPA_WEB_LIBRARY
#define KELPA_WEB_LIBRARY KELPA_LATTICE
#endif
#include <Kelpa\KelpaWeb.mqh>

//--- Grid settings download, currency display and grid rules.

// Fetches the grid settings document (GET with data as the query, or POST of data). data is sent
// in request_code_page, the document read in body_code_page (both UTF-8 unless given). Returns the
// document's length in bytes, with the document in body; 0 on any failure; KELPA_NOT_SENT when
// data cannot be converted or memory ran out (nothing is sent). body is "" unless the result is
// above 0.
int KelpaGrabWeb(string data, int method, string &body,
                 uint request_code_page = KELPA_WEB_CODE_PAGE, uint body_code_page = KELPA_WEB_CODE_PAGE)
  {
   ResetLastError();
   uchar form[], buffer[];
   body = "";
   if(!KelpaWebMayBlockHere())
      return(KELPA_NOT_SENT);
   if(KelpaTextToBytes(data, form, request_code_page) < 0)
      return(KELPA_NOT_SENT);
   if(!KelpaMakeBuffer(buffer, KELPA_BODY_BUFFER))
      return(KELPA_NOT_SENT);
   if(KelpaInTester())
      KELPA_LATTICE::KelpaShowConnectionMessage(0);
   int length = KELPA_LATTICE::grabWeb(buffer, form, method);
   if(length > 0)
      body = CharArrayToString(buffer, 0, length, body_code_page);
   else
     {
      // Why, from the library, as the user error.
      uchar reason[];
      if(!KelpaMakeBuffer(reason, KELPA_WEB_TEXT_BUFFER))
         return(length);
      SetUserError(KELPA_WEB_ERROR_FIRST + KELPA_LATTICE::KelpaLastWebError(reason, KELPA_WEB_TEXT_BUFFER));
     }
   return(length);
  }

// The display text of a currency code ("USD" gives "1;$", "EUR" "1.5;" and the euro sign, "JPY"
// "0.01;" and the yen sign); "" for a code that is not one of USD, GBP, EUR, JPY, CHF, CAD, AUD,
// NZD (upper case, exactly). The library writes the signs as Windows-1252 bytes, and they are read
// as such whatever code page the user's Windows runs with.
string KelpaCurrencyDisplay(string currency_code)
  {
   ResetLastError();
   uchar code[], display[];
   if(KelpaTextToBytes(currency_code, code, KELPA_STORE_CODE_PAGE) < 0)
      return("");
   if(!KelpaMakeBuffer(display, KELPA_DISPLAY_BUFFER))
      return("");
   KELPA_LATTICE::LATTICE1(code, display);
   return(CharArrayToString(display, 0, KELPA_WHOLE_TEXT, KELPA_DISPLAY_CODE_PAGE));
  }

//--- LATTICE2 and LATTICE3 take no text: call the imports directly, with the library's scope
//--- (KELPA_LATTICE::LATTICE2(...)). Both answer 0 unless required1 to required3 are non-zero
//--- and blocker is zero; then LATTICE2 answers 1 for a zero selector and LATTICE3 for a
//--- non-zero one.

#endif
