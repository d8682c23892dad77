//+------------------------------------------------------------------+
//| KelpaStore.mqh
//| The variable store wrappers, defined once for the whole program.
//| Included by each Kelpa header; a program need not include it.
//+------------------------------------------------------------------+
// All six libraries export the same store functions over the same registry store, so one set of
// wrappers serves a program whatever headers it includes. They call the library named by
// KELPA_STORE_LIBRARY, which the first Kelpa header a program includes sets to its own library:
// include first the header of the library that should serve the store calls.
//
// Variables live in HKEY_CURRENT_USER\Software\TORVANEXIAL, shared by every Kelpa library and
// program of this Windows user, in both terminals and in the Strategy Tester. A path "key\name"
// names the value "name" in the key "key"; without a backslash the value sits in the root key.
// Paths and texts are converted with the system's ANSI code page; a character that page cannot
// represent is refused (the wrapper answers as for a failure) rather than stored as "?".
#ifndef KELPA_STORE_MQH
#define KELPA_STORE_MQH

#include <Kelpa\KelpaCommon.mqh>

// Stores an integer as text ("%d"). KELPA_DONE stored, KELPA_NOT_DONE not stored.
int KelpaSetInteger(string var_path, int value)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(var_path, path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoSetInteger(path, value));
  }

// The stored integer; 0 when there is none (the same as a stored 0).
int KelpaGetInteger(string var_path)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(var_path, path, KELPA_STORE_CODE_PAGE) < 0)
      return(0);
   return(KELPA_STORE_LIBRARY::PeltoGetInteger(path));
  }

// Stores a double as text with six decimals ("%f"). KELPA_DONE stored, KELPA_NOT_DONE not stored
// (NaN, infinity, or a value of 1e120 or more in size).
int KelpaSetDouble(string var_path, double value)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(var_path, path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoSetDouble(path, value));
  }

// The stored double; 0.0 when there is none (the same as a stored 0.0).
double KelpaGetDouble(string var_path)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(var_path, path, KELPA_STORE_CODE_PAGE) < 0)
      return(0.0);
   return(KELPA_STORE_LIBRARY::PeltoGetDouble(path));
  }

// Stores a text unchanged. KELPA_DONE stored, KELPA_NOT_DONE not stored. A text over
// KELPA_TEXT_LIMIT (259) bytes once converted is refused: the library would store it, but no get
// could ever read it back (every get reads through 260 bytes).
int KelpaSetString(string var_path, string text)
  {
   ResetLastError();
   uchar path[], data[];
   if(KelpaTextToBytes(var_path, path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   int length = KelpaTextToBytes(text, data, KELPA_STORE_CODE_PAGE);
   if(length < 0)
      return(KELPA_NOT_DONE);
   if(length > KELPA_TEXT_LIMIT)
     {
      SetUserError(KELPA_ERROR_TOO_LONG);
      return(KELPA_NOT_DONE);
     }
   return(KELPA_STORE_LIBRARY::PeltoSetString(path, data));
  }

// The stored text; "" when there is none, when it is empty, or when it does not fit buffer_len
// bytes with its NUL (at most 259 bytes are ever read). buffer_len below 1 asks nothing.
string KelpaGetString(string var_path, int buffer_len = KELPA_TEXT_BUFFER)
  {
   ResetLastError();
   uchar path[], text[];
   if(buffer_len < 1 || KelpaTextToBytes(var_path, path, KELPA_STORE_CODE_PAGE) < 0)
      return("");
   if(!KelpaMakeBuffer(text, buffer_len))
      return("");
   int length = KELPA_STORE_LIBRARY::PeltoGetString(path, text, buffer_len);
   if(length <= 0 || length >= buffer_len)
      return("");
   return(CharArrayToString(text, 0, length, KELPA_STORE_CODE_PAGE));
  }

// Deletes one variable. KELPA_DONE deleted, KELPA_NOT_DONE when there was none.
int KelpaDeleteVar(string var_path)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(var_path, path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoDeleteVar(path));
  }

// Deletes a key below the root key with all its variables and subkeys. KELPA_DONE removed,
// KELPA_NOT_DONE not removed (missing, or a part could not be removed). The empty name is refused.
int KelpaDeleteKey(string key_name)
  {
   ResetLastError();
   uchar name[];
   if(KelpaTextToBytes(key_name, name, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoDeleteKey(name));
  }

#endif
