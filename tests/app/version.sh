#!/usr/bin/env bash
# One version, from project(VERSION) in CMakeLists.txt, and one release date,
# the commit's: --version, the package, the AppStream release, the manual
# page's header and the change log's top entry all carry them.
#
#   tests/app/version.sh PROGRAM BUILD_DIR SOURCE_DIR
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: version.sh PROGRAM BUILD_DIR SOURCE_DIR" >&2; exit 2; }
program=$1 build=$2 source=$3
FAILED=0
fail() { echo "FAIL: $*" >&2; FAILED=1; }
expect_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }

version=$(sed -nE 's/^project\(Sondrix2 VERSION ([0-9][0-9.]*)[ )].*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || { fail "no project(Sondrix2 VERSION ...) in CMakeLists.txt"; exit 1; }
metainfo=$build/packaging/org.example.sondrix2.metainfo.xml
manual=$build/packaging/sondrix2.1
changelog=$build/packaging/changelog

expect_eq "--version" "$("$program" --version)" "sondrix2 $version"
expect_eq "package version" "$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")" "$version"
release=$(grep -m1 '<release ' "$metainfo")
expect_eq "AppStream release version" "$(sed -n 's/.* version="\([^"]*\)".*/\1/p' <<<"$release")" "$version"
expect_eq "manual page header" "$(sed -n 's/^\.TH SONDRIX2 1 "[^"]*" "\([^"]*\)".*/\1/p' "$manual")" "Sondrix2 $version"
expect_eq "change log's top entry" "$(head -1 "$changelog" | sed -n 's/^sondrix2 (\([^)]*\)).*/\1/p')" "$version"
duplicates=$(sed -n 's/^sondrix2 (\([^)]*\)).*/\1/p' "$changelog" | sort | uniq -d)
expect_eq "change log versions given twice (a new top entry whose old one kept @PROJECT_VERSION@?)" "$duplicates" ""

# The release date: the AppStream release's, the manual page's and the change
# log's top entry's are the commit's.
date=$(sed -n 's/.* date="\([^"]*\)".*/\1/p' <<<"$release")
[[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "AppStream release date '$date'"
expect_eq "manual page date" "$(sed -n 's/^\.TH SONDRIX2 1 "\([^"]*\)".*/\1/p' "$manual")" "$date"
entry_time=$(grep -m1 '^ -- ' "$changelog" | sed 's/.*>  //')
expect_eq "change log's top entry date" "$(TZ=UTC date -d "$entry_time" +%F 2>/dev/null)" "$date"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
    expect_eq "release date is the commit's" "$date" "$(TZ=UTC date -d "@$commit" +%F)"
fi

if command -v appstreamcli >/dev/null 2>&1; then
    out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
    grep -qE '^[EWIP]: ' <<<"$out" && fail "appstreamcli validate has remarks: $out"
else
    echo "note: appstreamcli missing (scripts/deps.sh --test), the metainfo is not validated"
fi

[ "$FAILED" = 0 ] && echo "version: $version, released $date, the same everywhere"
exit "$FAILED"
