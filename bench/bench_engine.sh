#!/usr/bin/env bash
# Runs the engine benchmark inside the test lab (needs root).
#   bench/bench_engine.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
exec "$root/tests/lab/lab.sh" run benchengine --responder "$build/tests/lab_echo_responder" -- "$build/bench/bench_engine"
