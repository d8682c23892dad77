#!/usr/bin/env bash
# Builds the commit checked out here twice with the build command (tools/build.sh, the shipping
# presets), in two folders of different paths, under different time zones and umasks, and compares
# what they made: the SHA256SUMS of the two packages (every DLL, kelpa-call, MQL file, guide and the
# build information) and the two archives, byte for byte. Both build unsigned: a signature differs
# with its certificate and time. Then the second is built again with a certificate: each signed
# file without its signature must be the unsigned one (tests/release/signing_test.py build).
# The second build is always a fresh clone. The first is this tree's own package when the tree is a
# clean checkout of the commit and its package says it was built unsigned from that commit and a
# clean tree (as the test command lays it out before it runs this): a build of the same commit in
# another folder, under the caller's time zone and umask, so the commit is not built a third time.
# Otherwise the first is a fresh clone too. The clones live in a folder of their own (default: a new
# one under /tmp), removed at the end; the dist/ of this tree is only read. Uncommitted changes are
# never built: it is the commit that must build the same.
# usage: tests/release/reproducible_build.sh [WORK]
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD) || exit 1
origin=$(git -C "$repo" rev-parse --path-format=absolute --git-common-dir) || exit 1
version=$(cat "$repo/VERSION")
work=${1:-$(mktemp -d /tmp/kelpa-reproducible.XXXXXX)}
trap 'rm -rf "$work"' EXIT

# Two folders of different depths and names, so that a path that reaches an output shows.
first=$work/one
second=$work/two/a/longer/path

# build FOLDER TZ UMASK: a clone of the commit in FOLDER, built there.
build() {
    local folder=$1
    git clone -q --shared --no-checkout "$origin" "$folder" &&
        git -C "$folder" checkout -q --detach "$commit" || return 1
    echo "reproducible: building $commit in $folder (TZ=$2, umask $3)"
    (cd "$folder" && umask "$3" && TZ=$2 CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
        tools/build.sh >"$work/build-$(basename "$folder").log" 2>&1) || {
        cat "$work/build-$(basename "$folder").log"
        echo "reproducible: the build in $folder failed"
        return 1
    }
}

# Whether this tree's package is an unsigned build of the commit from a clean tree, in this tree's
# folder (both builds compared are unsigned: a signature differs with its certificate and time).
tree_package_is_the_commits() {
    [ -z "$(git -C "$repo" status --porcelain)" ] &&
        [ -f "$repo/kelpa-$version.zip" ] &&
        grep -qx "commit: $commit" "$repo/dist/BUILD-INFO.txt" 2>/dev/null &&
        grep -qx "tree: clean" "$repo/dist/BUILD-INFO.txt" &&
        grep -qx "signature: none" "$repo/dist/BUILD-INFO.txt"
}

if tree_package_is_the_commits; then
    first=$repo
    echo "reproducible: the first build is this tree's package of $commit, in $first"
else
    build "$first" UTC 022 || exit 1
fi
build "$second" Pacific/Auckland 077 || exit 1

status=0
if cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS"; then
    echo "reproducible: SHA256SUMS equal ($(wc -l <"$first/dist/SHA256SUMS") files)"
else
    echo "reproducible: SHA256SUMS differ; the files that differ:"
    diff "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" | sed -n 's/^< [0-9a-f]*  /    /p'
    status=1
fi
if cmp -s "$first/kelpa-$version.zip" "$second/kelpa-$version.zip"; then
    echo "reproducible: kelpa-$version.zip equal ($(sha256sum <"$first/kelpa-$version.zip" | cut -c1-16)...)"
else
    echo "reproducible: kelpa-$version.zip differs"
    status=1
fi
# The build information names the commit, and a fresh clone is clean.
for wanted in "commit: $commit" "tree: clean"; do
    grep -qx "$wanted" "$first/dist/BUILD-INFO.txt" || { echo "reproducible: BUILD-INFO.txt lacks \"$wanted\""; status=1; }
done
[ "$status" = 0 ] && echo "reproducible: ok"

# The second clone's build command again, now with a code-signing certificate, then with an expired one.
python3 "$second/tests/release/signing_test.py" build --tree "$second" --unsigned "$first/dist" || status=1
exit "$status"
