#!/usr/bin/env bash
# The terminal sweep of the real program on the IPv6 lab's link, with no
# display: a link sweep, IPv6 hosts and names, and a bad interface.
#
#   tests/lab/lab6.sh run terminal_sweep6 -- tests/app/terminal_sweep6.sh PROGRAM
#
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: terminal_sweep6.sh PROGRAM" >&2; exit 2; }
APP=$(readlink -f "$1")
[ -n "${LAB_NET6:-}" ] || { echo "SKIP: run inside the IPv6 lab: tests/lab/lab6.sh run ... -- $0 PROGRAM" >&2; exit 77; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export TSAN_OPTIONS="atexit_sleep_ms=0 ${TSAN_OPTIONS:-}"
export XDG_CONFIG_HOME=$(mktemp -d /tmp/sondrix-terminal6.XXXXXX)
TMP=$XDG_CONFIG_HOME
trap 'rm -rf "$TMP"' EXIT

FAILED=0
# check CASE WHAT GOT EXPECTED
check() {
    [ "$3" = "$4" ] && return 0
    printf 'FAIL [%s] %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$4" "$3" >&2
    FAILED=1
}
# run ARGS...: OUT, ERR and RC of the program.
run() {
    "$APP" "$@" >"$TMP/out" 2>"$TMP/err"
    RC=$?
    OUT=$(cat "$TMP/out")
    ERR=$(cat "$TMP/err")
}

LINK=$(printf '%s%%eth0\n' $LAB6_HOSTS_LINK_LOCAL "$LAB6_SCANNER" | sort)

run --sweep 'ff02::1%eth0' --timeout 300
check "link sweep" "exit status" "$RC" 0
check "link sweep" "heading" "$(head -1 <<<"$OUT")" "pinging every host on eth0"
check "link sweep" "hosts, once each" "$(sed '1d;$d' <<<"$OUT" | sort)" "$LINK"
check "link sweep" "summary" "$(tail -1 <<<"$OUT")" "$(wc -l <<<"$LINK") hosts found"
check "link sweep" "stderr" "$ERR" ""

# jsonl: one record per host of the link, its address with the zone, its
# family and its MAC address from the neighbour table (none for the scanner).
run --sweep 'ff02::1%eth0' --timeout 300 --format jsonl --no-names
check "link sweep, jsonl" "exit status" "$RC" 0
HOSTS=$(grep '^{"host":' <<<"$OUT")
check "link sweep, jsonl" "records" "$(sed 's/^{"host":{"ip":"\([^"]*\)".*/\1/' <<<"$HOSTS" | sort)" "$LINK"
for n in ${LAB6_HOSTS_LINK_LOCAL//fe80::/}; do
    check "link sweep, jsonl" "fe80::$n" "$(grep -c "^{\"host\":{\"ip\":\"fe80::$n%eth0\",\"family\":\"ipv6\",.*\"mac\":\"02:77:00:00:00:0$n\"" <<<"$HOSTS")" 1
done
check "link sweep, jsonl" "the scanner" "$(grep -c "\"ip\":\"$LAB6_SCANNER%eth0\".*\"mac\":null" <<<"$HOSTS")" 1

run --sweep 'ff02::1%eth9'
check "bad interface" "exit status" "$RC" 2
check "bad interface" "stderr" "$(head -1 <<<"$ERR")" "sondrix2: Unknown interface eth9 (interfaces: lo, eth0)"
check "bad interface" "stdout" "$OUT" ""

run --sweep v6only.lab --count 1 --timeout 300
check "IPv6-only name" "exit status" "$RC" 0
check "IPv6-only name" "output" "$OUT" "pinging single host
v6only.lab
1 hosts found"

run --sweep 'fe80::3%eth0' --count 1 --timeout 300
check "link-local host" "output" "$OUT" "pinging single host
fe80::3%eth0
1 hosts found"

run --sweep "${LAB6_QUIET_LINK_LOCAL}%eth0" --count 1 --timeout 300
check "silent IPv6 host" "exit status" "$RC" 1
check "silent IPv6 host" "stderr (an address resolves)" "$ERR" ""

exit "$FAILED"
