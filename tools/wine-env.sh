#!/usr/bin/env bash
# Prepares this machine to run the Windows test hosts of both editions, then runs a command there.
#   tools/wine-env.sh setup          register qemu-i386 for 32-bit ELF and create the Wine prefix once
#   tools/wine-env.sh run CMD ...    run CMD (typically: wine host.exe ...) with the prefix selected,
#                                    its server and Wine's own programs started first (see below)
#   tools/wine-env.sh restart        stop the wineserver and wait, so the registry reaches the disk
# One prefix of the 64-bit kind serves both editions, as a 64-bit Windows does: 64-bit programs run
# natively, 32-bit ones under WoW64, and both see one HKEY_CURRENT_USER\Software. The machine cannot
# execute 32-bit x86 code itself: Wine's 32-bit loader runs through qemu-user.
set -euo pipefail

# Not the path of the older 32-bit-only prefix: a prefix keeps the kind it was created with, so an
# old one must never be taken for this one.
export WINEPREFIX=${KELPA_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kelpa/wine-prefix-win64}
export WINEDEBUG=-all
export WINEARCH=win64
unset DISPLAY

register_qemu() {
    local entry=/proc/sys/fs/binfmt_misc/qemu-i386
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    # The F flag keeps the interpreter opened at registration, so an entry from an older qemu
    # must be removed before ours is registered. A kernel-wide setting, lost on reboot.
    if [ -e "$entry" ] && grep -q '^interpreter /usr/bin/qemu-i386$' "$entry" && grep -q '^enabled' "$entry"; then
        return 0
    fi
    [ -e "$entry" ] && echo -1 >"$entry"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
        >/proc/sys/fs/binfmt_misc/register
}

create_prefix() {
    # A prefix of the 64-bit kind records its 32-bit system folder; one without it is remade.
    [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
}

# How long a server started here stays up once no program runs: longer than any pause between the
# programs of one group of tests, so that Wine's own programs are not started again in the middle of
# it by a program whose output a test reads. The test command stops the server after each group.
SERVER_IDLE_SECONDS=60
# Where Wine's own programs write: their faults are Wine's, kept here for whoever looks into a run.
system_log=$WINEPREFIX/kelpa-wine-programs.log

# Wine starts its own programs (services, rpcss, plugplay, explorer and the device hosts) with the
# first program a new server runs, and they keep that program's standard output and error for as
# long as the server runs. A message one of them prints (a fault of Wine's own: seen once as
# "wine: Unhandled page fault ...") then lands in the output of a program of ours that a test
# compares with what it must print. So a server is started here when none runs, and a program that
# does nothing starts Wine's own, with their output in the log, before CMD runs. The lock keeps two
# runs that begin at once from each taking the other's start for its own.
start_server_quietly() {
    [ -d "$WINEPREFIX" ] || return 0
    local lock
    exec {lock}>"$WINEPREFIX/kelpa-start.lock"
    flock "$lock"
    # Exit status 0: a new server was started here; 2: one runs already. Neither it nor Wine's
    # programs may keep the lock's file open: they would hold the lock for as long as they run.
    if wineserver -p"$SERVER_IDLE_SECONDS" </dev/null >>"$system_log" 2>&1 {lock}>&-; then
        wine cmd.exe /c exit </dev/null >>"$system_log" 2>&1 {lock}>&- || true
    fi
    exec {lock}>&-
}

case "${1:-}" in
    setup)
        register_qemu
        create_prefix
        ;;
    run)
        shift
        start_server_quietly
        exec "$@"
        ;;
    restart)
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        ;;
    *)
        echo "usage: $0 setup | run CMD... | restart" >&2
        exit 2
        ;;
esac
