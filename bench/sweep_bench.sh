#!/usr/bin/env bash
# Sweep benchmark through the real program: a class-C sweep of the private lab
# network (254 hosts, timeout 500 ms) started with a click on "ping", next to
# fping and nmap on the same network. Prints figures; not a test. Root only.
#
#   bench/sweep_bench.sh [BUILD_DIR]      (default: build)
#
# BUILD_DIR must hold sondrix2 and tests/lab_echo_responder.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${LAB_SCAN_NS:-}" ]; then
    build=$(readlink -f "${1:-$root/build}")
    [ -x "$build/sondrix2" ] || { echo "no $build/sondrix2: build the target sondrix2 first" >&2; exit 1; }
    [ -x "$build/tests/lab_echo_responder" ] || { echo "no $build/tests/lab_echo_responder" >&2; exit 1; }
    exec "$root/tests/lab/lab.sh" run sweep_bench --responder "$build/tests/lab_echo_responder" \
        -- "$0" --inside "$build/sondrix2"
fi
[ "${1:-}" = --inside ] || exit 2
E2E_APP=$2

# shellcheck source=tests/e2e/lib.sh
. "$root/tests/e2e/lib.sh"
for tool in Xvfb xdotool xclip xwininfo xdpyinfo; do
    command -v "$tool" >/dev/null || { echo "'$tool' is not installed (scripts/deps.sh --test)" >&2; exit 77; }
done
E2E_TMP=$(mktemp -d /tmp/sondrix-bench.XXXXXX)
E2E_ART=$E2E_TMP
mkdir -p "$E2E_TMP/home" "$E2E_TMP/run" "$E2E_TMP/cfg"
chmod 700 "$E2E_TMP/run"
trap 'app_kill; kill ${XVFB_PID:-} 2>/dev/null' EXIT

timeout_ms=500
hosts=254
floor_ms=$((hosts * 10 + 2 * timeout_ms))

# Verbose, so that the log's own time stamps give the run's length; no sound.
cat > "$E2E_TMP/cfg/pingapp" <<EOF
[pingapplication]
nosound1_Checked=True
pingtimeout1_Tag=$timeout_ms
cbverbose_Checked=True
cbalsobad_Checked=False
Edit1_Text=$LAB_NET.0
chosts_Value=255
EOF

start_xvfb || exit 1
app_start "$E2E_TMP/cfg" || exit 1

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
cpu0=$(cpu_ticks)
t0=$(now_ms)
click "$PT_PING"
summary_seen() { sleep 0.3; log_matches ' [0-9]+ hosts found$'; }
wait_until 120 summary_seen || { echo "the sweep did not end" >&2; exit 1; }
t1=$(now_ms)
cpu1=$(cpu_ticks)
hwm=$(awk '/^VmHWM/ { print $2, $3 }' "/proc/$APP_PID/status")

# "ss zzz text": from the range line to the summary, across a minute boundary too.
stamp() { grep -E " $1\$" <<<"$LOG" | head -1 | awk '{ print $1 * 1000 + $2 }'; }
first=$(stamp "$LAB_NET\\.1-$LAB_NET\\.254")
last=$(stamp '[0-9]+ hosts found')
ours_ms=$(( (last - first + 60000) % 60000 ))
found=$(grep -Eo '[0-9]+ hosts found$' <<<"$LOG" | awk '{ print $1 }')
app_kill

fping_out=$E2E_TMP/fping.txt
f0=$(now_ms)
fping -g "$LAB_NET.0/24" -r 1 -t "$timeout_ms" -a -q >"$fping_out" 2>/dev/null
f1=$(now_ms)

nmap_out=$E2E_TMP/nmap.txt
n0=$(now_ms)
nmap -sn -PE --disable-arp-ping -n "$LAB_NET.0/24" >"$nmap_out" 2>&1
n1=$(now_ms)
nmap_up=$(grep -Eo '\(([0-9]+) hosts? up\)' "$nmap_out" | grep -Eo '[0-9]+')

printf 'sweep of %s.0/24 (%d hosts, timeout %d ms), live hosts in the lab: %d\n' \
    "$LAB_NET" "$hosts" "$timeout_ms" "$(wc -w <<<"$LAB_LIVE $LAB_SLOW $LAB_SCANNER")"
printf '  %-34s %6d ms   %s hosts found\n' "sondrix2 (log: range to summary)" "$ours_ms" "${found:-?}"
printf '  %-34s %6d ms\n' "sondrix2 (click to summary seen)" "$((t1 - t0))"
printf '  %-34s %6d ms   (254 x 10 ms spawn pause + 2 x %d ms)\n' "floor" "$floor_ms" "$timeout_ms"
printf '  %-34s %6d ms   %s hosts found\n' "fping -r 1 -t $timeout_ms" "$((f1 - f0))" "$(grep -c . "$fping_out")"
printf '  %-34s %6d ms   %s hosts up\n' "nmap -sn -PE" "$((n1 - n0))" "${nmap_up:-?}"
printf '  %-34s %6d ms   (user + system during the sweep)\n' "sondrix2 CPU time" "$(( (cpu1 - cpu0) * 1000 / ticks ))"
printf '  %-34s %9s\n' "sondrix2 peak memory (VmHWM)" "$hwm"
