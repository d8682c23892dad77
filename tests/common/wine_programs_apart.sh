#!/usr/bin/env bash
# Wine's own programs (services, explorer, rpcss, the device hosts) keep the standard output and
# error of the program that started them, for as long as the Wine server runs; a fault of theirs
# printed there would show in a test's comparison as if our program had printed it. The run command
# of the tests starts them first, into the prefix's log. Shown from the server's start, the case in
# which they begin: once the program has ended, no process may still hold the file its standard
# error went to.
#   tests/common/wine_programs_apart.sh RUN...     RUN: the tests' command that runs a Windows program
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
"$here/tools/wine-env.sh" restart
"$@" cmd.exe /c exit 2>"$errors" </dev/null >/dev/null
holders=()
for process in /proc/[0-9]*; do
    for fd in "$process"/fd/*; do
        if [ "$(readlink "$fd" 2>/dev/null)" = "$errors" ]; then
            holders+=("${process#/proc/} $(tr '\0' ' ' <"$process/cmdline" 2>/dev/null | sed 's/ *$//')")
            break
        fi
    done
done
if [ "${#holders[@]}" != 0 ]; then
    echo "FAILED: still holding the standard error of a program that has ended: $(IFS=';'; echo "${holders[*]}")"
    exit 1
fi
echo "ok: no process holds the ended program's standard error"
