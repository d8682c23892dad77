#!/usr/bin/env bash
# The MQL part of a package (tools/package.sh runs it): the folders a user copies into a terminal's
# data folder, the guide, and the build information.
#   DIST/MQL4/Include/Kelpa/*.mqh      the headers (one per library, and the shared ones)
#   DIST/MQL4/Scripts/Kelpa/*.mq4      one sample script per library
#   DIST/MQL5/Include/Kelpa/*.mqh      the same headers: each serves both terminals
#   DIST/MQL5/Scripts/Kelpa/*.mq5      the same samples
#   DIST/MQL{4,5}/Include/Kelpa/KelpaBuild.mqh   the version and download hosts of this build
#   DIST/BUILD-INFO.txt                the version, the two download hosts and the compilers
#   DIST/docs/guide.md                 the user guide
#   DIST/README.txt                    what is where, which folder goes into which terminal
# The DLLs in MQL4/Libraries and MQL5/Libraries are laid out by tools/package.sh, not here.
#
# The download hosts and compilers are read from the CMake build folders that made the DLLs
# (KELPA_PACKAGE_BUILD_DIRS, blank-separated; by default build/win32 and build/win64, those that exist).
# usage: tools/package-mql.sh DIST
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(cd "${1:?usage: tools/package-mql.sh DIST}" && pwd)
version=$(cat VERSION)

build_dirs=()
for dir in ${KELPA_PACKAGE_BUILD_DIRS:-build/win32 build/win64}; do
    [ -f "$dir/CMakeCache.txt" ] && build_dirs+=("$dir")
done
[ ${#build_dirs[@]} -gt 0 ] || { echo "package: no CMake build folder (build/win32) to read the hosts from" >&2; exit 1; }

# A setting of the CMake cache, which all the build folders must agree on.
cache_value() {
    local name=$1 value="" dir found
    for dir in "${build_dirs[@]}"; do
        found=$(sed -n "s/^$name:[A-Z]*=//p" "$dir/CMakeCache.txt")
        [ -n "$found" ] || { echo "package: $dir does not set $name" >&2; exit 1; }
        [ -z "$value" ] || [ "$value" = "$found" ] ||
            { echo "package: the build folders disagree on $name ($value, $found)" >&2; exit 1; }
        value=$found
    done
    printf '%s' "$value"
}
grid_host=$(cache_value KELPA_GRID_SETTINGS_HOST)
member_host=$(cache_value KELPA_MEMBER_AREA_HOST)

# The defaults are names in the reserved .example domain, which never resolves.
is_placeholder() { case "$1" in *.example | *.example:*) return 0 ;; *) return 1 ;; esac; }

# Whatever an earlier package held is replaced, so that nothing removed from the sources stays.
rm -rf "$dist/MQL4/Include/Kelpa" "$dist/MQL4/Scripts/Kelpa" "$dist/MQL4/Experts/Kelpa" \
    "$dist/MQL5/Include/Kelpa" "$dist/MQL5/Scripts/Kelpa" "$dist/docs" "$dist/BUILD-INFO.txt" \
    "$dist/README.txt"
for terminal in MQL4 MQL5; do
    mkdir -p "$dist/$terminal/Include/Kelpa" "$dist/$terminal/Scripts/Kelpa"
    cp mql/Include/Kelpa/*.mqh "$dist/$terminal/Include/Kelpa/"
    {
        echo "// The build these files came with, written when the package was made."
        echo "#ifndef KELPA_BUILD_MQH"
        echo "#define KELPA_BUILD_MQH"
        echo "#define KELPA_BUILD_VERSION \"$version\""
        echo "#define KELPA_BUILD_GRID_SETTINGS_HOST \"$grid_host\""
        echo "#define KELPA_BUILD_MEMBER_AREA_HOST \"$member_host\""
        if is_placeholder "$grid_host"; then
            echo "// A placeholder that never resolves: grabWeb of this build reaches no server."
            echo "#define KELPA_GRID_SETTINGS_HOST_IS_PLACEHOLDER"
        fi
        if is_placeholder "$member_host"; then
            echo "// A placeholder that never resolves: COURIER1 of this build reaches no server."
            echo "#define KELPA_MEMBER_AREA_HOST_IS_PLACEHOLDER"
        fi
        echo "#endif"
    } >"$dist/$terminal/Include/Kelpa/KelpaBuild.mqh"
done
for sample in mql/Scripts/Kelpa/*_Sample.mq4; do
    name=$(basename "$sample" .mq4)
    cp "$sample" "$dist/MQL4/Scripts/Kelpa/$name.mq4"
    cp "$sample" "$dist/MQL5/Scripts/Kelpa/$name.mq5"
done
mkdir -p "$dist/docs"
cp docs/guide.md "$dist/docs/"
cp docs/README.txt "$dist/README.txt"

# How a host is reached: a host setting that begins with "https://" (in any case) is fetched over
# HTTPS, any other by plain HTTP.
scheme_of() {
    case "$1" in
        [Hh][Tt][Tt][Pp][Ss]://*) echo "HTTPS" ;;
        *) echo "plain HTTP" ;;
    esac
}
host_line() {
    if is_placeholder "$2"; then
        echo "$1: $2 ($(scheme_of "$2"); a placeholder that never resolves: $3 of this build reaches no server)"
    else
        echo "$1: $2 ($(scheme_of "$2"))"
    fi
}
{
    echo "version: $version"
    host_line "grid settings host" "$grid_host" grabWeb
    host_line "member area host" "$member_host" COURIER1
    for dir in "${build_dirs[@]}"; do
        compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
        [ -n "$compiler" ] || { echo "package: no compiler recorded in $dir" >&2; exit 1; }
        echo "compiler ($(basename "$dir")): $("$compiler" --version | head -n 1)"
    done
} >"$dist/BUILD-INFO.txt"

if is_placeholder "$grid_host" || is_placeholder "$member_host"; then
    echo "package: this build uses placeholder download hosts ($grid_host, $member_host):" \
        "grabWeb and COURIER1 reach no server (see BUILD-INFO.txt)"
fi
