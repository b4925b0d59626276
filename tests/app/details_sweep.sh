#!/usr/bin/env bash
# The terminal sweep's host records in the host details lab: names from the
# scanner's hosts file, MAC addresses and vendors, a routed host, a host
# without a name, --no-names, the three formats, a hostile name and a hostile
# vendor file.
#
#   tests/lab/details_lab.sh run -- tests/app/details_sweep.sh PROGRAM
#
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
# shellcheck source=tests/app/lib.sh
. "$(dirname "$0")/lib.sh"
[ $# -eq 1 ] || { say "usage: details_sweep.sh PROGRAM"; exit 2; }
APP=$(readlink -f "$1")
[ -x "$APP" ] || { say "program '$1' not found"; exit 1; }
[ -n "${DLAB_SCAN_NS:-}" ] || { say "SKIP: run inside the lab: tests/lab/details_lab.sh run -- $0 PROGRAM"; exit 77; }
[ -f /usr/share/ieee-data/oui.txt ] || { say "SKIP: the IEEE registry (package ieee-data) is not installed"; exit 77; }
command -v python3 >/dev/null || { say "SKIP: python3 is needed to read the JSON back"; exit 77; }
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export TSAN_OPTIONS="atexit_sleep_ms=0 ${TSAN_OPTIONS:-}"
export TZ=UTC0
TMP=$(mktemp -d /tmp/sondrix-details.XXXXXX)
export XDG_CONFIG_HOME=$TMP/config XDG_CACHE_HOME=$TMP/cache
trap 'umount /usr/share/ieee-data 2>/dev/null; rm -rf "$TMP"' EXIT


# sweep ARGS...: OUT (round trips, times and elapsed times as R, T and E), ERR, RC.
# Hosts that answer within the same moment may come in either order: the
# records are compared sorted by address, the summary (or header) kept in place.
sweep() {
    run_app "$@"
    OUT=$(sed -E -e 's/"rtt_ms":[0-9]+\.[0-9]{3}/"rtt_ms":R/; s/,up,[0-9]+\.[0-9]{3},/,up,R,/' \
        -e 's/"?20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\+00:00"?/T/' \
        -e 's/"elapsed_ms":[0-9]+/"elapsed_ms":E/' "$TMP/out")
}
by_address() { grep -v '^{"summary"\|^ip,state' | sort -t. -k4,4n; }
# Every line of the output is one JSON object.
valid_json() { python3 -c 'import json, sys
for line in open(sys.argv[1], "rb"):
    json.loads(line.decode("utf-8"))' "$TMP/out" || fail "not one valid JSON object per line"; }

LONG=$(printf 'n%.0s' $(seq 1000))
MFUEL='American Micro-Fuel Device Corp.'
up() { # OCTET NAME MAC VENDOR TTL (null for an unknown name, MAC or vendor)
    local q='"'
    printf '{"host":{"ip":"10.78.0.%s","family":"ipv4","target":"10.78.0.%s","state":"up","rtt_ms":R,"ttl":%s,"name":%s,"mac":%s,"vendor":%s,"time":T}}' \
        "$1" "$1" "$5" "$2" "$3" "$4"
}
down() { printf '{"host":{"ip":"10.78.0.%s","family":"ipv4","target":"10.78.0.%s","state":"down","rtt_ms":null,"ttl":null,"name":null,"mac":null,"vendor":null,"time":T}}' "$1" "$1"; }
J1=$(up 1 '"alpha.lab"' '"00:22:72:00:00:01"' "\"$MFUEL\"" 64)
J2=$(up 2 null '"70:b3:d5:f2:f0:02"' '"TELEPLATFORMS"' 64)
J3=$(up 3 '"evil,\"quoted\"\xEF\xBF\xBD\\u0001name"' '"02:00:00:00:00:03"' null 64)
J3=$(printf '%b' "$J3")
J4=$(up 4 "\"$LONG\"" '"00:22:72:00:00:04"' "\"$MFUEL\"" 64)
J8=$(up 8 '"router.lab"' '"00:22:72:00:00:08"' "\"$MFUEL\"" 64)
J9=$(up 9 '"far.lab"' null null 63)

CASE="jsonl, also failed"
sweep --sweep 10.78.0.0 --count 11 --timeout 300 --format jsonl --also-failed
expect_eq "exit status" "$RC" 0
expect_eq "stderr" "$ERR" ""
expect_eq "records" "$(by_address <<<"$OUT")" "$J1
$J2
$J3
$J4
$(down 5)
$(down 6)
$(down 7)
$J8
$J9
$(down 10)
$(down 11)"
expect_eq "summary, last" "$(tail -1 <<<"$OUT")" \
    '{"summary":{"target":"10.78.0.0","tried":11,"up":6,"elapsed_ms":E}}'
valid_json

# The first sweep kept the registry's table in the vendor index; the sweeps
# after it read their vendors from there and leave it as it is.
INDEX=$TMP/cache/sondrix2/vendor-index
[ -s "$INDEX" ] || fail "no vendor index after the first sweep"
INDEX_VERSION=$(stat -c %i.%Y "$INDEX" 2>/dev/null)

CASE="jsonl, no names"
sweep --sweep 10.78.0.0 --count 9 --timeout 300 --format jsonl --no-names
expect_eq "exit status" "$RC" 0
expect_eq "names" "$(grep -c '"name":null' <<<"$OUT")" 6
expect_eq "MAC addresses" "$(by_address <<<"$OUT" | grep -o '"mac":"[^"]*"' | tr '\n' ' ')" \
    '"mac":"00:22:72:00:00:01" "mac":"70:b3:d5:f2:f0:02" "mac":"02:00:00:00:00:03" "mac":"00:22:72:00:00:04" "mac":"00:22:72:00:00:08" '

CASE="csv"
sweep --sweep 10.78.0.0 --count 9 --timeout 300 --format csv
expect_eq "exit status" "$RC" 0
expect_eq "header" "$(head -1 <<<"$OUT")" "$(printf 'ip,state,rtt_ms,ttl,name,mac,vendor,time\r')"
expect_eq "rows" "$(by_address <<<"$OUT")" "$(printf '%b' "10.78.0.1,up,R,64,alpha.lab,00:22:72:00:00:01,$MFUEL,T\r
10.78.0.2,up,R,64,,70:b3:d5:f2:f0:02,TELEPLATFORMS,T\r
10.78.0.3,up,R,64,\"evil,\"\"quoted\"\"\xEF\xBF\xBD\x01name\",02:00:00:00:00:03,,T\r
10.78.0.4,up,R,64,$LONG,00:22:72:00:00:04,$MFUEL,T\r
10.78.0.8,up,R,64,router.lab,00:22:72:00:00:08,$MFUEL,T\r
10.78.0.9,up,R,63,far.lab,,,T\r")"
python3 -c 'import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
assert len(rows) == 7 and all(len(r) == 8 for r in rows), rows
hostile = [r for r in rows if r[0] == "10.78.0.3"][0]
assert hostile[4] == "evil,\"quoted\"\ufffd\x01name", hostile' "$TMP/out" || fail "not RFC 4180"

CASE="text, as before"
sweep --sweep 10.78.0.0 --count 9 --timeout 300
expect_eq "exit status" "$RC" 0
expect_eq "lines" "$(head -2 <<<"$OUT"; sed '1,2d;$d' <<<"$OUT" | sort -t. -k4,4n; tail -1 <<<"$OUT")" \
    "10.78.0.1-10.78.0.9
attempting 9 pings
10.78.0.1
10.78.0.2
10.78.0.3
10.78.0.4
10.78.0.8
10.78.0.9
6 hosts found"

CASE="single host by name"
sweep --sweep far.lab --format jsonl --timeout 300
expect_eq "exit status" "$RC" 0
expect_eq "records" "$OUT" "$(sed 's/"target":"10.78.0.9"/"target":"far.lab"/' <<<"$J9")
{\"summary\":{\"target\":\"far.lab\",\"tried\":1,\"up\":1,\"elapsed_ms\":E}}"

expect_eq "vendor index kept" "$(stat -c %i.%Y "$INDEX" 2>/dev/null)" "$INDEX_VERSION"

# A hostile registry, mounted over the real one in this namespace's own mounts.
CASE="hostile vendor file"
mkdir -p "$TMP/ieee"
{
    printf '00-22-72   (hex)\t\tx\r\n'
    printf '002272     (base 16)\t\tEvil, "Corp"\x01\xff<b>\\u0000\r\n'
    printf '70B3D5     (base 16)\t\t%s\r\n' "$(printf 'v%.0s' $(seq 1000))"
    printf 'garbage (base 16)\r\n(base 16)\n\xff\xfe\x00\x01 (hex)\r\n'
    head -c 20000 /dev/urandom
} > "$TMP/ieee/oui.txt"
mount --bind "$TMP/ieee" /usr/share/ieee-data || fail "cannot mount the hostile registry"
sweep --sweep 10.78.0.0 --count 2 --timeout 300 --format jsonl
umount /usr/share/ieee-data
expect_eq "exit status" "$RC" 0
valid_json
python3 -c 'import json, sys
hosts = {l["host"]["ip"]: l["host"] for l in map(json.loads, open(sys.argv[1], encoding="utf-8")) if "host" in l}
assert hosts["10.78.0.1"]["vendor"] == "Evil, \"Corp\"\x01\ufffd<b>\\u0000", hosts
assert hosts["10.78.0.2"]["vendor"] == "v" * 1000, hosts' "$TMP/out" || fail "vendors: $(cat "$TMP/out")"

[ "$FAILED" = 0 ] && say "details sweep: all cases passed"
exit "$FAILED"
