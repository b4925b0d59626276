#!/usr/bin/env bash
# Alternating sweep benchmarks of two builds, for a fair comparison on a
# machine whose speed drifts: ROUNDS times build A then build B, each through
# sweep_bench.sh (3 sweeps per log mode, no profile). Prints a line per build
# and round: CPU per sweep with the default and the verbose log, and the UI
# thread's share of each. Root only; not a test.
#
#   bench/sweep_ab.sh ROUNDS BUILD_A BUILD_B
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 3 ] || { echo "usage: $0 ROUNDS BUILD_A BUILD_B" >&2; exit 2; }
rounds=$1
shift
for round in $(seq "$rounds"); do
    for build in "$@"; do
        out=$(SWEEP_BENCH_PROFILE=0 SWEEP_BENCH_RUNS=3 "$root/bench/sweep_bench.sh" "$build" 2>&1)
        default=$(awk '/^  sondrix2  / { print $4 }' <<<"$out")
        verbose=$(awk '/^  sondrix2 verbose .*click/ { print $5 }' <<<"$out")
        ui=$(awk '/UI thread/ { printf "%s%s", sep, $3; sep = "/" }' <<<"$out")
        echo "round $round $build: CPU default ${default:-?} ms, verbose ${verbose:-?} ms; UI thread ${ui:-?} ms"
    done
done
