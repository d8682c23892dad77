#!/usr/bin/env bash
# Runs every test (the map of test programs is in README.md, "The test map"): the native
# suites (plain, and under AddressSanitizer with UndefinedBehaviorSanitizer, and the concurrency
# tests under ThreadSanitizer), the check of the shipping binaries and the package, the acceptance
# suite of each Windows edition under Wine against its test build and its shipping DLLs, the store
# shared by the two editions, a bounded interop run against real HTTP servers, the reproducible
# build, a bounded run of each fuzz target, and the format check. Installs what it needs first (as
# root). Every result is counted one way: each ctest test from ctest's own JUnit report, each cell
# of the interop run from its last line, and each fuzz target and the format check by its exit
# code. Prints "tests: N passed, N failed" and exits non-zero on any failure.
#
# The run is cut into parts (the table below), each a run of this script itself (tools/test.sh
# --part NAME), started as soon as the parts it needs have ended. A part is of one of two kinds:
# "cpu" (a build, a native suite, a fuzz run: it keeps cores busy), at most KELPA_TEST_JOBS at once
# (default: the number of cores), or "wine" (a Windows suite or the interop run, which spend most of
# their time waiting on peers, timeouts and the Wine server), at most KELPA_TEST_WINE_JOBS at once
# (default: one more than the cores) beside them. What keeps parts that run at once apart:
#   - a part that listens on the loopback addresses (the web client always connects to port 80 or
#     443) runs in a network namespace of its own; without namespaces (not root) such parts run
#     one at a time;
#   - each Windows part runs in a Wine prefix of its own (wineserver and registry), a copy of one
#     the "wine" part makes: an edition's suite is cut into groups of tests by their ctest labels
#     (the table suite_groups below), each group a part; the steps of the store both editions
#     share run after the suites, in the prefix of the main group of the edition whose row names
#     the other, as one 64-bit Windows runs both; each edition's interop run has a prefix of its own.
# Each part's output is kept in build/test-parts/NAME.log; its summary is printed when it ends,
# with its time and the processor time of its programs, and the totals line sums every part's
# counts.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

parts_dir=build/test-parts
mapfile -t editions < <(python3 tools/editions.py edition)
mapfile -t sharers < <(python3 tools/editions.py shares_store_with)
mapfile -t fuzz_targets < <(tools/fuzz.sh --list)
# The Wine prefix of each Windows part: beside the one tools/wine-env.sh selects by default.
prefix_base=${KELPA_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kelpa/wine-prefix-win64}
prefix_of() { echo "$prefix_base-$1"; }
# Made once by the "wine" part and never run in: the prefix every part's own is copied from.
template_prefix=$(prefix_of template)

# The groups of an edition's Windows suite, each run as a part of its own (suite-EDITION for the
# main group, suite-EDITION-GROUP for the others), and the ctest arguments that select its tests.
# The groups take the tests by the labels tests/CMakeLists.txt gives them; every test of the suite
# falls in exactly one, and the store's steps both editions share (editions_*) in none.
suite_groups=(main tls package signing)
declare -A suite_selection=(
    [main]="-LE ^(package|tls_peer)$"
    [tls]="-L ^tls_peer$"
    [package]="-L ^package$ -LE ^signing$"
    [signing]="-L ^signing$"
)
suite_part() { if [ "$2" = main ]; then echo "suite-$1"; else echo "suite-$1-$2"; fi; }

# ---- the parts -------------------------------------------------------------------------------
# Each prints its summary on standard output and writes "PASSED FAILED" into $parts_dir/NAME.counts.

counts() { echo "$1 $2" >"$parts_dir/$part.counts"; }
count_exit() { if [ "$1" = 0 ]; then counts 1 0; else counts 0 1; fi; }
# A build or a preparation is no test: it counts only when it fails.
count_failure() { if [ "$1" = 0 ]; then counts 0 0; else counts 0 1; fi; }

# Runs one preset's ctest tests (ARGS select them) and counts its JUnit report. A run that writes no
# report counts as one failure. A ctest test that ran many cases in one process (a Windows host's
# whole suite, a shard of a native GoogleTest program, a check in Python with a case report) left
# its own report in build/PRESET/gtest-reports/, named after it: there each case counts, and a
# failed ctest test whose report shows no failed case (a crash, say) one more.
run_ctest() {
    local preset=$1 label=$2
    shift 2
    local log=build/$label-ctest.log junit=$PWD/build/$label-junit.xml reports=$PWD/build/$preset/gtest-reports
    local tally name
    rm -f "$junit"
    # The reports of the tests about to run, left by an earlier run, go first (other parts of the
    # preset keep theirs): a test that crashes before writing its own is not counted by a stale one.
    for name in $(ctest --preset "$preset" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p'); do
        rm -f "$reports/$name.xml"
    done
    ctest --preset "$preset" --output-junit "$junit" "$@" >"$log" 2>&1
    local ctest_status=$?
    if ! tally=$(python3 - "$junit" "$reports" <<'PYTHON'
import os
import sys
import xml.etree.ElementTree as tree


def outcome(case):
    if case.find("failure") is not None or case.get("status") == "fail":
        return "failed"
    if (case.find("skipped") is not None or case.get("status") in ("disabled", "notrun")
            or case.get("result") == "skipped"):
        return "skipped"
    return "passed"


totals = {"passed": 0, "failed": 0, "skipped": 0}
for test in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    name = test.get("name")
    report = os.path.join(sys.argv[2], name + ".xml")
    if not os.path.exists(report):
        kind = outcome(test)
        totals[kind] += 1
        if kind == "failed":
            print(f"FAILED {name}", file=sys.stderr)
        continue
    failed_cases = 0
    for case in tree.parse(report).getroot().iter("testcase"):
        if case.get("status") == "notrun":
            continue  # a DISABLED_ case GoogleTest lists but did not run
        kind = outcome(case)
        totals[kind] += 1
        if kind == "failed":
            failed_cases += 1
            print(f"FAILED {name}: {case.get('classname')}.{case.get('name')}", file=sys.stderr)
    if outcome(test) == "failed" and failed_cases == 0:
        totals["failed"] += 1
        print(f"FAILED {name} (its report shows no failed case)", file=sys.stderr)
print(totals["passed"], totals["failed"], totals["skipped"])
PYTHON
    ); then
        tail -40 "$log"
        echo "test: $label wrote no test report (the whole output: $log)"
        counts 0 1
        return
    fi
    read -r p f s <<<"$tally"
    # A test ctest could not start at all is reported as not run, not as failed: ctest's own exit
    # code still tells.
    if [ "$ctest_status" != 0 ] && [ "$f" = 0 ]; then
        f=1
    fi
    echo "$label: $p passed, $f failed, $s skipped"
    counts "$p" "$f"
    if [ "$f" != 0 ]; then
        grep -E '(^FAILED |\[  FAILED  \]|Failure|error:|ERROR|Sanitizer|^[0-9]+% tests passed|The following tests FAILED|^\s+[0-9]+ - )' "$log" | head -100
        echo "(the whole output: $log)"
    fi
}

# Runs COMMAND with the prefix's Wine server stopped before and after, so that the server starts
# in this part's network namespace and none is left in it.
in_prefix() {
    export KELPA_WINEPREFIX=$1
    shift
    # The part's own prefix, copied from the template the first time (whole, or not at all).
    if [ ! -f "$KELPA_WINEPREFIX/system.reg" ]; then
        rm -rf "$KELPA_WINEPREFIX" "$KELPA_WINEPREFIX.copying"
        cp -a "$template_prefix" "$KELPA_WINEPREFIX.copying" || return 1
        mv "$KELPA_WINEPREFIX.copying" "$KELPA_WINEPREFIX" || return 1
    fi
    tools/wine-env.sh restart
    "$@"
    local status=$?
    tools/wine-env.sh restart
    return $status
}

# A bounded interop run (tools/interop.sh runs longer) of one edition, started as soon as its client
# is built: its shipping web client against real HTTP servers, each cell one result, read from the
# run's last line.
run_interop() {
    local edition=$1 log=build/interop-$1.log tally
    KELPA_INTEROP_PREBUILT=1 KELPA_INTEROP_EDITIONS=$edition \
        tools/interop.sh "${KELPA_INTEROP_REQUESTS:-30}" "${KELPA_INTEROP_TLS_REQUESTS:-5}" >"$log" 2>&1
    tally=$(sed -n 's/^interop: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$log" | tail -1)
    if [ -z "$tally" ]; then
        tail -40 "$log"
        echo "test: the interop run counted nothing (the whole output: $log)"
        counts 0 1
        return
    fi
    read -r p f <<<"$tally"
    echo "interop-$edition: $p passed, $f failed"
    counts "$p" "$f"
    if [ "$f" != 0 ]; then
        cat "$log"
    fi
}

# The part NAME: what it runs.
run_part() {
    part=$1
    case "$part" in
        package)
            # The shipping DLLs of both editions, as the README's build command makes them: the
            # binary check of the native suites reads them from dist/, and each Windows host runs its
            # suite against them as well as against its test build's DLLs, whose download hosts are
            # 127.0.0.1 (kept in each test tree's libraries/ folder, never in dist/).
            tools/build.sh >/dev/null
            count_failure $?
            ;;
        build-fuzz)
            tools/fuzz.sh --build
            count_failure $?
            ;;
        build-*-test)
            # Without the run of the package's MQL files, whose files the package part may be
            # writing now: the group of the package's tests adds it.
            build_preset "${part#build-}" -DKELPA_MQL_SHIPPING_RUN=OFF
            count_failure $?
            ;;
        build-*)
            build_preset "${part#build-}"
            count_failure $?
            ;;
        wine)
            # The prefix the Windows parts' own are copied from, and qemu registered for 32-bit code.
            KELPA_WINEPREFIX=$template_prefix tools/wine-env.sh setup
            count_failure $?
            ;;
        suite-*)
            # A group of an edition's own tests, in its own prefix; the shared-store steps come after.
            local rest=${part#suite-} edition=${part#suite-} group=main candidate
            for candidate in "${suite_groups[@]}"; do
                if [ "$candidate" != main ] && [ "${rest%-"$candidate"}" != "$rest" ]; then
                    group=$candidate
                    edition=${rest%-"$candidate"}
                fi
            done
            # shellcheck disable=SC2086 # the selection is several arguments
            set -- ${suite_selection[$group]}
            if [ "$group" = package ]; then
                # The test tree finds the package's MQL files when it is configured, and its build
                # part left them out while the package was being laid out: configured again now,
                # with them, it builds the program that runs them.
                quietly "build/$edition-test-package-build.log" "the $edition-test build of the package's MQL program" \
                    bash -c 'cmake --preset "$0" -DKELPA_MQL_SHIPPING_RUN=ON && cmake --build --preset "$0" --target "kelpa_mql_$1_shipping"' \
                    "$edition-test" "$edition" || { counts 0 1; return; }
            fi
            local label=$edition-test
            [ "$group" = main ] || label+=-$group
            in_prefix "$(prefix_of "${part#suite-}")" run_ctest "$edition-test" "$label" "$@" -E '^editions_'
            ;;
        shared-*)
            local edition=${part#shared-}
            in_prefix "$(prefix_of "$edition")" run_ctest "$edition-test" "$edition-test-shared" -R '^editions_'
            ;;
        interop-*)
            in_prefix "$(prefix_of "$part")" run_interop "${part#interop-}"
            ;;
        fuzz-*)
            # A bounded run of the target (tools/fuzz.sh fuzzes longer); a crash fails the run.
            KELPA_FUZZ_PREBUILT=1 tools/fuzz.sh "${part#fuzz-}" "${KELPA_FUZZ_SECONDS:-45}"
            count_exit $?
            ;;
        reproducible)
            # The shipping presets built twice must give the same bytes: the package part's build
            # of this clean checkout and a fresh clone's in another folder (this tree's dist/ is
            # only read; a tree with changes has both builds made in clones).
            quietly build/reproducible.log "test: reproducible build" tests/release/reproducible_build.sh
            count_exit $?
            ;;
        format)
            quietly build/format.log "test: format (tools/check-format.sh --fix)" tools/check-format.sh
            count_exit $?
            ;;
        *)
            run_ctest "$part" "$part"
            ;;
    esac
}

if [ "${1:-}" = --part ]; then
    # tools/build.sh has laid out the package before any part that reads it: its check must find
    # it, not skip.
    export KELPA_REQUIRE_PACKAGE=1
    [ "${KELPA_TEST_NETNS:-0}" = 1 ] && ip link set lo up
    run_part "$2"
    # The processor time of the part's programs (those it waited for, so not a Wine server), in
    # seconds: the second line of what `times` prints in this shell, user and system.
    times >"$parts_dir/$2.times"
    sed -n 2p "$parts_dir/$2.times" |
        awk '{ split($1, u, "m"); split($2, s, "m"); printf "%d\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
            >"$parts_dir/$2.cpu"
    exit 0
fi

# ---- the table of parts: NAME, whether it listens on loopback, its kind, the parts it needs ------

names=()
declare -A needs=() listens=() kind=()
add_part() {
    names+=("$1")
    listens[$1]=$2
    kind[$1]=$3
    needs[$1]=${*:4}
}
# Listed in the order they are started when several are ready: the tests first, each as soon as it
# can, then the builds, those the longest chain waits for (the 32-bit test tree, which the 64-bit
# one needs, then the 64-bit one) first.
for edition in "${editions[@]}"; do
    for group in "${suite_groups[@]}"; do
        # Only the groups of the package's tests read the package.
        package=
        [ "$group" = package ] || [ "$group" = signing ] && package=package
        add_part "$(suite_part "$edition" "$group")" yes wine wine "build-$edition-test" $package
    done
done
for i in "${!editions[@]}"; do
    if [ "${sharers[i]}" != - ]; then
        add_part "shared-${editions[i]}" yes wine "suite-${editions[i]}" "suite-${sharers[i]}"
    fi
done
for edition in "${editions[@]}"; do
    add_part "interop-$edition" yes wine package wine "build-$edition-test"
done
add_part native yes cpu package build-native
add_part native-asan yes cpu package build-native-asan
# native-tsan builds the acceptance suite under ThreadSanitizer and runs its concurrency tests.
add_part native-tsan yes cpu build-native-tsan
for target in "${fuzz_targets[@]}"; do
    add_part "fuzz-$target" no cpu build-fuzz
done
add_part wine no wine
# A test tree comes after the one its edition shares the store with: the 64-bit test tree also
# runs the 32-bit test host.
for i in "${!editions[@]}"; do
    if [ "${sharers[i]}" != - ]; then
        add_part "build-${editions[i]}-test" no cpu "build-${sharers[i]}-test"
    else
        add_part "build-${editions[i]}-test" no cpu
    fi
    [ "$i" = 0 ] && add_part package no cpu
done
add_part build-native no cpu
add_part build-native-asan no cpu
add_part build-fuzz no cpu
add_part build-native-tsan no cpu
add_part reproducible yes cpu package
add_part format no cpu

# ---- running them ----------------------------------------------------------------------------

tools/install-deps.sh test || exit 1
rm -rf "$parts_dir"
mkdir -p "$parts_dir"
declare -A limit=([cpu]=${KELPA_TEST_JOBS:-$(nproc)} [wine]=${KELPA_TEST_WINE_JOBS:-$(($(nproc) + 1))})
isolate=()
if unshare --net true 2>/dev/null; then
    isolate=(unshare --net env KELPA_TEST_NETNS=1)
fi

declare -A state=() started_at=() pid_of=()
for name in "${names[@]}"; do
    state[$name]=waiting
done
running=0
cpu_total=0
declare -A running_of=([cpu]=0 [wine]=0)
listeners=0

# Whether NAME can start now: every part it needs has passed, and, without namespaces, no other
# part that listens is running. Sets blocked when a needed part failed.
ready() {
    local name=$1 need
    blocked=
    for need in ${needs[$name]}; do
        case "${state[$need]}" in
            passed) ;;
            failed | blocked) blocked=$need ;;
            *) return 1 ;;
        esac
    done
    [ -n "$blocked" ] && return 1
    [ "${#isolate[@]}" = 0 ] && [ "${listens[$name]}" = yes ] && [ "$listeners" -gt 0 ] && return 1
    return 0
}

start() {
    local name=$1 runner=()
    [ "${listens[$name]}" = yes ] && runner=("${isolate[@]}")
    "${runner[@]}" tools/test.sh --part "$name" >"$parts_dir/$name.log" 2>&1 &
    pid_of[$!]=$name
    started_at[$name]=$SECONDS
    state[$name]=running
    running=$((running + 1))
    running_of[${kind[$name]}]=$((running_of[${kind[$name]}] + 1))
    [ "${listens[$name]}" = yes ] && listeners=$((listeners + 1))
}

finish() {
    local name=$1 took=$((SECONDS - started_at[$1])) p=0 f=1 cpu=0
    [ -f "$parts_dir/$name.counts" ] && read -r p f <"$parts_dir/$name.counts"
    [ -f "$parts_dir/$name.cpu" ] && read -r cpu <"$parts_dir/$name.cpu"
    cpu_total=$((cpu_total + cpu))
    if [ "$f" = 0 ]; then state[$name]=passed; else state[$name]=failed; fi
    running=$((running - 1))
    running_of[${kind[$name]}]=$((running_of[${kind[$name]}] - 1))
    [ "${listens[$name]}" = yes ] && listeners=$((listeners - 1))
    printf '== %s (%d:%02d, processor %d:%02d)\n' "$name" $((took / 60)) $((took % 60)) $((cpu / 60)) $((cpu % 60))
    case "$name" in
        package | build-* | wine) [ "$f" = 0 ] || cat "$parts_dir/$name.log" ;;
        *) cat "$parts_dir/$name.log" ;;
    esac
}

while :; do
    progress=
    for name in "${names[@]}"; do
        [ "${state[$name]}" = waiting ] || continue
        if ready "$name"; then
            [ "${running_of[${kind[$name]}]}" -lt "${limit[${kind[$name]}]}" ] || continue
            start "$name"
            progress=yes
        elif [ -n "$blocked" ]; then
            state[$name]=blocked
            echo "== $name: not run (it needs $blocked, which ${state[$blocked]/blocked/did not run})"
            progress=yes
        fi
    done
    [ -n "$progress" ] && continue
    [ "$running" = 0 ] && break
    wait -n -p ended
    finish "${pid_of[$ended]}"
done

passed=0
failed=0
for name in "${names[@]}"; do
    if [ -f "$parts_dir/$name.counts" ]; then
        read -r p f <"$parts_dir/$name.counts"
        passed=$((passed + p))
        failed=$((failed + f))
    elif [ "${state[$name]}" != blocked ]; then
        failed=$((failed + 1))
    fi
done
echo "test: the parts took $((SECONDS / 60)):$(printf '%02d' $((SECONDS % 60))) in all, their programs" \
    "$((cpu_total / 60)):$(printf '%02d' $((cpu_total % 60))) of processor time" \
    "(at most ${limit[cpu]} building or testing natively and ${limit[wine]} under Wine at once)"
echo "tests: $passed passed, $failed failed"
[ "$failed" = 0 ]
