#!/usr/bin/env bash
# Watch benchmark: memory, threads and descriptors of a long watch, at its
# start and its end (the growth should be under 1 MiB, no thread, no
# descriptor). Prints figures; not a test.
#
#   bench/watch_bench.sh [BUILD_DIR] [RUNS]          500 runs against the fake echo service
#   bench/watch_bench.sh --lab [BUILD_DIR] [RUNS]    100 runs of the lab's network (root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lab=0
if [ "${1:-}" = --lab ]; then
    lab=1
    shift
fi
build=$(cd "${1:-$root/build}" && pwd)
bench=$build/bench/watch_bench
[ -x "$bench" ] || { echo "watch_bench.sh: build the target watch_bench in $build first" >&2; exit 2; }
if [ "$lab" = 1 ]; then
    [ -x "$build/tests/lab_echo_responder" ] || { echo "watch_bench.sh: build lab_echo_responder too" >&2; exit 2; }
    exec "$root/tests/lab/lab.sh" run watch_bench --responder "$build/tests/lab_echo_responder" \
        -- "$bench" --runs "${2:-100}"
fi
exec "$bench" --runs "${2:-500}"
