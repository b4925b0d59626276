#!/usr/bin/env bash
# The Debian package is reproducible: scripts/package.sh run twice on the
# commit the tree is at, from two checkouts in different folders, one after
# the other, with another umask, time zone and locale, gives the same .deb,
# byte for byte. Prints both checksums; where they differ, diffoscope's
# report when it is installed, else which members differ.
#
#   tests/app/reproducible.sh SOURCE_DIR
#
# Uncommitted changes are not part of the builds. Skipped (77) outside a git
# checkout.
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: reproducible.sh SOURCE_DIR" >&2; exit 2; }
source_dir=$1
say() { printf '%s\n' "$*" >&2; }
command -v git >/dev/null 2>&1 && commit=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null) ||
    { say "reproducible: SKIP: not a git checkout"; exit 77; }

work=$(mktemp -d /tmp/sondrix-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

# build TREE BUILD_DIR ENV...: the commit checked out at TREE, packaged in BUILD_DIR.
build() {
    local tree=$1 dir=$2
    shift 2
    git init -q "$tree" && git -C "$tree" fetch -q "$source_dir" "$commit" 2>/dev/null ||
        git -C "$tree" fetch -q "$source_dir" HEAD || return 1
    git -C "$tree" -c advice.detachedHead=false checkout -q FETCH_HEAD || return 1
    (cd "$tree" && env "$@" bash -c 'umask "$UMASK" && scripts/package.sh "$0"' "$dir" > "$work/out" 2> "$work/build.log") ||
        { tail -30 "$work/build.log" >&2; return 1; }
    tail -1 "$work/out"
}
say "== first build: $commit"
first=$(build "$work/a" build-package UMASK=022 TZ=UTC LC_ALL=C.UTF-8) || { say "FAIL: first build"; exit 1; }
cp "$first" "$work/first.deb"
say "== second build, elsewhere and later"
second=$(build "$work/checkout/b" "$work/elsewhere/build" UMASK=002 TZ=Pacific/Kiritimati LC_ALL=C) ||
    { say "FAIL: second build"; exit 1; }

sha256sum "$work/first.deb" "$second" | sed "s|$work/||" >&2
if cmp -s "$work/first.deb" "$second"; then
    say "reproducible: $(basename "$second") is the same, byte for byte"
    exit 0
fi
say "FAIL: the two packages differ"
if command -v diffoscope >/dev/null 2>&1; then
    diffoscope --text - "$work/first.deb" "$second" | head -200 >&2
else
    for deb in "$work/first.deb" "$second"; do
        mkdir -p "$deb.x" && (cd "$deb.x" && ar x "$deb" && mkdir data && tar -xf data.tar.* -C data)
    done
    diff -r "$work/first.deb.x" "$second.x" >&2
fi
exit 1
