//+------------------------------------------------------------------+
//| KELPA_BASE.mqh
//| The exports of KELPA_BASE.dll: the variable store and the web client.
//+------------------------------------------------------------------+
// One header for both terminals: copy the package's MQL4 folder into a MetaTrader 4 data folder, or
// its MQL5 folder into a MetaTrader 5 one; KELPA_BASE.dll then sits in Libraries (32-bit for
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
// KELPA_BASE::<function>(...): several Kelpa libraries export functions of the same names.
#ifndef KELPA_BASE_MQH
#define KELPA_BASE_MQH

#include <Kelpa\KelpaCommon.mqh>

#import "KELPA_BASE.dll"
int    PeltoDeleteKey(const uchar &key_name[]);
int    PeltoDeleteVar(uchar &var_path[]);
double PeltoGetDouble(uchar &var_path[]);
int    PeltoSetDouble(uchar &var_path[], double value);
int    PeltoGetInteger(uchar &var_path[]);
int    PeltoSetInteger(uchar &var_path[], int value);
int    PeltoGetString(uchar &var_path[], uchar &text_buffer[], int buffer_len);
int    PeltoSetString(uchar &var_path[], const uchar &text[]);
int    PeltoWebRequest(uchar &body_buffer[], const uchar &address[], const uchar &data[], int method);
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
#define KELPA_STORE_LIBRARY KELPA_BASE
#define KELPA_STORE_LIBRARY_FILE "KELPA_BASE.dll"
#endif
#include <Kelpa\KelpaStore.mqh>

#ifndef KELPA_WEB_LIBRARY
#define KELPA_WEB_LIBRARY KELPA_BASE
#endif
#include <Kelpa\KelpaWeb.mqh>

#endif
