#!/usr/bin/env bash
# Sweep benchmark in the test lab: our whole-network run (bench_sweep) against
# fping and nmap sweeping the same /24 with the same 500 ms timeout.
#
#   bench/bench_sweep.sh [BUILD_DIR] [RUNS]      (root; BUILD_DIR defaults to build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
[ -x "$build/bench/bench_sweep" ] || { echo "bench_sweep.sh: build bench_sweep in $build first" >&2; exit 2; }
[ -x "$build/tests/lab_echo_responder" ] || { echo "bench_sweep.sh: build lab_echo_responder in $build first" >&2; exit 2; }

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -u
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
echo "== ours"
"$BENCH" --runs "$RUNS" --timeout 500
if command -v fping >/dev/null; then
    for r in $(seq "$RUNS"); do
        t0=$(now_ms)
        n=$(fping -g "$LAB_NET.0/24" -r 1 -t 500 -a -q 2>/dev/null | wc -l)
        echo "RESULT fping wall_ms=$(( $(now_ms) - t0 )) found=$n"
    done
else
    echo "RESULT fping missing"
fi
if command -v nmap >/dev/null; then
    for r in $(seq "$RUNS"); do
        t0=$(now_ms)
        n=$(nmap -sn -PE --disable-arp-ping -n "$LAB_NET.0/24" 2>/dev/null | sed -n 's/.*(\([0-9]*\) hosts\? up).*/\1/p')
        echo "RESULT nmap wall_ms=$(( $(now_ms) - t0 )) found=${n:-?}"
    done
else
    echo "RESULT nmap missing"
fi
INNER

out=$(BENCH="$build/bench/bench_sweep" RUNS="$runs" \
    "$root/tests/lab/lab.sh" run benchsweep --responder "$build/tests/lab_echo_responder" -- \
    env BENCH="$build/bench/bench_sweep" RUNS="$runs" bash "$inner")
echo "$out"

# Summary: medians of the runs.
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "?"}'; }
ours=$(echo "$out" | sed -n 's/^RESULT wall_ms=\([0-9]*\) .*/\1/p' | median)
ours_found=$(echo "$out" | sed -n 's/^RESULT wall_ms=[0-9]* found=\([0-9]*\) .*/\1/p' | median)
ours_cpu=$(echo "$out" | sed -n 's/^RESULT wall_ms=.* cpu_s=\([0-9.]*\)/\1/p' | sort -n | tail -1)
rss=$(echo "$out" | sed -n 's/^RESULT peak_rss_kb=\([0-9]*\)/\1/p')
fp=$(echo "$out" | sed -n 's/^RESULT fping wall_ms=\([0-9]*\) .*/\1/p' | median)
fp_found=$(echo "$out" | sed -n 's/^RESULT fping wall_ms=[0-9]* found=\([0-9]*\)/\1/p' | median)
nm=$(echo "$out" | sed -n 's/^RESULT nmap wall_ms=\([0-9]*\) .*/\1/p' | median)
nm_found=$(echo "$out" | sed -n 's/^RESULT nmap wall_ms=[0-9]* found=\([0-9?]*\)/\1/p' | head -1)
floor=3540
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "?" }'; }
echo
echo "== summary (median of $runs runs)"
printf '%-28s %s\n' "our wall time" "$ours ms"
printf '%-28s %s\n' "floor (254x10 + 2x500)" "$floor ms  (ours/floor $(ratio "$ours" "$floor"), goal <= 1.050)"
printf '%-28s %s\n' "fping wall time" "$fp ms, $fp_found hosts  (ours/fping $(ratio "$ours" "$fp"), goal <= 0.70)"
printf '%-28s %s\n' "nmap wall time" "$nm ms, $nm_found hosts  (ours/nmap $(ratio "$ours" "$nm"), goal <= 0.80)"
printf '%-28s %s\n' "our hosts found" "$ours_found (live 6 + slow 2 + scanner 1 = 9)"
printf '%-28s %s\n' "our CPU per sweep (max)" "$ours_cpu s  (goal < 0.3 s)"
printf '%-28s %s\n' "our peak memory" "$rss kB"
