#!/usr/bin/env bash
# The interop run: the web client of both editions' shipping KELPA_BASE.dll (dist/) against real
# HTTP servers from Debian's packages (nginx, apache2 with and without mod_deflate, lighttpd,
# Python's http.server, Node's http and https), each started on a loopback address of its own,
# plain on port 80 and over TLS on 443, and stopped at the end. Prints a table per cell and per
# server: responses read whole, lost and garbled (the sources and what each word means:
# tests/interop/). Its last line counts each edition's cell as a test. tools/test.sh runs a bounded
# version (30 requests per plain cell, 5 per TLS cell).
#   tools/interop.sh [REQUESTS_PER_CELL (default 60)] [REQUESTS_PER_TLS_CELL (default 30; 0: none)]
#                    [SERVERS, comma-separated (default all)]
# KELPA_INTEROP_EDITIONS names the editions to run (default: every edition of the table), so that
# the test command can run each as soon as its own client is built.
# Installs what it needs first (as root), and builds the package and the editions' interop clients
# when they are missing or out of date.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

count=${1:-60}
tls_count=${2:-30}
servers=${3:-}
read -ra editions <<<"${KELPA_INTEROP_EDITIONS:-$(python3 tools/editions.py edition | tr '\n' ' ')}"
tools/install-deps.sh test || exit 1
if [ "${KELPA_INTEROP_PREBUILT:-0}" != 1 ]; then
    tools/build.sh >/dev/null || exit 1
    for edition in "${editions[@]}"; do
        build_preset "$edition-test" || exit 1
    done
fi
tools/wine-env.sh setup || exit 1
# Each edition's client from its test tree, with its shipping KELPA_BASE.dll of the package.
args=(--count "$count" --tls-count "$tls_count")
for edition in "${editions[@]}"; do
    args+=(--edition "$edition" build/"$edition"-test/tests/kelpa_interop_client.exe
        "$PWD/dist/$(python3 tools/editions.py terminal "$edition")/Libraries/KELPA_BASE.dll")
done
[ -n "$servers" ] && args+=(--servers "$servers")
python3 tests/interop/interop_run.py "${args[@]}"
