#!/usr/bin/env bash
# Times the exports against the calls they cannot avoid and prints one table per platform:
#   native   the deliverables built for Linux against the stand-in (build/bench-native)
#   wine     the 32-bit DLLs as they ship, with the test build's loopback download hosts, run under
#            Wine through qemu-i386 (build/bench-win32, DLLs in build/bench-dist)
#   wine64   the 64-bit DLLs the same way, run under Wine at native speed (build/bench-win64, DLLs in
#            build/bench-dist64), in the same prefix of the 64-bit kind
# Each ratio is measured side by side in one process, export against baseline, and printed with its
# goal; compare ratios within a table, never times across tables. Not part of tools/test.sh, which
# runs only a short smoke run of the same program. Usage: tools/bench.sh [native|wine|wine64|both]
# (default both: all three tables). Installs what it needs first (as root), like tools/test.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

which=${1:-both}
case "$which" in
    native | wine | wine64 | both) ;;
    *)
        echo "usage: $0 [native|wine|wine64|both]" >&2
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

# One Windows edition: its test preset's DLLs in a folder of their own, the benchmark run under Wine.
# The benchmark's server listens on port 80 of 127.0.0.2, where the test runs never listen.
run_windows() {
    local edition=$1 dist=$2 title=$3
    echo
    echo "== $title"
    if ! build_bench "$edition" "$edition-test" -DKELPA_DIST_DIR="$PWD/$dist" \
        -DKELPA_CALL_DIR="$PWD/$dist" -UKELPA_OTHER_EDITION_HOST; then
        status=1
        return
    fi
    if ! tools/wine-env.sh setup; then
        echo "bench: could not prepare Wine" >&2
        status=1
        return
    fi
    (cd "build/bench-$edition/bench" && ../../../tools/wine-env.sh run wine kelpa_bench.exe) || status=1
}

if [ "$which" = wine ] || [ "$which" = both ]; then
    run_windows win32 build/bench-dist "32-bit Windows DLLs under Wine (WoW64, their code through qemu-i386)"
fi
if [ "$which" = wine64 ] || [ "$which" = both ]; then
    run_windows win64 build/bench-dist64 "64-bit Windows DLLs under Wine (native)"
fi
tools/wine-env.sh restart
exit $status
