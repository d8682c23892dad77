#!/usr/bin/env bash
# Fuzzes the targets of fuzz/targets.table with libFuzzer (clang-14; preset `fuzz`).
#   tools/fuzz.sh [TARGET] [SECONDS]   TARGET: a name of the table or all (default all);
#                                      SECONDS per target (default 60)
#   tools/fuzz.sh --list               prints the table's names, one a line
#   tools/fuzz.sh --build              builds the targets and runs none
# With KELPA_FUZZ_PREBUILT=1 a run takes the targets as built (tools/test.sh builds them once, then
# runs the targets at the same time).
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and keeps what it finds in
# build/fuzz/corpus/<target>/, outside the repository. A crash stops the run with the input that
# caused it written to build/fuzz/crashes/ and exits non-zero. The last line of each target's run
# tells the executions reached.
set -uo pipefail
cd "$(dirname "$0")/.."

# The table's rows: each target's name and the longest input made for it.
declare -A max_len=()
names=()
while read -r name length _; do
    case "$name" in '' | '#'*) continue ;; esac
    names+=("$name")
    max_len[$name]=$length
done <fuzz/targets.table

target=${1:-all}
seconds=${2:-60}
if [ "$target" = --list ]; then
    printf '%s\n' "${names[@]}"
    exit 0
elif [ "$target" = all ] || [ "$target" = --build ]; then
    targets=("${names[@]}")
elif [ -n "${max_len[$target]:-}" ]; then
    targets=("$target")
else
    echo "fuzz: unknown target $target (${names[*]} or all)" >&2
    exit 2
fi

# shellcheck source=tools/quiet.sh
. tools/quiet.sh
build_dir=${KELPA_FUZZ_BUILD_DIR:-build/fuzz}
if [ "${KELPA_FUZZ_PREBUILT:-0}" != 1 ]; then
    quietly "$build_dir-build.log" "fuzz: the fuzz build" \
        bash -c 'cmake --preset fuzz -B "$0" && cmake --build "$0" --target kelpa_fuzz_targets' "$build_dir" || exit 1
fi
[ "$target" = --build ] && exit 0

status=0
for name in "${targets[@]}"; do
    work=$build_dir/corpus/$name
    crashes=$build_dir/crashes/$name
    mkdir -p "$work" "$crashes"
    run_log=$build_dir/$name.log
    "$build_dir/fuzz/${name}_fuzz" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" \
        -max_len="${max_len[$name]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$crashes/" >"$run_log" 2>&1
    result=$?
    runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$run_log" | grep -oE '[0-9]+$' || true)
    if [ "$result" = 0 ]; then
        echo "fuzz: $name: ${runs:-?} executions in ${seconds}s, no crash"
    else
        grep -E 'ERROR|SUMMARY|Test unit written|deadly signal' "$run_log" | head -20 >&2
        echo "fuzz: $name: FAILED after ${runs:-?} executions (log: $run_log, input in $crashes/)" >&2
        status=1
    fi
done
exit $status
