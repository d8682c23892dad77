//+------------------------------------------------------------------+
//| KelpaWeb.mqh
//| The web client wrapper, defined once for the whole program.
//| Included by KELPA_BASE.mqh, KELPA_LATTICE.mqh and KELPA_COURIER.mqh.
//+------------------------------------------------------------------+
// It calls the library named by KELPA_WEB_LIBRARY, which the first of those three headers a
// program includes sets to its own library: include first the header of the library that should
// serve the web calls.
//
// One HTTP/1.0 request, plain or over HTTPS (the server's certificate verified by the library).
// The calling thread waits for the answer: at most 10 seconds to connect, 30 seconds on any receive
// or send, and 60 seconds for the whole exchange. When no connection can be made (for HTTPS also: a
// certificate not verified, any TLS failure) the library shows a message box and returns only once
// someone closes it, unless the box is turned off: the wrappers turn it off themselves in the
// Strategy Tester and in an optimisation; call KelpaShowConnectionMessage(0) of the library for an
// unattended terminal, or set it off for every program of the user with
// "kelpa-call --connection-message off" (see the guide).
#ifndef KELPA_WEB_MQH
#define KELPA_WEB_MQH

#include <Kelpa\KelpaCommon.mqh>

// Why a web call gave 0: the library's reason codes (KelpaLastWebError), the same in every Kelpa
// library. After a web wrapper answered 0, GetLastError() is ERR_USER_ERROR_FIRST +
// KELPA_WEB_ERROR_FIRST + the reason (KelpaWebError() gives the reason alone), and
// KelpaWebErrorText() the library's description of it.
#define KELPA_WEB_ERROR_FIRST 100   // above the wrappers' own user errors (KelpaCommon.mqh)
#define KELPA_WEB_TEXT_BUFFER 69   // the longest description, an HTTP status and the NUL
#define KELPA_WEB_OK                   0   // succeeded
#define KELPA_WEB_ADDRESS_REFUSED      1   // address refused before connecting
#define KELPA_WEB_REQUEST_REFUSED      2   // request refused before connecting (method code or length)
#define KELPA_WEB_NAME_NOT_RESOLVED    3   // host name not resolved
#define KELPA_WEB_CONNECTION_REFUSED   4   // connection refused
#define KELPA_WEB_CONNECT_TIMED_OUT    5   // connection timed out
#define KELPA_WEB_CONNECT_FAILED       6   // connection failed (network)
#define KELPA_WEB_TLS_FAILED           7   // TLS handshake failed
#define KELPA_WEB_PROTOCOL_TOO_OLD     8   // protocol too old (below TLS 1.2)
#define KELPA_WEB_CERT_UNTRUSTED       9   // certificate not trusted
#define KELPA_WEB_CERT_EXPIRED         10  // certificate expired or not yet valid
#define KELPA_WEB_CERT_WRONG_NAME      11  // certificate for another name
#define KELPA_WEB_CERT_INVALID         12  // certificate not valid
#define KELPA_WEB_SERVER_STALLED       13  // server stalled
#define KELPA_WEB_TOO_LONG             14  // exchange took too long
#define KELPA_WEB_CONNECTION_BROKEN    15  // connection broken mid-response
#define KELPA_WEB_RESPONSE_TOO_LARGE   16  // response too large for its buffer
#define KELPA_WEB_FAILURE_STATUS       17  // failure status
#define KELPA_WEB_EMPTY_BODY           18  // empty body
#define KELPA_WEB_OUT_OF_MEMORY        19  // out of memory
#define KELPA_WEB_NETWORK_UNAVAILABLE  20  // network not available (Windows Sockets)
#define KELPA_WEB_HEADERS_REFUSED      21  // request headers refused before connecting
#define KELPA_WEB_MALFORMED_RESPONSE   22  // response not valid HTTP
#define KELPA_WEB_RESPONSE_CUT         23  // response ended before its announced end
#define KELPA_WEB_LAST_REASON          23  // the highest reason code

// In the Strategy Tester and in an optimisation nobody sees a message box (and the terminal's own
// WebRequest does nothing there): the library is told to show none before each web call.
bool KelpaInTester()
  {
   return(MQLInfoInteger(MQL_TESTER) != 0 || MQLInfoInteger(MQL_OPTIMIZATION) != 0);
  }

// An indicator runs in its chart's thread, which draws the chart and takes the user's clicks: a web
// call there freezes the chart for as long as the call waits (up to 60 seconds, and as long as a
// connection message box is up). Every web wrapper asks this first and, in an indicator, refuses:
// it answers as for a failure with the user error KELPA_ERROR_IN_INDICATOR and one journal line,
// and calls no library. Make web calls from an expert program's OnTimer or from a script; an
// indicator that accepts the freeze defines KELPA_WEB_ACCEPT_CHART_FREEZE before its first Kelpa
// include.
bool KelpaWebMayBlockHere()
  {
#ifdef KELPA_WEB_ACCEPT_CHART_FREEZE
   return(true);
#else
   if(MQLInfoInteger(MQL_PROGRAM_TYPE) != PROGRAM_INDICATOR)
      return(true);
   Print("Kelpa web call refused in an indicator: it would freeze the chart while it waits; make it from",
         " an expert or a script, or define KELPA_WEB_ACCEPT_CHART_FREEZE");
   SetUserError(KELPA_ERROR_IN_INDICATOR);
   return(false);
#endif
  }

// The reason of the last web wrapper that answered 0 (KELPA_WEB_OK when the last error is not one).
int KelpaWebError()
  {
   int error = GetLastError() - ERR_USER_ERROR_FIRST - KELPA_WEB_ERROR_FIRST;
   if(error < 0 || error > KELPA_WEB_LAST_REASON)
      return(KELPA_WEB_OK);
   return(error);
  }

// The description of the last web call this thread made through the web library (KELPA_WEB_LIBRARY),
// the HTTP status included for a failure status: "connection refused", "failure status (HTTP 404)".
string KelpaWebErrorText()
  {
   uchar text[];
   if(!KelpaMakeBuffer(text, KELPA_WEB_TEXT_BUFFER))
      return("");
   KELPA_WEB_LIBRARY::KelpaLastWebError(text, KELPA_WEB_TEXT_BUFFER);
   return(CharArrayToString(text, 0, KELPA_WHOLE_TEXT, CP_ACP));
  }

// Sends a GET (KELPA_GET: data is the query after "?") or a POST (KELPA_POST: data is the form
// body) to address, a host name followed by a path ("example.com/page"), optionally after a scheme
// and with a port: "http://example.com/page" (the same), "https://example.com/page" (HTTPS, port
// 443), "example.com:8080/page", "https://example.com:8443/page"; the Host header carries the host
// as written, its port included, without the scheme. address and data are
// sent in request_code_page, the body is read in body_code_page (both UTF-8 unless given; CP_ACP
// for the system's ANSI page). Returns the body's length in bytes, with the body in body; 0 on any
// failure or for an empty body; KELPA_NOT_SENT when address or data holds a character that
// request_code_page cannot represent, or memory ran out: then nothing is sent. body is "" unless
// the result is above 0. After a 0 the user error says why (KelpaWebError, KelpaWebErrorText).
int KelpaWebRequest(string address, string data, int method, string &body,
                    uint request_code_page = KELPA_WEB_CODE_PAGE, uint body_code_page = KELPA_WEB_CODE_PAGE)
  {
   ResetLastError();
   uchar host_and_path[], form[], buffer[];
   body = "";
   if(!KelpaWebMayBlockHere())
      return(KELPA_NOT_SENT);
   if(KelpaTextToBytes(address, host_and_path, request_code_page) < 0 ||
      KelpaTextToBytes(data, form, request_code_page) < 0)
      return(KELPA_NOT_SENT);
   if(!KelpaMakeBuffer(buffer, KELPA_BODY_BUFFER))
      return(KELPA_NOT_SENT);
   if(KelpaInTester())
      KELPA_WEB_LIBRARY::KelpaShowConnectionMessage(0);
   int length = KELPA_WEB_LIBRARY::PeltoWebRequest(buffer, host_and_path, form, method);
   if(length > 0)
      body = CharArrayToString(buffer, 0, length, body_code_page);
   else
     {
      // Why, from the library, as the user error.
      uchar reason[];
      if(!KelpaMakeBuffer(reason, KELPA_WEB_TEXT_BUFFER))
         return(length);
      SetUserError(KELPA_WEB_ERROR_FIRST + KELPA_WEB_LIBRARY::KelpaLastWebError(reason, KELPA_WEB_TEXT_BUFFER));
     }
   return(length);
  }

// The most head KelpaWebRequest's general form reads back: the response's status line and header
// lines, at most 64 KiB with the NUL.
#define KELPA_EXCHANGE_HEAD_BUFFER 65536

// The general web call, with the parameters and the answer of the terminal's own WebRequest (the
// form with method, url, headers, timeout, data[], result[], result_headers): one HTTP/1.1 request
// of GET, POST, PUT, PATCH, DELETE or HEAD to url (the forms KelpaWebRequest above takes), with the
// caller's header lines (separated by "\r\n"; Host, Content-Length and Connection are the
// library's), data as the body, byte for byte. timeout is the whole exchange's limit in
// milliseconds (0: the library's default of 60 seconds). Answers the HTTP status of any complete
// response, with its body in result and its head (status line and header lines, UTF-8) in
// result_headers: a 404 with its body is an answer, not a failure. Redirects are not followed: a
// 301, 302, 303, 307 or 308 comes back as it is, its Location among the headers. -1 on failure,
// the reason as the user error (KelpaWebError, KelpaWebErrorText), result empty. Bodies up to 64 MiB.
// Unlike the terminal's WebRequest it needs no address allowed in the terminal's options, and it
// works in the Strategy Tester; the calling thread waits for the answer.
int KelpaWebRequest(const string method, const string url, const string headers, const int timeout,
                    const uchar &data[], uchar &result[], string &result_headers)
  {
   ResetLastError();
   result_headers = "";
   if(!KelpaWebMayBlockHere())
      return(-1);
   uchar method_name[], address[], header_lines[], head[];
   if(ArrayResize(result, 0) != 0)
      return(KELPA_NOT_SENT);
   if(KelpaTextToBytes(method, method_name, CP_UTF8) < 0 || KelpaTextToBytes(url, address, CP_UTF8) < 0 ||
      KelpaTextToBytes(headers, header_lines, CP_UTF8) < 0)
      return(KELPA_NOT_SENT);
   if(KelpaInTester())
      KELPA_WEB_LIBRARY::KelpaShowConnectionMessage(0);
   int status = 0;
   int length = KELPA_WEB_LIBRARY::KelpaWebExchange(method_name, address, header_lines, data, ArraySize(data),
                                                    timeout, status);
   if(length < 0)
     {
      // Why, from the library, as the user error.
      uchar reason[];
      if(!KelpaMakeBuffer(reason, KELPA_WEB_TEXT_BUFFER))
         return(-1);
      SetUserError(KELPA_WEB_ERROR_FIRST + KELPA_WEB_LIBRARY::KelpaLastWebError(reason, KELPA_WEB_TEXT_BUFFER));
      return(-1);
     }
   // The body is read into an array of exactly its length (one byte for an empty body, then taken
   // off): the library keeps it for this thread until its next exchange.
   int room = length;
   if(room < 1)
      room = 1;
   if(!KelpaMakeBuffer(result, room) || !KelpaMakeBuffer(head, KELPA_EXCHANGE_HEAD_BUFFER))
      return(-1);
   KELPA_WEB_LIBRARY::KelpaWebExchangeResult(result, room, head, KELPA_EXCHANGE_HEAD_BUFFER);
   if(ArrayResize(result, length) != length)
      return(-1);
   result_headers = CharArrayToString(head, 0, KELPA_WHOLE_TEXT, CP_UTF8);
   return(status);
  }

// The same with the signed char arrays of the terminal's own WebRequest, so that a program written
// for it switches by changing the name alone: a char of -1 goes out as the byte 0xFF, and an answer
// byte of 0x80 comes back as -128. The bytes are copied to and from the unsigned form above, which
// makes the call; when the terminal cannot size an array it answers -1 with the user error
// KELPA_ERROR_NO_MEMORY and result empty.
int KelpaWebRequest(const string method, const string url, const string headers, const int timeout,
                    const char &data[], char &result[], string &result_headers)
  {
   ResetLastError();
   result_headers = "";
   uchar body[], answer[];
   if(ArrayResize(result, 0) != 0 || ArrayCopy(body, data) != ArraySize(data))
     {
      SetUserError(KELPA_ERROR_NO_MEMORY);
      return(-1);
     }
   int status = KelpaWebRequest(method, url, headers, timeout, body, answer, result_headers);
   if(status >= 0 && ArrayCopy(result, answer) != ArraySize(answer))
     {
      ArrayFree(result);
      SetUserError(KELPA_ERROR_NO_MEMORY);
      return(-1);
     }
   return(status);
  }

// The same with text, for JSON: data is sent as its UTF-8 bytes (without a NUL), and the body
// comes back read as UTF-8 into result.
int KelpaWebRequest(const string method, const string url, const string headers, const int timeout,
                    const string data, string &result, string &result_headers)
  {
   result = "";
   uchar body[], answer[];
   int length = KelpaTextToBytes(data, body, CP_UTF8);
   if(length < 0 || ArrayResize(body, length) != length)
      return(KELPA_NOT_SENT);
   int status = KelpaWebRequest(method, url, headers, timeout, body, answer, result_headers);
   if(status >= 0 && ArraySize(answer) > 0)
      result = CharArrayToString(answer, 0, ArraySize(answer), CP_UTF8);
   return(status);
  }

// The query or form text data is sent exactly as given: the library escapes nothing, so a value
// holding "&", "=", "+", "%", a space or a character beyond ASCII must be escaped first, or it
// changes the request. KelpaUrlEncode escapes one value (a name or a value, not the "=" and "&"
// between them): its UTF-8 bytes, letters, digits and "-", ".", "_", "~" kept (the unreserved
// characters of RFC 3986), every other byte written as "%" and two upper-case hex digits, so
// "a&b=c d" becomes "a%26b%3Dc%20d". "" (with the user error KELPA_ERROR_NOT_CONVERTED) for a
// text UTF-8 cannot carry: half of a surrogate pair.
string KelpaUrlEncode(string text)
  {
   ResetLastError();
   uchar bytes[];
   int length = KelpaTextToBytes(text, bytes, CP_UTF8);
   if(length < 0)
      return("");
   string hex_digits = "0123456789ABCDEF";
   string encoded = "";
   for(int i = 0; i < length; i++)
     {
      uchar code = bytes[i];
      if((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9') ||
         code == '-' || code == '.' || code == '_' || code == '~')
         encoded += CharToString(code);
      else
         encoded += "%" + StringSubstr(hex_digits, code / 16, 1) + StringSubstr(hex_digits, code % 16, 1);
     }
   return(encoded);
  }

#endif
