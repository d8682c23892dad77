#!/usr/bin/env python3
"""The loopback TLS peer of the Windows hosts' HTTPS tests: scripted TLS conversations on 127.0.0.1.

A test sends a script as one JSON line to the control port (127.0.0.1, --control-port); the peer
answers "READY" once it listens on the script's port, holds the next conversation on that port
as the script says, and answers "DONE <hex of the decrypted request bytes>" on the same control
connection when it is over ("DONE -" when no client came). A script's fields (all optional):

  port          the port the conversation is held on (default 443)
  certificate   the name of the certificate of tools/test-ca.sh's folder the server presents
                (default "server-chain"); its key is the .key of the same name
  protocol      "tls" (TLS 1.2 or later, the default), "tls1.0", "tls1.1", "plain" (no TLS: the
                answer goes out as it is), "garbage" (bytes that are no handshake, then a close)
  client_certificate  "optional": the server asks for a client certificate and goes on without
                one (default: it asks for none)
  stall_handshake  reads the client's first message and sends nothing more
  stall_half_server_hello  reads the client's first message, sends the first half of its
                ServerHello record and nothing more
  stall_seconds how long a stalled handshake lasts before the peer closes (default 45)
  read          the request bytes to read before answering (the answer comes earlier when the
                client closes or 40 seconds pass)
  answer        the plaintext answer, a list of hex strings, each in records of its own
  record_bytes  plaintext bytes per record (default: each answer string in one record, or in
                records of 16,384 bytes when longer)
  piece_bytes   the TLS bytes go out in sends of this many bytes, each after a short pause, so
                that the client receives records cut anywhere (default: as they come)
  stall_after   sends only this many plaintext bytes of the answer, then nothing more
  ending        "close_notify" (default), "close" (no close_notify), "truncate" (the last record
                cut by 7 bytes, then a close), "stall" (nothing more until the client closes)

Every wait is bounded: a conversation ends at the latest 60 seconds after its script, the peer
after --seconds or --conversations, whichever comes first.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time

CONVERSATION_LIMIT_S = 60
REQUEST_WAIT_S = 40
# Longer than the client's 30-second receive time-out: a stalled conversation is ended by the client.
STALL_LIMIT_S = 45
PIECE_PAUSE_S = 0.002
MAX_RECORD_PLAINTEXT = 16384
TRUNCATE_BYTES = 7
RECORD_HEADER_BYTES = 5
GARBAGE = bytes(range(256)) * 4


class Peer:
    def __init__(self, certs):
        self.certs = certs
        self.listeners = {}

    def listener(self, port):
        if port not in self.listeners:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", port))
            s.listen(4)
            self.listeners[port] = s
        return self.listeners[port]

    def context(self, script):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        name = script.get("certificate", "server-chain")
        key = name[: -len("-chain")] if name.endswith("-chain") else name
        ctx.load_cert_chain(os.path.join(self.certs, name + ".pem"), os.path.join(self.certs, key + ".key"))
        protocol = script.get("protocol", "tls")
        if protocol in ("tls1.0", "tls1.1"):
            version = ssl.TLSVersion.TLSv1 if protocol == "tls1.0" else ssl.TLSVersion.TLSv1_1
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
            ctx.minimum_version = version
            ctx.maximum_version = version
        else:
            ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        if script.get("client_certificate") == "optional":
            ctx.verify_mode = ssl.CERT_OPTIONAL
            ctx.load_verify_locations(os.path.join(self.certs, "ca.pem"))
        return ctx


def send_out(conn, data, piece):
    if not piece:
        conn.sendall(data)
        return
    for at in range(0, len(data), piece):
        conn.sendall(data[at : at + piece])
        time.sleep(PIECE_PAUSE_S)


def wait_for_close(conn, limit):
    """Reads (and drops) until the client closes or `limit` seconds pass."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        conn.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            if not conn.recv(65536):
                return
        except (socket.timeout, OSError):
            return


def converse(peer, script, conn):
    """Holds one conversation; returns the decrypted request bytes."""
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn.settimeout(REQUEST_WAIT_S)
    protocol = script.get("protocol", "tls")
    answer = b"".join(bytes.fromhex(part) for part in script.get("answer", []))
    if protocol == "garbage":
        try:
            conn.recv(65536)
            conn.sendall(GARBAGE)
        except OSError:
            pass
        return b""
    if protocol == "plain":
        received = b""
        try:
            received = conn.recv(65536)
            conn.sendall(answer)
            conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        wait_for_close(conn, REQUEST_WAIT_S)
        return received
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = peer.context(script).wrap_bio(incoming, outgoing, server_side=True)
    piece = script.get("piece_bytes", 0)

    def flush():
        data = outgoing.read()
        if data:
            send_out(conn, data, piece)

    def receive():
        data = conn.recv(65536)
        if not data:
            raise ConnectionError("closed")
        incoming.write(data)

    if script.get("stall_handshake") or script.get("stall_half_server_hello"):
        try:
            receive()
            if script.get("stall_half_server_hello"):
                try:
                    tls.do_handshake()
                except ssl.SSLWantReadError:
                    pass
                flight = outgoing.read()
                # The ServerHello is the first record of the server's first flight.
                hello_bytes = RECORD_HEADER_BYTES + int.from_bytes(flight[3:5], "big")
                conn.sendall(flight[: hello_bytes // 2])
        except (ssl.SSLError, OSError, ConnectionError):
            return b""
        wait_for_close(conn, script.get("stall_seconds") or STALL_LIMIT_S)
        return b""
    try:
        while True:
            try:
                tls.do_handshake()
                flush()
                break
            except ssl.SSLWantReadError:
                flush()
                receive()
    except (ssl.SSLError, OSError, ConnectionError):
        try:
            flush()
        except OSError:
            pass
        return b""
    request = b""
    wanted = script.get("read", 0)
    try:
        while len(request) < wanted:
            try:
                request += tls.read(65536)
            except ssl.SSLWantReadError:
                receive()
    except (ssl.SSLError, OSError, ConnectionError):
        pass
    answer_parts = [bytes.fromhex(part) for part in script.get("answer", [])]
    ending = script.get("ending", "close_notify")
    if "stall_after" in script:
        answer_parts = [answer[: script["stall_after"]]]
        ending = "stall"
    elif script.get("record_bytes"):
        answer_parts = [answer]
    record = script.get("record_bytes") or MAX_RECORD_PLAINTEXT
    wire = b""
    for part in answer_parts:
        for at in range(0, len(part), record):
            tls.write(part[at : at + record])
            wire += outgoing.read()
    try:
        if ending == "truncate":
            send_out(conn, wire[:-TRUNCATE_BYTES], piece)
            return request
        send_out(conn, wire, piece)
        if ending == "stall":
            wait_for_close(conn, STALL_LIMIT_S)
            return request
        if ending == "close_notify":
            try:
                tls.unwrap()
            except ssl.SSLWantReadError:
                pass
            send_out(conn, outgoing.read(), piece)
        conn.shutdown(socket.SHUT_WR)
        wait_for_close(conn, REQUEST_WAIT_S)
    except OSError:
        pass
    return request


def serve_control(peer, control, lock):
    with control:
        control.settimeout(CONVERSATION_LIMIT_S)
        line = b""
        while not line.endswith(b"\n"):
            data = control.recv(1 << 20)
            if not data:
                return
            line += data
        script = json.loads(line)
        with lock:
            listener = peer.listener(script.get("port", 443))
            control.sendall(b"READY\n")
            listener.settimeout(CONVERSATION_LIMIT_S)
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                control.sendall(b"DONE -\n")
                return
            with conn:
                request = converse(peer, script, conn)
        control.sendall(b"DONE " + (request.hex().encode() or b"") + b"\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--certs", required=True, help="the folder tools/test-ca.sh create made")
    parser.add_argument("--control-port", type=int, required=True)
    parser.add_argument("--seconds", type=float, default=1800)
    parser.add_argument("--conversations", type=int, default=1000)
    args = parser.parse_args()
    peer = Peer(args.certs)
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    control.bind(("127.0.0.1", args.control_port))
    control.listen(4)
    print("listening", flush=True)
    lock = threading.Lock()
    deadline = time.monotonic() + args.seconds
    for _ in range(args.conversations):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        control.settimeout(remaining)
        try:
            connection, _ = control.accept()
        except socket.timeout:
            break
        # One conversation at a time: the lock orders them; the thread keeps the control port free
        # for a test that gives up on a conversation.
        threading.Thread(target=serve_control, args=(peer, connection, lock), daemon=True).start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
