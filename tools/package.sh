#!/usr/bin/env bash
# Lays out a built dist folder as a user installs it, and archives it:
#   DIST/MQL4/Libraries/KELPA_*.dll            the 32-bit edition, for MetaTrader 4 (the win32 build)
#   DIST/MQL5/Libraries/KELPA_*.dll            the 64-bit edition, for MetaTrader 5 (the win64 build)
#   DIST/kelpa-call.exe, DIST/kelpa-call64.exe the command-line caller of each edition
#   DIST/MQL4/..., DIST/MQL5/...               headers and sample scripts (tools/package-mql.sh)
#   DIST/BUILD-INFO.txt, DIST/docs/guide.md    the build's version, hosts, compilers and commit; the user guide
#   DIST/SHA256SUMS                            the SHA-256 of every other file, as sha256sum -c reads it
#   DIST/../kelpa-<version>.zip                all of it, MQL4/ and MQL5/ at the archive's top
# Two packages of one commit are the same bytes: the archive's entries go in name order, each with
# the commit's time (SOURCE_DATE_EPOCH when set) and the same mode.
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

# The commit the package was built from, and whether the tree held changes not in it.
commit=$(git rev-parse HEAD 2>/dev/null || echo "unknown (not a git checkout)")
if [ -z "$(git status --porcelain 2>/dev/null || echo unknown)" ]; then
    tree="clean"
else
    tree="modified (changes not in the commit)"
fi
{
    echo "commit: $commit"
    echo "tree: $tree"
    # tools/build.sh names the certificate that signed the programs.
    echo "signature: ${KELPA_PACKAGE_SIGNED_BY:+Authenticode (SHA-256) by }${KELPA_PACKAGE_SIGNED_BY:-none}"
} >>"$dist/BUILD-INFO.txt"
# The archive's entry times: the commit's, which is the same in every clone; 1980-01-01, the
# earliest a zip entry holds, outside a git checkout.
entry_time=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}

sums=$(mktemp)
(cd "$dist" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) >"$sums"
mv "$sums" "$dist/SHA256SUMS"
chmod 644 "$dist/SHA256SUMS"

archive="$(dirname "$dist")/kelpa-$version.zip"
python3 - "$dist" "$archive" "$entry_time" <<'PYTHON'
import os, sys, time, zipfile
dist, archive, entry_time = sys.argv[1], sys.argv[2], int(sys.argv[3])
# A zip entry's time has no zone and starts in 1980.
stamp = max(time.gmtime(entry_time)[:6], (1980, 1, 1, 0, 0, 0))
# Every entry a regular file readable by all, whatever the umask of the build; the unpacked programs
# need no execute bit on Windows.
mode = 0o100644
names = []
for folder, _, files in os.walk(dist):
    for name in files:
        names.append(os.path.relpath(os.path.join(folder, name), dist).replace(os.sep, "/"))
with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_DEFLATED) as package:
    for name in sorted(names):
        entry = zipfile.ZipInfo(name, date_time=stamp)
        entry.create_system = 3  # Unix, so that the mode is read
        entry.external_attr = mode << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(dist, name), "rb") as f:
            package.writestr(entry, f.read())
os.replace(archive + ".tmp", archive)
PYTHON
echo "package: $dist laid out, archived as $archive"
