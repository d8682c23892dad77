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
// The calling thread waits for the answer, and for at most 30 seconds on any receive or send; when
// no connection can be made (for HTTPS also: a certificate not verified, any TLS failure) the
// library shows a message box and returns only once someone closes it.
#ifndef KELPA_WEB_MQH
#define KELPA_WEB_MQH

#include <Kelpa\KelpaCommon.mqh>

// Sends a GET (KELPA_GET: data is the query after "?") or a POST (KELPA_POST: data is the form
// body) to address, a host name followed by a path ("example.com/page"), optionally after a scheme
// and with a port: "http://example.com/page" (the same), "https://example.com/page" (HTTPS, port
// 443), "example.com:8080/page", "https://example.com:8443/page"; the Host header carries the host
// as written, its port included, without the scheme. address and data are
// sent in request_code_page, the body is read in body_code_page (both UTF-8 unless given; CP_ACP
// for the system's ANSI page). Returns the body's length in bytes, with the body in body; 0 on any
// failure or for an empty body; KELPA_NOT_SENT when address or data holds a character that
// request_code_page cannot represent, or memory ran out: then nothing is sent. body is "" unless
// the result is above 0.
int KelpaWebRequest(string address, string data, int method, string &body,
                    uint request_code_page = KELPA_WEB_CODE_PAGE, uint body_code_page = KELPA_WEB_CODE_PAGE)
  {
   ResetLastError();
   uchar host_and_path[], form[], buffer[];
   body = "";
   if(KelpaTextToBytes(address, host_and_path, request_code_page) < 0 ||
      KelpaTextToBytes(data, form, request_code_page) < 0)
      return(KELPA_NOT_SENT);
   if(!KelpaMakeBuffer(buffer, KELPA_BODY_BUFFER))
      return(KELPA_NOT_SENT);
   int length = KELPA_WEB_LIBRARY::PeltoWebRequest(buffer, host_and_path, form, method);
   if(length > 0)
      body = CharArrayToString(buffer, 0, length, body_code_page);
   return(length);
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
