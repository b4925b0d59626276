#!/usr/bin/env bash
# Alternating sweep benchmarks of two or more builds, for a fair comparison on
# a machine whose speed drifts: ROUNDS times each build in turn, each through
# sweep_bench.sh (3 sweeps per log mode, no profile). Prints a line per build
# and round: CPU per sweep with the default and the verbose log, the UI
# thread's share of each, wall time per sweep, peak memory, and the start
# (launch to mapped window, and CPU once idle); then the means per build.
# Root only; not a test.
#
#   bench/sweep_ab.sh ROUNDS BUILD_A BUILD_B [BUILD...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] || { echo "usage: $0 ROUNDS BUILD_A BUILD_B [BUILD...]" >&2; exit 2; }
rounds=$1
shift
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in $(seq "$rounds"); do
    for build in "$@"; do
        out=$(SWEEP_BENCH_PROFILE=0 SWEEP_BENCH_RUNS=3 "$root/bench/sweep_bench.sh" "$build" 2>&1)
        default=$(awk '/^  sondrix2  / { print $4 }' <<<"$out")
        verbose=$(awk '/^  sondrix2 verbose .*click/ { print $5 }' <<<"$out")
        # Wall time is the first figure of a sweep's row, peak memory the one before "kB".
        wall=$(awk '/^  sondrix2 .*click/ { for (i = 2; i < NF; i++) if ($(i + 1) == "ms") { printf "%s%s", sep, $i; sep = "/"; break } }' <<<"$out")
        peak=$(awk '/^  sondrix2 .*click/ { for (i = 2; i < NF; i++) if ($(i + 1) == "kB" && $i > m) m = $i } END { print m }' <<<"$out")
        start=$(awk '/^  start / { print $2 "/" $4 }' <<<"$out")
        ui=$(awk '/UI thread/ { printf "%s%s", sep, $3; sep = "/" }' <<<"$out")
        echo "round $round $build: CPU default ${default:-?} ms, verbose ${verbose:-?} ms; UI thread ${ui:-?} ms;" \
            "wall ${wall:-?} ms; peak ${peak:-?} kB; start ${start:-?} ms"
        echo "$build ${default:-?} ${verbose:-?} ${wall/\// } ${peak:-?} ${start/\// }" >>"$results"
    done
done
echo "means over $rounds rounds: CPU default, verbose; wall default, verbose; peak; start, start CPU"
for build in "$@"; do
    awk -v build="$build" '$1 == build && NF == 8 { n++; for (i = 2; i <= 8; i++) t[i] += $i }
        END { if (n) printf "  %s: %.1f %.1f ms; %.0f %.0f ms; %.0f kB; %.0f ms %.1f ms\n", build,
            t[2] / n, t[3] / n, t[4] / n, t[5] / n, t[6] / n, t[7] / n, t[8] / n }' "$results"
done
