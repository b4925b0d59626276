#!/usr/bin/env bash
# Sweep benchmark in the test lab: our whole-network run (bench_sweep) of the
# lab's /24 with a 500 ms timeout.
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
echo "== ours"
"$BENCH" --runs "$RUNS" --timeout 500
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
floor=3540
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "?" }'; }
echo
echo "== summary (median of $runs runs)"
printf '%-28s %s\n' "our wall time" "$ours ms"
printf '%-28s %s\n' "floor (254x10 + 2x500)" "$floor ms  (ours/floor $(ratio "$ours" "$floor"), goal <= 1.050)"
printf '%-28s %s\n' "our hosts found" "$ours_found (live 6 + slow 2 + scanner 1 = 9)"
printf '%-28s %s\n' "our CPU per sweep (max)" "$ours_cpu s  (goal < 0.3 s)"
printf '%-28s %s\n' "our peak memory" "$rss kB"
