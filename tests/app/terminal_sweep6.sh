#!/usr/bin/env bash
# The terminal sweep of the real program on the IPv6 lab's link, with no
# display: a link sweep, IPv6 hosts and names, and a bad interface.
#
#   tests/lab/lab6.sh run terminal_sweep6 -- tests/app/terminal_sweep6.sh PROGRAM
#
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
# shellcheck source=tests/app/lib.sh
. "$(dirname "$0")/lib.sh"

[ $# -eq 1 ] || { say "usage: terminal_sweep6.sh PROGRAM"; exit 2; }
APP=$(readlink -f "$1")
[ -n "${LAB_NET6:-}" ] || { say "SKIP: run inside the IPv6 lab: tests/lab/lab6.sh run ... -- $0 PROGRAM"; exit 77; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export TSAN_OPTIONS="atexit_sleep_ms=0 ${TSAN_OPTIONS:-}"
export XDG_CONFIG_HOME=$(mktemp -d /tmp/sondrix-terminal6.XXXXXX)
TMP=$XDG_CONFIG_HOME
trap 'rm -rf "$TMP"' EXIT

LINK=$(printf '%s%%eth0\n' $LAB6_HOSTS_LINK_LOCAL "$LAB6_SCANNER" | sort)

run_app --sweep 'ff02::1%eth0' --timeout 300
CASE="link sweep"
expect_eq "exit status" "$RC" 0
expect_eq "heading" "$(head -1 <<<"$OUT")" "pinging every host on eth0"
expect_eq "hosts, once each" "$(sed '1d;$d' <<<"$OUT" | sort)" "$LINK"
expect_eq "summary" "$(tail -1 <<<"$OUT")" "$(wc -l <<<"$LINK") hosts found"
expect_eq "stderr" "$ERR" ""

# jsonl: one record per host of the link, its address with the zone, its
# family and its MAC address from the neighbour table (none for the scanner).
run_app --sweep 'ff02::1%eth0' --timeout 300 --format jsonl --no-names
CASE="link sweep, jsonl"
expect_eq "exit status" "$RC" 0
HOSTS=$(grep '^{"host":' <<<"$OUT")
expect_eq "records" "$(sed 's/^{"host":{"ip":"\([^"]*\)".*/\1/' <<<"$HOSTS" | sort)" "$LINK"
for n in ${LAB6_HOSTS_LINK_LOCAL//fe80::/}; do
    expect_eq "fe80::$n" "$(grep -c "^{\"host\":{\"ip\":\"fe80::$n%eth0\",\"family\":\"ipv6\",.*\"mac\":\"02:77:00:00:00:0$n\"" <<<"$HOSTS")" 1
done
expect_eq "the scanner" "$(grep -c "\"ip\":\"$LAB6_SCANNER%eth0\".*\"mac\":null" <<<"$HOSTS")" 1

run_app --sweep 'ff02::1%eth9'
CASE="bad interface"
expect_eq "exit status" "$RC" 2
expect_eq "stderr" "$(head -1 <<<"$ERR")" "sondrix2: Unknown interface eth9 (interfaces: lo, eth0)"
expect_eq "stdout" "$OUT" ""

run_app --sweep v6only.lab --count 1 --timeout 300
CASE="IPv6-only name"
expect_eq "exit status" "$RC" 0
expect_eq "output" "$OUT" "pinging single host
v6only.lab
1 hosts found"

run_app --sweep 'fe80::3%eth0' --count 1 --timeout 300
CASE="link-local host"
expect_eq "output" "$OUT" "pinging single host
fe80::3%eth0
1 hosts found"

run_app --sweep "${LAB6_QUIET_LINK_LOCAL}%eth0" --count 1 --timeout 300
CASE="silent IPv6 host"
expect_eq "exit status" "$RC" 1
expect_eq "stderr (an address resolves)" "$ERR" ""

# A watch of the link: the first run lists its hosts, later runs report no
# change while every host stays; SIGTERM ends it with 143.
CASE="watch of the link"
timeout --preserve-status -s TERM 3.5 "$APP" --sweep 'ff02::1%eth0' --timeout 300 --watch 1 >"$TMP/out" 2>"$TMP/err"
RC=$?
expect_eq "exit status" "$RC" 143
expect_eq "first run, then no changes" "$(sed '1d;$d' "$TMP/out" | sort)" "$LINK"
expect_eq "stderr" "$(cat "$TMP/err")" ""

exit "$FAILED"
