#!/usr/bin/env bash
# Runs the Windows host's test of a connection attempt whose SYN is dropped, in a network namespace
# of its own: a tun device that no program reads takes the address 192.0.2.2 (TEST-NET-1, never
# routed), so a SYN sent there goes nowhere and is never answered, as a firewall that drops it does.
# No firewall tool is needed. The Wine server makes the sockets, so it is stopped before and after,
# and the one of the namespace serves the test.
#   tests/acceptance/dropped_syn_run.sh WINE HOST.exe
# Exits 0 with "skipped" when the namespace or the device cannot be made (not root, no tun).
set -euo pipefail
wine_run=$1
host=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
stop_server() { "$here/tools/wine-env.sh" restart >/dev/null 2>&1 || true; }
if ! unshare --net true 2>/dev/null || [ ! -e /dev/net/tun ]; then
    echo "dropped SYN: no network namespace or tun device here: skipped"
    exit 0
fi
stop_server
status=0
unshare --net bash -c '
    set -e
    ip link set lo up
    ip tuntap add dev kelpadrop mode tun
    ip addr add 192.0.2.1/24 dev kelpadrop
    ip link set kelpadrop up
    KELPA_TEST_DROPPED_ADDRESS=192.0.2.2 "$0" run $1 "$2" --gtest_filter=WebOutcomes.AConnectionAttemptWhoseSynIsDroppedTimesOut
    "$0" restart >/dev/null 2>&1 || true
' "$here/tools/wine-env.sh" "$wine_run" "$host" || status=$?
stop_server
exit $status
