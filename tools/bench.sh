#!/usr/bin/env bash
# Times the exports against the calls they cannot avoid and prints one table per platform:
#   native   the deliverables built for Linux against the stand-in (build/bench-native)
#   EDITION  an edition of cmake/editions.table (win32, win64): its DLLs as they ship, with the test
#            build's loopback download hosts, run by its runner (build/bench-EDITION, DLLs in its
#            libraries/ folder): the 32-bit ones under Wine through qemu-i386, the 64-bit ones at
#            native speed, in the same prefix of the 64-bit kind
#   wine     every edition
# Each ratio is measured side by side in one process, export against baseline, and printed with its
# goal; compare ratios within a table, never times across tables. Not part of tools/test.sh, which
# runs only a short smoke run of the same program. Usage: tools/bench.sh [native|EDITION|wine|both]
# (default both: native and every edition). Installs what it needs first (as root), like
# tools/test.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

which=${1:-both}
mapfile -t editions < <(python3 tools/editions.py edition)
case " native wine both ${editions[*]} " in
    *" $which "*) ;;
    *)
        echo "usage: $0 [native|wine|both|$(IFS='|'; echo "${editions[*]}")]" >&2
        exit 2
        ;;
esac

tools/install-deps.sh test || exit 1
mkdir -p build
status=0

# Builds the benchmark and the deliverables it loads into build/bench-NAME, quietly: the log is shown
# only on failure. Usage: build_bench NAME PRESET [CONFIGURE ARGUMENTS...]
build_bench() {
    local name=$1
    shift
    quietly "build/bench-$name-build.log" "bench: the $name build" bash -c \
        'cmake --preset "$1" -B "$0" "${@:2}" && cmake --build "$0" --target kelpa_bench' "build/bench-$name" "$@"
}

if [ "$which" = native ] || [ "$which" = both ]; then
    echo "== native stand-in"
    if build_bench native native; then
        build/bench-native/bench/kelpa_bench || status=1
    else
        status=1
    fi
fi

# The HTTPS rows' server: bench/tls_document_server.py on port 443 of 127.0.0.2 (where the test
# runs never listen), with a certificate for that address from an authority made for this run by
# tools/test-ca.sh and trusted in the prefix only while the benchmark runs. The address is in the
# certificate twice: as an address, and as a name for WinHTTP, whose check under Wine compares the
# host with the certificate's names only. The server ends itself after tls_seconds if this script
# dies before it can stop it.
tls_dir=build/bench-tls
tls_address=127.0.0.2
tls_seconds=1800
tls_pid=
tls_trusted=

# Makes the authority and the server's certificate, trusts the authority, starts the server and
# names it to the benchmark in KELPA_BENCH_TLS_SERVER. On failure the benchmark runs without it
# (its HTTPS rows then say they are skipped) and the run counts as failed.
start_tls_server() {
    rm -rf "$tls_dir" && mkdir -p "$tls_dir" || return 1
    tools/test-ca.sh authority "$tls_dir/ca" &&
        tools/test-ca.sh server "$tls_dir/ca" bench "IP:$tls_address,DNS:$tls_address" || return 1
    tls_trusted=yes
    tools/test-ca.sh trust "$tls_dir/ca" || return 1
    python3 bench/tls_document_server.py --address "$tls_address" --port 443 \
        --certificate "$tls_dir/ca/bench-chain.pem" --key "$tls_dir/ca/bench.key" --seconds "$tls_seconds" \
        >"$tls_dir/server.log" 2>&1 &
    tls_pid=$!
    for _ in $(seq 50); do
        if grep -q listening "$tls_dir/server.log" 2>/dev/null; then
            export KELPA_BENCH_TLS_SERVER=$tls_address
            return 0
        fi
        kill -0 "$tls_pid" 2>/dev/null || break
        sleep 0.2
    done
    echo "bench: the TLS document server did not start (log: $tls_dir/server.log)" >&2
    return 1
}

# Stops the server and takes the authority's trust away from the prefix again.
stop_tls_server() {
    unset KELPA_BENCH_TLS_SERVER
    if [ -n "$tls_pid" ]; then
        kill "$tls_pid" 2>/dev/null
        wait "$tls_pid" 2>/dev/null
        tls_pid=
        echo "TLS document server: $(tail -n 1 "$tls_dir/server.log")"
    fi
    if [ -n "$tls_trusted" ]; then
        tools/test-ca.sh untrust "$tls_dir/ca"
        tls_trusted=
    fi
    return 0
}
trap stop_tls_server EXIT

# One Windows edition: its test preset's DLLs in its bench tree, the benchmark run under Wine. The
# benchmark's plain server listens on port 80 of 127.0.0.2, where the test runs never listen. The
# bench trees run no test of the store the editions share.
run_windows() {
    local edition=$1
    echo
    echo "== Windows DLLs of the $(python3 tools/editions.py description "$edition") ($edition), under" \
        "$(python3 tools/editions.py runner "$edition")"
    if ! build_bench "$edition" "$edition-test" -DKELPA_OTHER_EDITION_HOST=; then
        status=1
        return
    fi
    if ! tools/wine-env.sh setup; then
        echo "bench: could not prepare Wine" >&2
        status=1
        return
    fi
    start_tls_server || status=1
    # The other edition's benchmark, when built, adds to the same count while this one times its
    # atomic add: the add across two processes of different editions at once.
    local other other_bench=
    for other in "${editions[@]}"; do
        if [ "$other" != "$edition" ] && [ -f "build/bench-$other/bench/kelpa_bench.exe" ]; then
            other_bench="Z:$(realpath "build/bench-$other/bench/kelpa_bench.exe" | tr / '\\')"
        fi
    done
    (cd "build/bench-$edition/bench" && KELPA_BENCH_OTHER_EDITION_BENCH="$other_bench" \
        ../../../tools/wine-env.sh run "$(python3 ../../../tools/editions.py runner "$edition")" kelpa_bench.exe) ||
        status=1
    stop_tls_server
}

# Each edition's benchmark is built before any runs, so that each run finds the other edition's.
for edition in "${editions[@]}"; do
    if [ "$which" = wine ] || [ "$which" = both ]; then
        build_bench "$edition" "$edition-test" -DKELPA_OTHER_EDITION_HOST= || status=1
    fi
done
for edition in "${editions[@]}"; do
    if [ "$which" = "$edition" ] || [ "$which" = wine ] || [ "$which" = both ]; then
        run_windows "$edition"
    fi
done
tools/wine-env.sh restart
exit $status
