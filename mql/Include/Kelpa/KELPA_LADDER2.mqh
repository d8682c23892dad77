//+------------------------------------------------------------------+
//| KELPA_LADDER2.mqh
//| The exports of KELPA_LADDER2.dll: the variable store and the entry rule LADDER1.
//+------------------------------------------------------------------+
// One header for both terminals: copy the package's MQL4 folder into a MetaTrader 4 data folder, or
// its MQL5 folder into a MetaTrader 5 one; KELPA_LADDER2.dll then sits in Libraries (32-bit for
// MetaTrader 4, 64-bit for MetaTrader 5). Allow DLL imports for the program
// (KelpaCommon.mqh says when each terminal checks it).
//
// The terminal passes a string to a DLL as UTF-16 text, while the library reads and writes bytes:
// every text parameter is therefore declared as a uchar array. Call the wrappers with ordinary
// strings; they convert, give the library buffers of the sizes it relies on, and pass copies, so
// your own strings are never cut or overwritten.
//
// Any of the six Kelpa headers may be included together in one program. The store wrappers
// (KelpaStore.mqh) are defined once and call the library of the first Kelpa header included. Call
// an import yourself only with its library's scope, KELPA_LADDER2::<function>(...): several Kelpa
// libraries export functions of the same names.
#ifndef KELPA_LADDER2_MQH
#define KELPA_LADDER2_MQH

#include <Kelpa\KelpaCommon.mqh>

#import "KELPA_LADDER2.dll"
int    PeltoDeleteKey(const uchar &key_name[]);
int    PeltoDeleteVar(uchar &var_path[]);
double PeltoGetDouble(uchar &var_path[]);
int    PeltoSetDouble(uchar &var_path[], double value);
int    PeltoGetInteger(uchar &var_path[]);
int    PeltoSetInteger(uchar &var_path[], int value);
int    PeltoGetString(uchar &var_path[], uchar &text_buffer[], int buffer_len);
int    PeltoSetString(uchar &var_path[], const uchar &text[]);
int    LADDER1(int direction, double first_value, double second_value, double first_reference,
                double second_reference, double candidate, double peer1, double peer2, double peer3,
                double peer4, double peer5, double peer6, double peer7, double peer8, double peer9,
                double peer10);
int    KelpaVarExists(const uchar &var_path[]);
int    KelpaKeyExists(const uchar &key_name[]);
int    KelpaListKey(const uchar &key_name[], uchar &buffer[], int buffer_bytes);
int    KelpaAddInteger(const uchar &var_path[], int delta, int &new_value);
int    KelpaSetIntegerIf(const uchar &var_path[], int expected, int value);
int    KelpaVersion(uchar &text[], int text_bytes);
#import

#ifndef KELPA_STORE_LIBRARY
#define KELPA_STORE_LIBRARY KELPA_LADDER2
#define KELPA_STORE_LIBRARY_FILE "KELPA_LADDER2.dll"
#endif
#include <Kelpa\KelpaStore.mqh>

//--- The entry rule takes no text: call the import directly, with the library's scope
//--- (KELPA_LADDER2::LADDER1(...)). direction 1 tests a buy, any other value a sell; it answers
//--- 1 when the entry condition holds, else 0. The spare doubles are not read, but must be
//--- passed.

#endif
