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
// program of this Windows user, in both terminals. A path "key\name" names the value "name" in the
// key "key"; without a backslash the value sits in the root key.
//
// In the Strategy Tester every path and key name of these wrappers is taken below the key
// "Tester\<folder>", <folder> the last folder of the tester's data path (each MetaTrader 5 agent has
// its own, so agents that run at once keep apart): a test of a program never reads or overwrites
// what the same program keeps while it trades live. A program that wants the live variables in the
// tester defines KELPA_STORE_LIVE_IN_TESTER before its first Kelpa include. Delete the key "Tester"
// to clear every test's variables.
// Paths and texts are converted with the system's ANSI code page; a character that page cannot
// represent is refused (the wrapper answers as for a failure) rather than stored as "?".
#ifndef KELPA_STORE_MQH
#define KELPA_STORE_MQH

#include <Kelpa\KelpaCommon.mqh>
#include <Kelpa\KelpaBuild.mqh>

#define KELPA_TESTER_KEY "Tester"
// The file of the library that serves the store wrappers, which the header that chose it names; a
// program that chose KELPA_STORE_LIBRARY itself gets the words below in the version line.
#ifndef KELPA_STORE_LIBRARY_FILE
#define KELPA_STORE_LIBRARY_FILE "the Kelpa library"
#endif

// The key the tester's variables live under ("Tester\Agent-127.0.0.1-3000"), "" outside the tester.
string KelpaTesterKey()
  {
#ifdef KELPA_STORE_LIVE_IN_TESTER
   return("");
#else
   if(MQLInfoInteger(MQL_TESTER) == 0)
      return("");
   string data_path = TerminalInfoString(TERMINAL_DATA_PATH);
   int length = StringLen(data_path);
   int start = 0;
   for(int at = 0; at < length; at++)
     {
      if(StringSubstr(data_path, at, 1) == "\\")
         start = at + 1;
     }
   string folder = StringSubstr(data_path, start, length - start);
   if(folder == "")
      return(KELPA_TESTER_KEY);
   return(KELPA_TESTER_KEY + "\\" + folder);
#endif
  }

// The path or key name a wrapper hands the library: the caller's, below the tester's key there.
string KelpaStorePath(const string var_path)
  {
   string tester_key = KelpaTesterKey();
   if(tester_key == "")
      return(var_path);
   if(var_path == "")
      return(tester_key);
   return(tester_key + "\\" + var_path);
  }

// Whether the library is the version these headers came with; false, with one journal line that
// says what to do, when it is not. The check is made in OnInit (OnStart of a script): a library
// left behind by an upgrade is named there rather than found by a call that misbehaves. A copy of
// the headers from the source tree names no version and takes any library.
bool KelpaCheckVersion()
  {
   if(KELPA_BUILD_VERSION_NUMBER == 0)
      return(true);
   uchar text[];
   if(!KelpaMakeBuffer(text, KELPA_VERSION_BUFFER))
      return(false);
   int number = KELPA_STORE_LIBRARY::KelpaVersion(text, KELPA_VERSION_BUFFER);
   if(number == KELPA_BUILD_VERSION_NUMBER)
      return(true);
   // The version is the text before its blank ("1.0.0" of "1.0.0 32-bit").
   int length = 0;
   for(int at = 0; at < KELPA_VERSION_BUFFER && text[at] != 0 && text[at] != ' '; at++)
      length = at + 1;
   string library_version = CharArrayToString(text, 0, length, CP_ACP);
   Print(KELPA_STORE_LIBRARY_FILE, " is ", library_version, ", these headers are ", KELPA_BUILD_VERSION,
         ": close the terminal, copy both from one package");
   return(false);
  }

// Stores an integer as text ("%d"). KELPA_DONE stored, KELPA_NOT_DONE not stored.
int KelpaSetInteger(string var_path, int value)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoSetInteger(path, value));
  }

// The stored integer; 0 when there is none (the same as a stored 0).
int KelpaGetInteger(string var_path)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
      return(0);
   return(KELPA_STORE_LIBRARY::PeltoGetInteger(path));
  }

// Stores a double as text with six decimals ("%f"). KELPA_DONE stored, KELPA_NOT_DONE not stored
// (NaN, infinity, or a value of 1e120 or more in size).
int KelpaSetDouble(string var_path, double value)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoSetDouble(path, value));
  }

// The stored double; 0.0 when there is none (the same as a stored 0.0).
double KelpaGetDouble(string var_path)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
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
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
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
   if(buffer_len < 1 || KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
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
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoDeleteVar(path));
  }

// Deletes a key below the root key with all its variables and subkeys. KELPA_DONE removed,
// KELPA_NOT_DONE not removed (missing, or a part could not be removed). The empty name is refused.
int KelpaDeleteKey(string key_name)
  {
   ResetLastError();
   uchar name[];
   if(KelpaTextToBytes(KelpaStorePath(key_name), name, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::PeltoDeleteKey(name));
  }

// --- Whether a variable or key exists, what a key holds, and updates no other program can split.

// 1 when the variable exists (a stored 0 or "" too), 0 when it does not, -1 for a path no store
// function would take (too long, or not convertible). Unlike the gets, it tells a stored 0 from
// nothing, as GlobalVariableCheck does.
int KelpaVariableExists(string var_path)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
      return(-1);
   return(KELPA_STORE_LIBRARY::KelpaVarExists(path));
  }

// 1 when the key exists below the root key ("" is the root key itself), 0 when not, -1 for a name
// no store function would take.
int KelpaStoreKeyExists(string key_name)
  {
   ResetLastError();
   uchar name[];
   if(KelpaTextToBytes(KelpaStorePath(key_name), name, KELPA_STORE_CODE_PAGE) < 0)
      return(-1);
   return(KELPA_STORE_LIBRARY::KelpaKeyExists(name));
  }

// The names directly under key_name into names[]: each variable's name, and each subkey's with a
// backslash at its end ("" is the key's unnamed value). The number of names, or -1 (names[] empty)
// when the key is missing or the list could not be read. A list longer than KELPA_LIST_BUFFER
// bytes is asked for again with the room it needs.
int KelpaListNames(string key_name, string &names[])
  {
   ResetLastError();
   ArrayFree(names);
   uchar name[], list[];
   if(KelpaTextToBytes(KelpaStorePath(key_name), name, KELPA_STORE_CODE_PAGE) < 0)
      return(-1);
   int room = KELPA_LIST_BUFFER;
   int length = room;
   // Twice at most: a key that grew between the two asks is asked no further.
   for(int attempt = 0; attempt < 2 && length >= room; attempt++)
     {
      if(attempt > 0)
         room = length + 1;
      if(!KelpaMakeBuffer(list, room))
         return(-1);
      length = KELPA_STORE_LIBRARY::KelpaListKey(name, list, room);
      if(length < 0)
         return(-1);
     }
   if(length >= room)
      return(-1);
   int count = 0;
   int start = 0;
   for(int at = 0; at < length; at++)
     {
      if(list[at] == 10)
        {
         if(ArrayResize(names, count + 1) != count + 1)
           {
            SetUserError(KELPA_ERROR_NO_MEMORY);
            ArrayFree(names);
            return(-1);
           }
         names[count] = "";
         if(at > start)
            names[count] = CharArrayToString(list, start, at - start, KELPA_STORE_CODE_PAGE);
         count++;
         start = at + 1;
        }
     }
   return(count);
  }

// Adds delta to an integer variable as one step that no other program's update can split (every
// Kelpa library of every terminal of this user takes the same lock): KELPA_DONE with the sum in
// new_value, a missing variable counting as 0; KELPA_NOT_DONE, new_value unchanged, when the
// variable holds no integer, the sum would overflow, or the lock was not had within 5 seconds.
int KelpaAddTo(string var_path, int delta, int &new_value)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
      return(KELPA_NOT_DONE);
   return(KELPA_STORE_LIBRARY::KelpaAddInteger(path, delta, new_value));
  }

// Sets an integer variable to value only if it holds expected, as one step (GlobalVariableSetOnCondition):
// 1 set, 0 it held something else or nothing, -1 for a path no store function would take or the
// lock not had within 5 seconds. Two programs that each set 0 to their own number take turns.
int KelpaSetIntegerOnCondition(string var_path, int expected, int value)
  {
   ResetLastError();
   uchar path[];
   if(KelpaTextToBytes(KelpaStorePath(var_path), path, KELPA_STORE_CODE_PAGE) < 0)
      return(-1);
   return(KELPA_STORE_LIBRARY::KelpaSetIntegerIf(path, expected, value));
  }

#endif
