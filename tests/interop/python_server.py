#!/usr/bin/env python3
"""Python's own http.server for the interop run: static files from a folder (GET, HEAD), an echo of
the form body (POST to /echo), the same echo to the close without a length (POST to /stream) and a
204 (/nocontent), each answered by the standard library's handler as it stands.

    python_server.py ADDRESS PORT FOLDER [CERTIFICATE KEY]

With a certificate and its key it answers over TLS.
"""
import http.server
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        target = self.path.split("?")[0]
        if target == "/nocontent":
            self.send_response(204)
            self.end_headers()
            return
        if target not in ("/echo", "/stream"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        # The echo that does not know its length: an HTTP/1.0 answer runs to the close.
        if target == "/echo":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.split("?")[0] == "/nocontent":
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    address, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]

    def handler(*args, **kwargs):
        return Handler(*args, directory=folder, **kwargs)

    # The server `python3 -m http.server` runs.
    with http.server.ThreadingHTTPServer((address, port), handler) as server:
        if len(sys.argv) == 6:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(sys.argv[4], sys.argv[5])
            server.socket = context.wrap_socket(server.socket, server_side=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
