#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder and runs each
# for SECONDS (default 10), starting from its seed corpus. A crash, a
# sanitizer report or a leak ends the script with a failure and leaves the
# input that caused it in the build folder.
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
shift || true
dir=${FUZZ_BUILD_DIR:-build-fuzz}

command -v clang++ >/dev/null || { echo "run.sh: clang++ is not installed" >&2; exit 77; }
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DWITH_FUZZ=ON -DWITH_TESTS=OFF -DWITH_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(sed -n 's/^add_fuzz_target(NAME \([^ ]*\).*/\1/p' tests/fuzz/*.cmake)
fi
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

for target in "${targets[@]}"; do
    corpus=$dir/corpus/$target
    mkdir -p "$corpus" "$dir/crashes"
    seeds=tests/fuzz/corpus/$target
    [ -d "$seeds" ] || seeds=
    echo "fuzz: $target for ${seconds}s"
    log=$dir/$target.log
    status=0
    # shellcheck disable=SC2086
    "$dir/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/crashes/$target-" \
        "$corpus" $seeds >"$log" 2>&1 || status=$?
    grep -E '^stat::number_of_executed_units' "$log" || true
    if [ "$status" -ne 0 ]; then
        grep -E '==[0-9]+==|SUMMARY|ERROR|Test unit written' "$log" | head -20 >&2
        echo "fuzz: $target FAILED (log: $log)" >&2
        exit 1
    fi
done
