#!/usr/bin/env python3
"""Runs a Windows test host's HTTPS tests beside the loopback TLS peer.

    https_run.py --certs DIR --peer tls_peer.py --test-ca tools/test-ca.sh -- COMMAND...

Makes a test authority and its servers' certificates in DIR (tools/test-ca.sh create), trusts the
authority in the Wine prefix of KELPA_WINEPREFIX alone while COMMAND runs, starts the TLS peer on
127.0.0.1 with a control port, runs COMMAND with KELPA_TLS_PEER_PORT naming that port, then
stops the peer and takes the trust away again. Exits with COMMAND's status.
"""
import argparse
import os
import subprocess
import sys
import time

CONTROL_PORT = 9443
# The peer outlives no run: it ends by itself after this long, should this script be killed.
PEER_SECONDS = 1800
PEER_START_S = 10


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--certs", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--test-ca", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not os.path.exists(os.path.join(args.certs, "ca.pem")):
        subprocess.run([args.test_ca, "create", args.certs], check=True)
    subprocess.run([args.test_ca, "trust", args.certs], check=True)
    peer = subprocess.Popen(
        [sys.executable, args.peer, "--certs", args.certs, "--control-port", str(CONTROL_PORT),
         "--seconds", str(PEER_SECONDS)],
        stdout=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + PEER_START_S
        line = peer.stdout.readline()
        if line.strip() != "listening" or time.monotonic() > deadline:
            print("https_run: the TLS peer did not start", file=sys.stderr)
            return 1
        environment = dict(os.environ, KELPA_TLS_PEER_PORT=str(CONTROL_PORT))
        return subprocess.run(command, env=environment).returncode
    finally:
        peer.kill()
        peer.wait()
        subprocess.run([args.test_ca, "untrust", args.certs])


if __name__ == "__main__":
    sys.exit(main())
