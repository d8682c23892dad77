//+------------------------------------------------------------------+
//| KELPA_RIPTIDE.mqh
//| The exports of KELPA_RIPTIDE.dll: the variable store and the entry rules RIPTIDE1 to RIPTIDE4.
//+------------------------------------------------------------------+
// One header for both terminals: copy the package's MQL4 folder into a MetaTrader 4 data folder, or
// its MQL5 folder into a MetaTrader 5 one; KELPA_RIPTIDE.dll then sits in Libraries (32-bit for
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
// an import yourself only with its library's scope, KELPA_RIPTIDE::<function>(...): several Kelpa
// libraries export functions of the same names.
#ifndef KELPA_RIPTIDE_MQH
#define KELPA_RIPTIDE_MQH

#include <Kelpa\KelpaCommon.mqh>

#import "KELPA_RIPTIDE.dll"
int    PeltoDeleteKey(const uchar &key_name[]);
int    PeltoDeleteVar(uchar &var_path[]);
double PeltoGetDouble(uchar &var_path[]);
int    PeltoSetDouble(uchar &var_path[], double value);
int    PeltoGetInteger(uchar &var_path[]);
int    PeltoSetInteger(uchar &var_path[], int value);
int    PeltoGetString(uchar &var_path[], uchar &text_buffer[], int buffer_len);
int    PeltoSetString(uchar &var_path[], const uchar &text[]);
int    RIPTIDE1(int direction, double first_oscillator, double second_oscillator, double price, double level,
                 double step, double spare1, double spare2);
int    RIPTIDE2(int direction, double first_oscillator, double second_oscillator, double third_oscillator,
                 double price, double level, double step, double step_multiplier, double spare1, double spare2);
int    RIPTIDE3(int direction, double first_oscillator, double second_oscillator, double price, double level,
                 double step, double step_multiplier, double spare1, double spare2);
int    RIPTIDE4(int direction, double first_oscillator, double first_line, double second_line, double price,
                 double level, double step, double step_multiplier, double spare1, double spare2);
int    KelpaVarExists(const uchar &var_path[]);
int    KelpaKeyExists(const uchar &key_name[]);
int    KelpaListKey(const uchar &key_name[], uchar &buffer[], int buffer_bytes);
int    KelpaAddInteger(const uchar &var_path[], int delta, int &new_value);
int    KelpaSetIntegerIf(const uchar &var_path[], int expected, int value);
int    KelpaVersion(uchar &text[], int text_bytes);
#import

#ifndef KELPA_STORE_LIBRARY
#define KELPA_STORE_LIBRARY KELPA_RIPTIDE
#define KELPA_STORE_LIBRARY_FILE "KELPA_RIPTIDE.dll"
#endif
#include <Kelpa\KelpaStore.mqh>

//--- The entry rules take no text: call the imports directly, with the library's scope
//--- (KELPA_RIPTIDE::RIPTIDE1(...)). direction 1 tests a buy, any other value a sell; each
//--- answers 1 when the entry condition holds, else 0. The spare doubles are not read, but must
//--- be passed.

#endif
