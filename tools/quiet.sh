# Sourced by the scripts in tools/: one way to run a step quietly.
#   quietly LOG WHAT COMMAND...   runs COMMAND with its output in LOG; when it fails, shows LOG and
#                                 "WHAT failed (log: LOG)" on standard error and returns non-zero.
#   build_preset PRESET [ARGS...] configures and builds PRESET quietly (log: build/PRESET-build.log);
#                                 ARGS go to the configure step.
quietly() {
    local log=$1 what=$2
    shift 2
    mkdir -p "$(dirname "$log")"
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "$what failed (log: $log)" >&2
        return 1
    fi
}

build_preset() {
    local preset=$1
    shift
    quietly "build/$preset-build.log" "the $preset build" \
        bash -c 'cmake --preset "$0" "${@}" && cmake --build --preset "$0"' "$preset" "$@"
}
