#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the plain build first, then
# the thread tests under ThreadSanitizer and the leak checks under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DWITH_TESTS=ON -DWITH_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Instrumented runs of the tests labelled "threads" (TSan) and "leaks" (ASan/LSan).
for san in thread address; do
    label=threads
    [ "$san" = address ] && label=leaks
    dir=build-$san
    cmake -S . -B "$dir" -G Ninja -DSANITIZE=$san -DWITH_TESTS=ON -DWITH_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
    tests=$(ctest --test-dir "$dir" -N -L "$label" | awk '/Test +#/ {print $3}')
    [ -n "$tests" ] || continue
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" --target $tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="detect_leaks=1" \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L "$label"
done
