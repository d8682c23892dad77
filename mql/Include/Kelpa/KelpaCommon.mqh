//+------------------------------------------------------------------+
//| KelpaCommon.mqh
//| Results, buffer sizes and text conversion shared by every Kelpa
//| header. Included by each of them; a program need not include it.
//+------------------------------------------------------------------+
// One file serves both terminals: MetaTrader 4 reads it from MQL4\Include\Kelpa, MetaTrader 5 from
// MQL5\Include\Kelpa, and nothing in it differs between the two.
//
// When a terminal finds that a DLL cannot be used differs. MetaTrader 5 resolves a program's
// imports when it loads the program: with "Allow DLL imports" off, the library missing or of the
// other edition, or an import the library lacks, the program never starts, OnInit does not run,
// and the journal holds the terminal's own line. MetaTrader 4 loads the library at the first call
// into it and stops the program there; only there does KelpaDllsAllowed() below run first and say
// what to tick. The guide's troubleshooting table gives each terminal's lines and their fixes.
#ifndef KELPA_COMMON_MQH
#define KELPA_COMMON_MQH

// Results of the wrappers.
#define KELPA_DONE            0      // a set or delete that succeeded
#define KELPA_NOT_DONE        -1     // a set or delete that failed, or that no library was asked to do
#define KELPA_NOT_SENT        -1     // a web wrapper that asked no library: text not convertible, no memory
#define KELPA_GET             1      // method code of an HTTP GET
#define KELPA_POST            2      // method code of an HTTP POST

// Sizes in bytes that the libraries rely on.
#define KELPA_TEXT_BUFFER     260    // PeltoGetString reads at most 259 bytes of text and their NUL
#define KELPA_TEXT_LIMIT      259    // the longest stored text, in bytes, that a get can read back
#define KELPA_BODY_BUFFER     65536  // a web body or document is at most 65,535 bytes and its NUL
#define KELPA_DISPLAY_BUFFER  7      // the longest currency display text ("0.01;" and the yen sign) and its NUL
#define KELPA_VERSION_BUFFER  32     // KelpaVersion writes at most 31 bytes of text and their NUL
#define KELPA_LIST_BUFFER     65536  // the room KelpaListNames gives a key's list first; a longer list is asked again with its own length

// The count every conversion passes: -1, the documented default of StringToCharArray and
// CharArrayToString, means the whole text (up to its NUL) in both terminals. WHOLE_ARRAY is not
// used: MQL4 gives it the value 0, which those functions may take as "no characters".
#define KELPA_WHOLE_TEXT      -1

// Code pages. The store keeps the system's ANSI page, which the registry's own ANSI functions use
// to turn the bytes into the text other programs see. The web wrappers default to UTF-8: most web
// text today is UTF-8, and UTF-8 holds every character of a string, so nothing is lost on the way
// out, whatever page the user's Windows runs with. The currency signs are Windows-1252 bytes.
#define KELPA_STORE_CODE_PAGE    CP_ACP
#define KELPA_WEB_CODE_PAGE      CP_UTF8
#define KELPA_DISPLAY_CODE_PAGE  1252

// Why a wrapper refused without calling its library: GetLastError() then answers
// ERR_USER_ERROR_FIRST plus one of these. Every wrapper resets the last error before it starts, so
// that an error seen after a wrapper is that wrapper's own (MetaTrader 5 keeps the last error
// until it is reset).
#define KELPA_ERROR_NOT_CONVERTED  1   // the text holds a character the code page cannot represent
#define KELPA_ERROR_NO_MEMORY      2   // the terminal could not size an array
#define KELPA_ERROR_TOO_LONG       3   // a text over KELPA_TEXT_LIMIT bytes once converted
#define KELPA_ERROR_IN_INDICATOR   4   // a web call refused in an indicator (KelpaWeb.mqh)

// Whether the program may call DLLs; false, with one journal line that says where to allow them,
// when it may not. Only MetaTrader 4 gets this far without the permission (see above).
bool KelpaDllsAllowed()
  {
   if(MQLInfoInteger(MQL_DLLS_ALLOWED) != 0)
      return(true);
#ifdef __MQL4__
   string settings_tab = "Common";
#else
   string settings_tab = "Dependencies";
#endif
   Print("DLL calls are not allowed: tick \"Allow DLL imports\" on the ", settings_tab, " tab of this",
         " program's settings window (for every program: Tools, Options, Expert Advisors), then run it again");
   return(false);
  }

// Converts text into a fresh array of bytes in code_page, NUL-terminated. Returns the number of
// bytes before the NUL, or -1 (with the user error set) when the array could not be made or when
// a character has no form in code_page: the conversion would have put "?" in its place, and the
// library would have been handed a text the caller never wrote.
int KelpaTextToBytes(const string text, uchar &bytes[], const uint code_page)
  {
   ArrayFree(bytes);
   int copied = StringToCharArray(text, bytes, 0, KELPA_WHOLE_TEXT, code_page);
   if(copied < 1 || ArraySize(bytes) < copied || bytes[copied - 1] != 0)
     {
      SetUserError(KELPA_ERROR_NO_MEMORY);
      return(-1);
     }
   int length = copied - 1;
   if(length > 0 && CharArrayToString(bytes, 0, length, code_page) != text)
     {
      SetUserError(KELPA_ERROR_NOT_CONVERTED);
      return(-1);
     }
   return(length);
  }

// Makes bytes an array of exactly size zero bytes. false (with the user error set) when the
// terminal could not give the memory: the caller must then not hand the array to a library,
// which would write as far as it was told into a smaller array.
bool KelpaMakeBuffer(uchar &bytes[], const int size)
  {
   if(size < 1 || ArrayResize(bytes, size) != size)
     {
      SetUserError(KELPA_ERROR_NO_MEMORY);
      return(false);
     }
   // ArrayFill, not ArrayInitialize: the reference documents ArrayInitialize for signed char but
   // not for uchar arrays, and ArrayFill for every simple type.
   ArrayFill(bytes, 0, size, 0);
   return(true);
  }

#endif
