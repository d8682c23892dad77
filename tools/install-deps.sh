#!/usr/bin/env bash
# Installs what the builds and the tests need on a Debian 12 machine (run as root).
#   tools/install-deps.sh build   the cross compiler of every edition (cmake/editions.table), cmake and python3
#   tools/install-deps.sh test    the above, plus Wine (64-bit and 32-bit) and qemu-user from bookworm-backports
# Idempotent and quiet: nothing is fetched when everything is already present.
set -euo pipefail

want=${1:-build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run_quiet() {
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "install-deps: failed: $*" >&2
        exit 1
    fi
}

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
    done
}

apt_updated=0
apt_update_once() {
    if [ "$apt_updated" = 0 ]; then
        # A third-party source that cannot be reached must not stop the Debian ones from updating.
        DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$log" 2>&1 || true
        apt_updated=1
    fi
}

apt_install() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    apt_update_once
    # shellcheck disable=SC2086
    run_quiet env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# python3 writes the package archive (tools/package.py) and reads the edition table, which names
# each edition's cross compiler; git names the commit built; openssl and osslsigncode check the
# code-signing certificate and sign (tools/sign.sh), and the tests make one.
apt_install python3
mapfile -t compiler_packages < <(python3 "$(dirname "$0")/editions.py" compiler_package)
build_packages=(cmake ninja-build "${compiler_packages[@]}" python3 git openssl osslsigncode)
apt_install "${build_packages[@]}"
[ "$want" = build ] && exit 0

# Tests: the DLLs run under bookworm's Wine in one prefix of the 64-bit kind; its 32-bit loader runs through
# qemu-user 10 from bookworm-backports (bookworm's own qemu 7.2 is too slow and crashes there).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt_updated=0
fi
if [ ! -e /etc/apt/sources.list.d/backports.list ]; then
    # The same mirror as the machine's own Debian sources.
    mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" \
        >/etc/apt/sources.list.d/backports.list
    apt_updated=0
fi
# openssl makes the HTTPS tests' certificate authority (tools/test-ca.sh); python3's ssl module is
# their TLS peer. tools/test.sh gives each part that listens on loopback a network namespace of its
# own (unshare, and ip to bring its loopback up).
apt_install wine wine64 wine32:i386 clang-14 libclang-rt-14-dev clang-format-14 googletest libgtest-dev libgmock-dev curl python3 \
    openssl util-linux iproute2

qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
case "$qemu_version" in
    1:10.*) ;;
    *)
        apt_update_once
        run_quiet env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            -t bookworm-backports qemu-user
        ;;
esac

# The interop run's real HTTP servers (tools/interop.sh; a bounded run is part of the tests). The
# run starts its own instance of each on a loopback address; the packages' own services would
# listen on every address of the machine, so they are kept from starting while installing, and
# stopped should one have started anyway.
interop_packages=(nginx-light libnginx-mod-http-echo apache2 lighttpd lighttpd-mod-openssl)
if [ -n "$(missing_packages "${interop_packages[@]}")" ]; then
    policy=/usr/sbin/policy-rc.d
    made_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# No service starts while the project installs its test servers.\nexit 101\n' >"$policy"
        chmod 755 "$policy"
        made_policy=1
    fi
    apt_install "${interop_packages[@]}"
    [ "$made_policy" = 1 ] && rm -f "$policy"
    for service in nginx apache2 lighttpd; do
        service "$service" stop >/dev/null 2>&1 || true
    done
fi
# Node.js: the machine's own when it has one, else Debian's.
command -v node >/dev/null 2>&1 || apt_install nodejs
