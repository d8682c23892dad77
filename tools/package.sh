#!/usr/bin/env bash
# Lays out a built dist folder as a user installs it, and archives it:
#   DIST/MQL4/Libraries/KELPA_*.dll            the 32-bit edition, for MetaTrader 4 (the win32 build)
#   DIST/MQL5/Libraries/KELPA_*.dll            the 64-bit edition, for MetaTrader 5 (the win64 build)
#   DIST/kelpa-call.exe, DIST/kelpa-call64.exe the command-line caller of each edition
#   DIST/MQL4/..., DIST/MQL5/...               headers and sample scripts (tools/package-mql.sh)
#   DIST/BUILD-INFO.txt, DIST/docs/guide.md    the build's version, hosts and compilers; the user guide
#   DIST/SHA256SUMS                            the SHA-256 of every other file, as sha256sum -c reads it
#   DIST/../kelpa-<version>.zip                all of it, MQL4/ and MQL5/ at the archive's top
# usage: tools/package.sh DIST
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(cd "${1:?usage: tools/package.sh DIST}" && pwd)
version=$(cat VERSION)

for libraries in MQL4/Libraries MQL5/Libraries; do
    for name in KELPA_BASE KELPA_LATTICE KELPA_COURIER KELPA_RIPTIDE KELPA_UNDERTOW KELPA_LADDER2; do
        [ -f "$dist/$libraries/$name.dll" ] || { echo "package: $dist/$libraries/$name.dll is missing" >&2; exit 1; }
    done
done
for caller in kelpa-call.exe kelpa-call64.exe; do
    [ -f "$dist/$caller" ] || { echo "package: $dist/$caller is missing" >&2; exit 1; }
done

# The headers, samples, guide and build information for both terminals (its own script, so that
# the MQL side can change without touching the DLLs' part here).
rm -f "$dist/SHA256SUMS"
tools/package-mql.sh "$dist"

sums=$(mktemp)
(cd "$dist" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) >"$sums"
mv "$sums" "$dist/SHA256SUMS"
chmod 644 "$dist/SHA256SUMS"

archive="$(dirname "$dist")/kelpa-$version.zip"
python3 - "$dist" "$archive" <<'PYTHON'
import os, sys, zipfile
dist, archive = sys.argv[1:]
names = []
for folder, _, files in os.walk(dist):
    for name in files:
        names.append(os.path.relpath(os.path.join(folder, name), dist).replace(os.sep, "/"))
with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_DEFLATED) as package:
    for name in sorted(names):
        package.write(os.path.join(dist, name), name)
os.replace(archive + ".tmp", archive)
PYTHON
echo "package: $dist laid out, archived as $archive"
