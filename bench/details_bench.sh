#!/usr/bin/env bash
# Host details benchmark: a class-C terminal sweep of the host details lab,
# once as plain text without names and once as records with names, MAC
# addresses and vendors, alternating, in one run. Prints the wall time, the
# CPU time (user + system) and their means for each, the wall floor of the
# sweep (254 starts 10 ms apart, then two echo timeouts) and the differences.
#
#   sudo bench/details_bench.sh [BUILD_DIR]
#
# DETAILS_BENCH_ROUNDS=N rounds (default 5); DETAILS_BENCH_EXTRA=N more live
# hosts in the lab (default 40), each in a namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
app=$(readlink -f "$build/sondrix2")
[ -x "$app" ] || { echo "details_bench.sh: no program at $build/sondrix2" >&2; exit 1; }
rounds=${DETAILS_BENCH_ROUNDS:-5}
extra=${DETAILS_BENCH_EXTRA:-40}
export DETAILS_BENCH_APP=$app DETAILS_BENCH_ROUNDS=$rounds
exec tests/lab/details_lab.sh run --extra "$extra" -- bash -c '
set -euo pipefail
timeout_ms=500
floor_ms=$((254 * 10 + 2 * timeout_ms))
declare -A wall cpu
sweep() { # MODE: prints "wall_ms cpu_ms"
    local args=(--sweep 10.78.0.0 --timeout "$timeout_ms")
    [ "$1" = text ] && args+=(--format text --no-names) || args+=(--format jsonl)
    local start end usage
    start=$(date +%s%N)
    usage=$( { /usr/bin/env bash -c "\"$DETAILS_BENCH_APP\" ${args[*]} >/dev/null; cat /proc/\$\$/stat" ; } 2>/dev/null | tail -1)
    end=$(date +%s%N)
    # Children of the helper shell: its cutime and cstime (fields 16, 17), in clock ticks.
    local ticks=$(getconf CLK_TCK)
    local cu cs
    cu=$(awk "{print \$16}" <<<"$usage"); cs=$(awk "{print \$17}" <<<"$usage")
    echo "$(( (end - start) / 1000000 )) $(( (cu + cs) * 1000 / ticks ))"
}
printf "%-28s %5s %10s %10s\n" mode round wall_ms cpu_ms
for ((r = 1; r <= DETAILS_BENCH_ROUNDS; r++)); do
    for mode in text records; do
        read -r w c < <(sweep "$mode")
        wall[$mode]=$(( ${wall[$mode]:-0} + w )); cpu[$mode]=$(( ${cpu[$mode]:-0} + c ))
        label=$([ "$mode" = text ] && echo "text, no names" || echo "jsonl, names and MACs")
        printf "%-28s %5d %10d %10d\n" "$label" "$r" "$w" "$c"
    done
done
wt=$(( wall[text] / DETAILS_BENCH_ROUNDS )); wr=$(( wall[records] / DETAILS_BENCH_ROUNDS ))
ct=$(( cpu[text] / DETAILS_BENCH_ROUNDS )); cr=$(( cpu[records] / DETAILS_BENCH_ROUNDS ))
echo
printf "wall floor: %d ms (254 starts 10 ms apart, two %d ms echo timeouts)\n" "$floor_ms" "$timeout_ms"
printf "%-28s %10s %10s %14s\n" mode wall_ms cpu_ms over_floor
printf "%-28s %10d %10d %13s%%\n" "text, no names (mean)" "$wt" "$ct" "$(awk "BEGIN{printf \"%.1f\", ($wt-$floor_ms)*100/$floor_ms}")"
printf "%-28s %10d %10d %13s%%\n" "jsonl, names and MACs (mean)" "$wr" "$cr" "$(awk "BEGIN{printf \"%.1f\", ($wr-$floor_ms)*100/$floor_ms}")"
printf "records vs text: wall %+.1f%%, CPU %+.1f%%\n" "$(awk "BEGIN{print ($wr-$wt)*100/$wt}")" "$(awk "BEGIN{print ($cr-$ct)*100/($ct>0?$ct:1)}")"
'
