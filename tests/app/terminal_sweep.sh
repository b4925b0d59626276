#!/usr/bin/env bash
# The terminal sweep of the real program inside the private network lab, with
# no display: what it prints, its exit status and how fast a signal ends it.
#
#   tests/lab/lab.sh run terminal_sweep --responder PATH -- tests/app/terminal_sweep.sh PROGRAM
#
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
# shellcheck source=tests/app/lib.sh
. "$(dirname "$0")/lib.sh"
[ $# -eq 1 ] || { say "usage: terminal_sweep.sh PROGRAM"; exit 2; }
APP=$(readlink -f "$1")
[ -x "$APP" ] || { say "program '$1' not found"; exit 1; }
[ -n "${LAB_SCAN_NS:-}" ] || { say "SKIP: run inside the lab: tests/lab/lab.sh run ... -- $0 PROGRAM"; exit 77; }
# No display of any kind: the sweep must not need one.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# A thread-sanitized build would otherwise pause a second at every exit.
export TSAN_OPTIONS="atexit_sleep_ms=0 ${TSAN_OPTIONS:-}"
# Nor may it touch a settings file.
export XDG_CONFIG_HOME=$(mktemp -d /tmp/sondrix-terminal.XXXXXX)
TMP=$XDG_CONFIG_HOME
# For the one case that starts Qt's GUI side (an offscreen window's usage error).
export XDG_RUNTIME_DIR=$(mktemp -d /tmp/sondrix-terminal-run.XXXXXX)
trap 'rm -rf "$TMP" "$XDG_RUNTIME_DIR"' EXIT


# sweep ARGS...: runs the program; OUT, ERR and RC hold what it gave.
sweep() {
    run_app "$@"
    if grep -q $'\r' "$TMP/out"; then fail "stdout holds CR characters"; fi
}

LIVE_ALL=$(printf '%s\n' $LAB_LIVE $LAB_SLOW "$LAB_SCANNER" | sort -V)
N_LIVE=$(wc -l <<<"$LIVE_ALL")
is_address() { grep -E '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$'; }

# --- a whole class-C network -------------------------------------------------
CASE="class-C sweep"
sweep --sweep "$LAB_NET.0"
expect_eq "exit status" "$RC" 0
expect_eq "first lines" "$(head -2 <<<"$OUT")" "$LAB_NET.1-$LAB_NET.254
attempting 254 pings"
expect_eq "found hosts" "$(sed '1,2d;$d' <<<"$OUT" | sort -V)" "$LIVE_ALL"
expect_eq "every middle line is a found host" "$(sed '1,2d;$d' <<<"$OUT" | is_address | wc -l)" "$N_LIVE"
expect_eq "summary, last" "$(tail -1 <<<"$OUT")" "$N_LIVE hosts found"
expect_eq "stderr" "$ERR" ""
[ -z "$(ls -A "$TMP")" ] || [ "$(ls -A "$TMP")" = "$(printf 'err\nout')" ] || fail "a settings file appeared: $(ls -A "$TMP")"

CASE="class-C sweep, verbose, also failed"
sweep --sweep "$LAB_NET.0" --count 6 --verbose --also-failed
expect_eq "exit status" "$RC" 0
expect_eq "lines without a timestamp" "$(grep -Evc '^[0-9]{2} [0-9]{3} ' <<<"$OUT")" 0
STRIPPED=$(sed -E 's/^[0-9]{2} [0-9]{3} //' <<<"$OUT")
expect_eq "threads created" "$(grep -c '^Thread create ' <<<"$STRIPPED")" 6
expect_eq "result lines" "$(grep -E '^10\.77\.0\.[0-9]+;  \( [0-2]/2 \)$' <<<"$STRIPPED" | sort -V)" \
"$LAB_NET.1;  ( 2/2 )
$LAB_NET.2;  ( 0/2 )
$LAB_NET.3;  ( 0/2 )
$LAB_NET.4;  ( 0/2 )
$LAB_NET.5;  ( 2/2 )
$LAB_NET.6;  ( 0/2 )"
expect_eq "summary" "$(grep -c '^2 hosts found$' <<<"$STRIPPED")" 1
expect_eq "ends of workers" "$(grep -c '^TERMINATED : ' <<<"$STRIPPED")" 6

# --- single hosts: a one-host run that ends with its summary -------------------
while IFS='|' read -r name args expected_rc expected_out; do
    CASE=$name
    # shellcheck disable=SC2086
    sweep --sweep $args
    expect_eq "exit status" "$RC" "$expected_rc"
    expect_eq "stdout" "$OUT" "$(printf '%b' "$expected_out")"
    expect_eq "stderr" "$ERR" ""
done <<EOF_CASES
live host|$LAB_NET.5|0|pinging single host\n$LAB_NET.5\n1 hosts found
slow host|$LAB_NET.60|0|pinging single host\n$LAB_NET.60\n1 hosts found
silent host|$LAB_NET.77|1|pinging single host\n0 hosts found
silent host, a count given|$LAB_NET.150 --count=9|1|pinging single host\n0 hosts found
EOF_CASES

CASE="unresolvable target"
sweep --sweep no-such-host.invalid --timeout 100
expect_eq "exit status" "$RC" 1
expect_eq "stdout" "$OUT" "pinging single host
0 hosts found"
expect_eq "stderr" "$ERR" "sondrix2: Unable to resolve no-such-host.invalid"

# Neither ping sockets (no group in range) nor raw sockets (no CAP_NET_RAW).
CASE="ICMP not permitted"
if command -v setpriv >/dev/null 2>&1; then
    groups_range=$(cat /proc/sys/net/ipv4/ping_group_range)
    echo "1 0" > /proc/sys/net/ipv4/ping_group_range
    setpriv --bounding-set -net_raw --inh-caps -net_raw -- "$APP" --sweep "$LAB_NET.0" --count 3 \
        >"$TMP/out" 2>"$TMP/err"
    RC=$?
    echo "$groups_range" > /proc/sys/net/ipv4/ping_group_range
    hint="Unable to get ping handle: ICMP not permitted: Operation not permitted (ping sockets need a group inside net.ipv4.ping_group_range, raw sockets need CAP_NET_RAW); see README"
    expect_eq "exit status" "$RC" 1
    expect_eq "stdout" "$(cat "$TMP/out")" "$LAB_NET.1-$LAB_NET.3
attempting 3 pings
$hint
0 hosts found"
    expect_eq "stderr" "$(cat "$TMP/err")" "sondrix2: $hint"
else
    # Listed by scripts/test.sh with the skipped cases (a failure on CI).
    say "SKIP: setpriv (util-linux) is not installed: '$CASE' not tried"
fi

# --- usage errors: status 2, nothing on stdout, the reason and the usage ------
USAGE="usage: sondrix2 --sweep TARGET [--count N] [--timeout MS] [--verbose] [--also-failed] [--sound] [--format text|jsonl|csv] [--no-names] [--watch SECONDS] [--misses N] [--notify] | --help | --version"
while IFS='|' read -r name args reason; do
    CASE="usage: $name"
    # shellcheck disable=SC2086
    sweep $args
    expect_eq "exit status" "$RC" 2
    expect_eq "stdout" "$OUT" ""
    expect_eq "stderr" "$ERR" "sondrix2: $reason
$USAGE"
done <<EOF_CASES
no target|--sweep|--sweep needs a TARGET
no sweep|--count 5 --verbose|--sweep TARGET is missing
count 0|--sweep $LAB_NET.0 --count 0|--count needs a whole number from 1 to 255, not '0'
count 256|--sweep $LAB_NET.0 --count=256|--count needs a whole number from 1 to 255, not '256'
count text|--sweep $LAB_NET.0 --count ten|--count needs a whole number from 1 to 255, not 'ten'
timeout 0|--sweep $LAB_NET.5 --timeout 0|--timeout needs a whole number of milliseconds from 1 to 2147483647, not '0'
timeout negative|--sweep $LAB_NET.5 --timeout -5|--timeout needs a whole number of milliseconds from 1 to 2147483647, not '-5'
unknown option|--sweep $LAB_NET.5 --quiet|unknown option '--quiet'
extra argument|--sweep $LAB_NET.5 $LAB_NET.6|unexpected argument '$LAB_NET.6'
flag with a value|--sweep $LAB_NET.5 --verbose=yes|--verbose takes no value
window, unknown option after Qt's|-platform offscreen -style fusion --quiet|unknown option '--quiet'
watch 0|--sweep $LAB_NET.5 --watch 0|--watch needs a whole number of seconds from 1 to 2147483647, not '0'
misses without a watch|--sweep $LAB_NET.5 --misses 3|--misses is for a watch: give --watch SECONDS
EOF_CASES

CASE="help"
sweep --help
expect_eq "exit status" "$RC" 0
grep -q -- '--sweep TARGET' <<<"$OUT" || fail "help does not describe --sweep"
expect_eq "stderr" "$ERR" ""
CASE="version"
sweep --version
expect_eq "exit status" "$RC" 0
grep -Eqx 'sondrix2 [0-9]+(\.[0-9]+)*' <<<"$OUT" || fail "version line: $OUT"

# --- SIGINT and SIGTERM: the stop command, then the program ends at once -------
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*[ZX]' "/proc/$1/status" 2>/dev/null; }
while read -r name signal status args; do
    CASE="$name"
    # shellcheck disable=SC2086
    "$APP" --sweep $args >"$TMP/out" 2>"$TMP/err" &
    pid=$!
    # Well inside the run: the network is still being started, the single
    # host is inside its first echo.
    for _ in $(seq 300); do grep -Eq 'attempting|pinging single host' "$TMP/out" && break; sleep 0.01; done
    sleep 0.3
    alive "$pid" || fail "ended before the signal"
    # The program is gone, every thread of it, when wait returns; its workers
    # wait on 60 s echoes, so an end that awaited them would take a minute.
    (sleep 30 && kill -KILL "$pid" 2>/dev/null) &
    watchdog=$!
    start=$(date +%s%N)
    kill -s "$signal" "$pid"
    wait "$pid"
    RC=$?
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    say "  $name: gone ${elapsed_ms} ms after SIG$signal"
    [ "$elapsed_ms" -lt 15000 ] || fail "took ${elapsed_ms} ms to end"
    expect_eq "exit status" "$RC" "$status"
    grep -q 'hosts found' "$TMP/out" && fail "a summary after the stop"
    expect_eq "stderr" "$(cat "$TMP/err")" ""
done <<EOF_CASES
sigint-spawning   INT  130 $LAB_NET.0 --timeout 60000
sigterm-spawning  TERM 143 $LAB_NET.0 --timeout 60000
sigint-in-echo    INT  130 $LAB_NET.77 --timeout 60000
sigterm-in-echo   TERM 143 $LAB_NET.150 --timeout 60000
watch-spawning    TERM 143 $LAB_NET.0 --timeout 60000 --watch 1
watch-in-echo     INT  130 $LAB_NET.77 --timeout 60000 --watch 1
EOF_CASES

# --- a watch: the first run's usual output, then only changes; ends by a signal
for signal in INT TERM; do
    CASE="watch, SIG$signal between runs"
    "$APP" --sweep "$LAB_NET.0" --count 6 --timeout 200 --watch 1 >"$TMP/out" 2>"$TMP/err" &
    pid=$!
    for _ in $(seq 500); do grep -q 'hosts found' "$TMP/out" && break; sleep 0.01; done
    # Past a second run as well, which changes nothing.
    sleep 1.8
    kill -s "$signal" "$pid"
    wait "$pid"
    RC=$?
    expect_eq "exit status" "$RC" "$([ "$signal" = INT ] && echo 130 || echo 143)"
    expect_eq "stdout" "$(cat "$TMP/out")" "$LAB_NET.1-$LAB_NET.6
attempting 6 pings
$LAB_NET.1
$LAB_NET.5
2 hosts found"
    expect_eq "stderr" "$(cat "$TMP/err")" ""
done

[ "$FAILED" = 0 ] && say "terminal sweep: all cases passed"
exit "$FAILED"
