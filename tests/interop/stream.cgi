#!/usr/bin/python3
# The echo that does not know its length, of apache2's and lighttpd's rows: the request body back
# without a Content-Length, in pieces, so that the server frames it itself (chunked, for an
# HTTP/1.1 request).
import os
import sys

length = int(os.environ.get("CONTENT_LENGTH") or 0)
body = sys.stdin.buffer.read(length) if length else b""
sys.stdout.buffer.write(b"Content-Type: application/json\r\n\r\n")
sys.stdout.flush()
for at in range(0, len(body), 4096):
    sys.stdout.buffer.write(body[at:at + 4096])
    sys.stdout.flush()
