#!/usr/bin/env python3
"""The benchmark's TLS document server: the plain document server's three documents over HTTPS.

  tls_document_server.py --address A --port P --certificate PEM --key KEY --seconds S

Serves /doc1k (1,024 bytes), /doc64k (65,535 bytes) and /doc1m (1,048,576 bytes), the same text as the benchmark's plain
server, and 404 for any other path. An HTTP/1.0 request is answered in HTTP/1.0 and its connection
closed with a close_notify, as one PeltoWebRequest expects; an HTTP/1.1 request keeps its connection
unless it asks to close, so that a client can time a transfer without a handshake. Exits after
--seconds whatever happens, so a benchmark that dies leaves nothing listening for long, or at a
SIGTERM; then prints how many connections it served and how many of them resumed a TLS session.
"""
import argparse
import http.server
import signal
import socket
import ssl
import sys
import threading

SMALL_BYTES = 1024
LARGE_BYTES = 65535
MEGABYTE_BYTES = 1 << 20
# A client that stops answering holds one thread no longer than this; long enough that a kept-alive
# connection outlives the benchmark's other rows between its requests.
CONNECTION_TIMEOUT_S = 120


def body(size):
    """Lines of printable text, the same bytes as the benchmark's DocumentBody."""
    return bytes(ord("\n") if at % 64 == 63 else ord("a") + at % 26 for at in range(size))


DOCUMENTS = {"/doc1k": body(SMALL_BYTES), "/doc64k": body(LARGE_BYTES), "/doc1m": body(MEGABYTE_BYTES)}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = CONNECTION_TIMEOUT_S
    disable_nagle_algorithm = True

    def do_GET(self):
        if self.request_version == "HTTP/1.0":
            self.protocol_version = "HTTP/1.0"
        document = DOCUMENTS.get(self.path.split("?", 1)[0])
        if document is None:
            self.send_error(404)
            return
        # Header and body in one write: a second small write would wait for the acknowledgement
        # of the first (Nagle's algorithm against the client's delayed acknowledgement).
        self.wfile.write(("%s 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n"
                          % (self.protocol_version, len(document))).encode("ascii") + document)
        self.close_connection = self.protocol_version == "HTTP/1.0" or \
            self.headers.get("Connection", "").lower() == "close"

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 16

    def __init__(self, address, context):
        super().__init__(address, Handler)
        self.context = context
        self.lock = threading.Lock()
        self.handshakes = 0
        self.resumed = 0

    def get_request(self):
        connection, peer = self.socket.accept()
        connection.settimeout(CONNECTION_TIMEOUT_S)
        # The handshake is made by the connection's own thread, at its first read.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), peer

    def shutdown_request(self, request):
        # The close_notify, without waiting for the client's: a client reads on until the
        # connection closes, and would wait for this close as long as this would wait for it.
        with self.lock:
            self.handshakes += 1
            self.resumed += bool(getattr(request, "session_reused", False))
        try:
            request.settimeout(0)
            request.unwrap()
        except (OSError, ValueError):
            pass
        request.close()

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-conversation


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--certificate", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--seconds", type=float, required=True)
    options = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(options.certificate, options.key)
    server = Server((options.address, options.port), context)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("listening on %s:%d" % (options.address, options.port), flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait(options.seconds)
    server.shutdown()
    # Whether the clients' fresh connections were full handshakes: a resumed session skips most of one.
    print("connections %d, of them resumed TLS sessions %d" % (server.handshakes, server.resumed), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
