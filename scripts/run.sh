#!/usr/bin/env bash
# Builds the program into build/sondrix2 and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DWITH_TESTS=OFF -DWITH_BENCH=OFF >/dev/null
cmake --build build --target sondrix2
exec build/sondrix2
