#!/usr/bin/env bash
# Builds both editions of the six shipping DLLs and their kelpa-call into dist/: the 32-bit one for
# MetaTrader 4 in dist/MQL4/Libraries with dist/kelpa-call.exe, the 64-bit one for MetaTrader 5 in
# dist/MQL5/Libraries with dist/kelpa-call64.exe. Then lays dist/ out as a user installs it and
# archives and checks it (tools/package.py), installing the cross compilers first if needed.
# With a code-signing certificate named by the environment (tools/sign.sh: KELPA_SIGN_PKCS12 and
# KELPA_SIGN_PASSWORD, or KELPA_SIGN_CERT and KELPA_SIGN_KEY), every DLL and kelpa-call is signed
# before the checksums are taken; a certificate that cannot sign stops the build, and no package is
# left in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/quiet.sh
. tools/quiet.sh

tools/install-deps.sh build
mkdir -p build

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
    rm -f dist/kelpa-call*.exe dist/MQL4/Libraries/*.dll dist/MQL5/Libraries/*.dll build/dist-signed
fi
signed_by=""
if tools/sign.sh given; then
    signed_by=$(tools/sign.sh check) || remove_package
fi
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
if [ -n "$signed_by" ]; then
    touch build/dist-signed
    tools/sign.sh sign "$PWD/dist" >/dev/null || remove_package
fi
# dist/ as a user installs it (the include files, samples, guide and checksums beside the DLLs
# and kelpa-call), its archive next to it, and the check of both.
KELPA_PACKAGE_SIGNED_BY=$signed_by quietly build/package.log "build: packaging" tools/package.py "$PWD/dist" || exit 1
echo "build: the package is in dist/ (guide: dist/docs/guide.md), archived as kelpa-$(cat VERSION).zip:"
ls dist/kelpa-call*.exe dist/MQL4/Libraries/*.dll dist/MQL5/Libraries/*.dll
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
