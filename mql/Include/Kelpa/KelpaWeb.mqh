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

#endif
