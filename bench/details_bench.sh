#!/usr/bin/env bash
# Host details benchmark: a class-C terminal sweep of the host details lab,
# once as plain text without names and once as records with names, MAC
# addresses and vendors, alternating, in one run. Prints the wall time, the
# CPU time (user + system, to the microsecond) and their means for each, the
# wall floor of the sweep (254 starts 10 ms apart, then two echo timeouts) and
# the differences. A records sweep before the rounds, shown apart, makes the
# vendor index anew, as the first sweep after an update of the registry does.
#
#   sudo bench/details_bench.sh [BUILD_DIR]
#
# DETAILS_BENCH_ROUNDS=N rounds (default 5); DETAILS_BENCH_EXTRA=N more live
# hosts in the lab (default 40), each in a namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
app=$(readlink -f "$build/sondrix2")
timer=$(readlink -f "$build/bench/run_timed")
[ -x "$app" ] || { echo "details_bench.sh: no program at $build/sondrix2" >&2; exit 1; }
[ -x "$timer" ] || { echo "details_bench.sh: no timer at $build/bench/run_timed" >&2; exit 1; }
rounds=${DETAILS_BENCH_ROUNDS:-5}
extra=${DETAILS_BENCH_EXTRA:-40}
export DETAILS_BENCH_APP=$app DETAILS_BENCH_ROUNDS=$rounds DETAILS_BENCH_TIMER=$timer
exec tests/lab/details_lab.sh run --extra "$extra" -- bash -c '
set -euo pipefail
timeout_ms=500
floor_ms=$((254 * 10 + 2 * timeout_ms))
declare -A wall cpu cpus
figures=$(mktemp)
trap '"'"'rm -f "$figures"'"'"' EXIT
sweep() { # MODE: prints "wall_us cpu_us"
    local args=(--sweep 10.78.0.0 --timeout "$timeout_ms")
    [ "$1" = text ] && args+=(--format text --no-names) || args+=(--format jsonl)
    "$DETAILS_BENCH_TIMER" "$figures" "$DETAILS_BENCH_APP" "${args[@]}" >/dev/null 2>&1
    cat "$figures"
}
ms() { awk -v us="$1" "BEGIN{printf \"%.1f\", us / 1000}"; }
rm -f "${XDG_CACHE_HOME:-$HOME/.cache}/sondrix2/vendor-index"
read -r w c < <(sweep records)
printf "first records sweep, making the vendor index: wall %s ms, CPU %s ms\n\n" "$(ms "$w")" "$(ms "$c")"
printf "%-28s %5s %10s %10s\n" mode round wall_ms cpu_ms
for ((r = 1; r <= DETAILS_BENCH_ROUNDS; r++)); do
    for mode in text records; do
        read -r w c < <(sweep "$mode")
        wall[$mode]=$(( ${wall[$mode]:-0} + w )); cpu[$mode]=$(( ${cpu[$mode]:-0} + c ))
        cpus[$mode]+="$c "
        label=$([ "$mode" = text ] && echo "text, no names" || echo "jsonl, names and MACs")
        printf "%-28s %5d %10s %10s\n" "$label" "$r" "$(ms "$w")" "$(ms "$c")"
    done
done
wt=$(( wall[text] / DETAILS_BENCH_ROUNDS / 1000 )); wr=$(( wall[records] / DETAILS_BENCH_ROUNDS / 1000 ))
ct=$(( cpu[text] / DETAILS_BENCH_ROUNDS )); cr=$(( cpu[records] / DETAILS_BENCH_ROUNDS ))
# The median as well: a sweep now and then takes twice the CPU of the others
# on a busy or virtual machine, and moves the mean.
median() { tr " " "\n" <<<"$1" | grep . | sort -n | awk "{a[NR]=\$1} END{print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}"; }
mt=$(median "${cpus[text]}"); mr=$(median "${cpus[records]}")
echo
printf "wall floor: %d ms (254 starts 10 ms apart, two %d ms echo timeouts)\n" "$floor_ms" "$timeout_ms"
printf "%-28s %10s %10s %14s %14s\n" mode wall_ms cpu_ms over_floor cpu_ms_median
printf "%-28s %10d %10s %13s%% %14s\n" "text, no names (mean)" "$wt" "$(ms "$ct")" "$(awk "BEGIN{printf \"%.1f\", ($wt-$floor_ms)*100/$floor_ms}")" "$(ms "$mt")"
printf "%-28s %10d %10s %13s%% %14s\n" "jsonl, names and MACs (mean)" "$wr" "$(ms "$cr")" "$(awk "BEGIN{printf \"%.1f\", ($wr-$floor_ms)*100/$floor_ms}")" "$(ms "$mr")"
printf "records vs text: wall %+.1f%%, CPU %+.1f%% (medians %+.1f%%)\n" "$(awk "BEGIN{print ($wr-$wt)*100/$wt}")" \
    "$(awk "BEGIN{print ($cr-$ct)*100/($ct>0?$ct:1)}")" "$(awk "BEGIN{print ($mr-$mt)*100/($mt>0?$mt:1)}")"
'
