#!/usr/bin/python3
# A 204 of apache2's and lighttpd's rows: no body, whatever the request.
import os
import sys

length = int(os.environ.get("CONTENT_LENGTH") or 0)
if length:
    sys.stdin.buffer.read(length)
sys.stdout.buffer.write(b"Status: 204 No Content\r\n\r\n")
sys.stdout.flush()
