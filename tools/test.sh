#!/usr/bin/env bash
# Runs every test (the map of test programs is in README.md, "The test map"): the native
# suites (plain, and under AddressSanitizer with UndefinedBehaviorSanitizer, and the concurrency
# tests under ThreadSanitizer), the check of the shipping binaries and the package, the acceptance
# suite of each Windows edition under Wine against its test build and its shipping DLLs, the store
# shared by the two editions, a bounded interop run against real HTTP servers, a bounded run of
# each fuzz target, and the format check. Installs what it needs first (as root). Every result is
# counted one way: each ctest test from ctest's own JUnit report, each cell of the interop run from
# its last line, and each fuzz target and the format check by its exit code. Prints
# "tests: N passed, N failed" and exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

tools/install-deps.sh test || exit 1
mkdir -p build

passed=0
failed=0

# One result that is a command's exit code.
count_exit() {
    if [ "$1" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
}

# Runs one preset's ctest tests and adds its JUnit report to the counts. A run that writes no
# report counts as one failure. A ctest test that ran a whole GoogleTest suite in a Windows host
# left that suite's own report in build/PRESET/gtest-reports/, named after it: there each case
# counts, and a failed ctest test whose report shows no failed case (a crash, say) one more.
run_ctest() {
    local preset=$1 log=build/$1-ctest.log junit=$PWD/build/$1-junit.xml reports=$PWD/build/$1/gtest-reports counts
    echo "== $preset"
    rm -f "$junit"
    rm -rf "$reports"
    ctest --preset "$preset" --output-junit "$junit" >"$log" 2>&1
    local ctest_status=$?
    if ! counts=$(python3 - "$junit" "$reports" <<'PYTHON'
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
        echo "test: $preset wrote no test report (the whole output: $log)"
        failed=$((failed + 1))
        return
    fi
    read -r p f s <<<"$counts"
    # A test ctest could not start at all is reported as not run, not as failed: ctest's own exit
    # code still tells.
    if [ "$ctest_status" != 0 ] && [ "$f" = 0 ]; then
        f=1
    fi
    echo "$preset: $p passed, $f failed, $s skipped"
    passed=$((passed + p))
    failed=$((failed + f))
    if [ "$f" != 0 ]; then
        grep -E '(\[  FAILED  \]|Failure|error:|ERROR|Sanitizer|^[0-9]+% tests passed|The following tests FAILED|^\s+[0-9]+ - )' "$log" | head -100
        echo "(the whole output: $log)"
    fi
}

# A bounded interop run (tools/interop.sh runs longer): both editions' shipping web client against
# real HTTP servers, each edition's cell one result, read from the run's last line.
run_interop() {
    local log=build/interop.log counts
    echo "== interop"
    KELPA_INTEROP_PREBUILT=1 tools/interop.sh "${KELPA_INTEROP_REQUESTS:-30}" "${KELPA_INTEROP_TLS_REQUESTS:-5}" \
        >"$log" 2>&1
    counts=$(sed -n 's/^interop: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$log" | tail -1)
    if [ -z "$counts" ]; then
        tail -40 "$log"
        echo "test: the interop run counted nothing (the whole output: $log)"
        failed=$((failed + 1))
        return
    fi
    read -r p f <<<"$counts"
    echo "interop: $p passed, $f failed"
    passed=$((passed + p))
    failed=$((failed + f))
    if [ "$f" != 0 ]; then
        cat "$log"
    fi
}

# The shipping DLLs of both editions first, as the README's build command makes them: the binary
# check of the native suites reads them from dist/, and each Windows host runs its suite against
# them as well as against its test build's DLLs, whose download hosts are 127.0.0.1 (kept in
# each test tree's libraries/ folder, never in dist/).
tools/build.sh >/dev/null || exit 1
# tools/build.sh has laid out the package: its check must find it, not skip.
export KELPA_REQUIRE_PACKAGE=1
# Every edition of the edition table, in its order: the 64-bit test tree also runs the 32-bit test
# host, for the store both editions share, so an edition comes after the one it shares it with.
mapfile -t editions < <(python3 tools/editions.py edition)
for edition in "${editions[@]}"; do
    build_preset "$edition-test" || exit 1
done
# native-tsan builds the acceptance suite under ThreadSanitizer and runs its concurrency tests.
for preset in native native-asan native-tsan; do
    if build_preset "$preset"; then
        run_ctest "$preset"
    else
        failed=$((failed + 1))
    fi
done

if tools/wine-env.sh setup; then
    for edition in "${editions[@]}"; do
        run_ctest "$edition-test"
    done
    run_interop
    tools/wine-env.sh restart
else
    echo "test: could not prepare Wine" >&2
    failed=$((failed + 1))
fi

# The shipping presets built twice, in two fresh clones of the commit, must give the same bytes
# (this tree's dist/ is not touched).
echo "== reproducible"
quietly build/reproducible.log "test: reproducible build" tests/release/reproducible_build.sh
count_exit $?

# A bounded run of each fuzz target (tools/fuzz.sh fuzzes longer); a crash fails the run.
echo "== fuzz"
for target in response_reader store tls_records exchange; do
    tools/fuzz.sh "$target" "${KELPA_FUZZ_SECONDS:-45}"
    count_exit $?
done

echo "== format"
quietly build/format.log "test: format (tools/check-format.sh --fix)" tools/check-format.sh
count_exit $?

echo "tests: $passed passed, $failed failed"
[ "$failed" = 0 ]
