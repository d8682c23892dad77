#!/usr/bin/env bash
# Builds every edition of the six shipping DLLs (the rows of cmake/editions.table) and its
# kelpa-call into dist/: the 32-bit one for MetaTrader 4 in dist/MQL4/Libraries with
# dist/kelpa-call.exe, the 64-bit one for MetaTrader 5 in dist/MQL5/Libraries with
# dist/kelpa-call64.exe. Then lays dist/ out as a user installs it and archives and checks it
# (tools/package.py), installing the cross compilers first if needed.
# `tools/build.sh --list` prints each edition's preset and folders, and builds nothing.
# With a code-signing certificate named by the environment (tools/sign.sh: KELPA_SIGN_PKCS12 and
# KELPA_SIGN_PASSWORD, or KELPA_SIGN_CERT and KELPA_SIGN_KEY), every DLL and kelpa-call is signed
# before the checksums are taken; a certificate that cannot sign stops the build, and no package is
# left in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

# The listing needs no compiler; python3, which reads the edition table, is installed with them.
[ "${1:-}" = --list ] || tools/install-deps.sh build
# Each edition's preset, library folder of the package and kelpa-call, from the edition table.
mapfile -t editions < <(python3 tools/editions.py edition)
mapfile -t terminals < <(python3 tools/editions.py terminal)
mapfile -t callers < <(python3 tools/editions.py caller)
if [ "${1:-}" = --list ]; then
    for i in "${!editions[@]}"; do
        echo "${editions[i]}: preset ${editions[i]}, dist/${terminals[i]}/Libraries, dist/${callers[i]}.exe"
    done
    exit 0
fi
mkdir -p build
libraries=()
for terminal in "${terminals[@]}"; do
    libraries+=("dist/$terminal/Libraries")
done

# A signing build checks its certificate before anything is built; when it cannot sign, the package
# of an earlier build goes too, so that nothing unsigned or half-signed is taken for this release.
remove_package() {
    rm -rf dist "kelpa-$(cat VERSION).zip"
    echo "build: stopped: the programs cannot be signed (above); dist/ holds no package" >&2
    exit 1
}
# Programs signed by an earlier build are newer than their objects, so the linker would leave them
# as they are: they go, to be linked afresh (and signed again, or not).
if [ -e build/dist-signed ]; then
    for folder in "${libraries[@]}"; do
        rm -f "$folder"/*.dll
    done
    rm -f dist/kelpa-call*.exe build/dist-signed
fi
signed_by=""
if tools/sign.sh given; then
    signed_by=$(tools/sign.sh check) || remove_package
fi
# DLLs at the top of dist/ are from the layout before the two editions: not part of the package.
rm -f dist/*.dll
# The shipping settings, whatever an earlier build left in the cache: each edition's DLLs go to its
# folder of the package in dist/, and the two download hosts are taken from the environment variables of the same
# names, or else are the build's defaults (README.md).
host_settings=()
for setting in KELPA_GRID_SETTINGS_HOST KELPA_MEMBER_AREA_HOST; do
    if [ -n "${!setting:-}" ]; then
        host_settings+=("-D$setting=${!setting}")
    else
        host_settings+=("-U$setting")
    fi
done
for edition in "${editions[@]}"; do
    build_preset "$edition" -DKELPA_PACKAGE_DIR="$PWD/dist" "${host_settings[@]}" ||
        { echo "build: failed" >&2; exit 1; }
done
if [ -n "$signed_by" ]; then
    touch build/dist-signed
    tools/sign.sh sign "$PWD/dist" >/dev/null || remove_package
fi
# dist/ as a user installs it (the include files, samples, guide and checksums beside the DLLs
# and kelpa-call), its archive next to it, and the check of both.
KELPA_PACKAGE_SIGNED_BY=$signed_by quietly build/package.log "build: packaging" tools/package.py "$PWD/dist" || exit 1
echo "build: the package is in dist/ (guide: dist/docs/guide.md), archived as kelpa-$(cat VERSION).zip:"
for i in "${!editions[@]}"; do
    ls "dist/${callers[i]}.exe" "${libraries[i]}"/*.dll
done
# Said last, where it is seen: a build with the placeholder download hosts cannot download.
if grep -q "reaches no server" dist/BUILD-INFO.txt; then
    grep "reaches no server" dist/BUILD-INFO.txt | sed 's/^/build: /'
    echo "build: set KELPA_GRID_SETTINGS_HOST and KELPA_MEMBER_AREA_HOST to the real hosts for a shipping build"
fi
if [ -n "$signed_by" ]; then
    echo "build: every DLL and kelpa-call is signed (Authenticode, SHA-256) by $signed_by"
else
    echo "build: the DLLs and kelpa-call are not signed: set KELPA_SIGN_PKCS12 and KELPA_SIGN_PASSWORD" \
        "(or KELPA_SIGN_CERT and KELPA_SIGN_KEY) to sign a release"
fi
