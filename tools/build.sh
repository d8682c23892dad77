#!/usr/bin/env bash
# Builds both editions of the six shipping DLLs and their kelpa-call into dist/: the 32-bit one for
# MetaTrader 4 in dist/MQL4/Libraries with dist/kelpa-call.exe, the 64-bit one for MetaTrader 5 in
# dist/MQL5/Libraries with dist/kelpa-call64.exe. Then lays dist/ out as a user installs it and
# archives it (tools/package.sh), installing the cross compilers first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

tools/install-deps.sh build
mkdir -p build
# DLLs at the top of dist/ are from the layout before the two editions: not part of the package.
rm -f dist/*.dll
# The shipping settings, whatever an earlier build left in the cache: each edition's DLLs go to its
# folder of dist/, and the two download hosts are taken from the environment variables of the same
# names, or else are the build's defaults (README.md).
host_settings=()
for setting in KELPA_GRID_SETTINGS_HOST KELPA_MEMBER_AREA_HOST; do
    if [ -n "${!setting:-}" ]; then
        host_settings+=("-D$setting=${!setting}")
    else
        host_settings+=("-U$setting")
    fi
done
build_preset win32 -DKELPA_DIST_DIR="$PWD/dist/MQL4/Libraries" -DKELPA_CALL_DIR="$PWD/dist" \
    "${host_settings[@]}" || { echo "build: failed" >&2; exit 1; }
build_preset win64 -DKELPA_DIST_DIR="$PWD/dist/MQL5/Libraries" -DKELPA_CALL_DIR="$PWD/dist" \
    "${host_settings[@]}" || { echo "build: failed" >&2; exit 1; }
# dist/ as a user installs it (the include files, samples, guide and checksums beside the DLLs
# and kelpa-call), and its archive next to it.
quietly build/package.log "build: packaging" tools/package.sh "$PWD/dist" || exit 1
echo "build: the package is in dist/ (guide: dist/docs/guide.md), archived as kelpa-$(cat VERSION).zip:"
ls dist/kelpa-call*.exe dist/MQL4/Libraries/*.dll dist/MQL5/Libraries/*.dll
# Said last, where it is seen: a build with the placeholder download hosts cannot download.
if grep -q "reaches no server" dist/BUILD-INFO.txt; then
    grep "reaches no server" dist/BUILD-INFO.txt | sed 's/^/build: /'
    echo "build: set KELPA_GRID_SETTINGS_HOST and KELPA_MEMBER_AREA_HOST to the real hosts for a shipping build"
fi
