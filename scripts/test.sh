#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the plain build first, then
# the thread tests under ThreadSanitizer, the leak checks under AddressSanitizer
# and the overflow-prone ones under UndefinedBehaviorSanitizer.
#
# As root the suite runs inside a private network namespace made for this run:
# only loopback is up there, and ping sockets are open to every group, so both
# kinds of ICMP socket are tested whatever this machine's settings, and no test
# can reach any network but loopback and the labs it builds itself. As another
# user the suites that need root (the labs, the end-to-end runs) are skipped and
# listed at the end.
#
# On CI (CI set, as root) nothing may be skipped: a suite or case that skips
# there lacks a package or a working set-up, and the command fails, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."

ci_strict=0
if [ -n "${CI:-}" ] && [ "$(id -u)" -eq 0 ]; then
    ci_strict=1
fi

if [ "${SONDRIX_TEST_NETNS:-}" != 1 ]; then
    # Installing packages needs the real network: before the namespace.
    scripts/deps.sh --test
    if [ "$(id -u)" -eq 0 ]; then
        if unshare --net true 2>/dev/null; then
            exec unshare --net -- env SONDRIX_TEST_NETNS=1 bash "$0" "$@"
        fi
        if [ "$ci_strict" = 1 ]; then
            echo "test.sh: CI: cannot make a private network namespace here (unshare --net failed); failing" >&2
            exit 1
        fi
        echo "test.sh: cannot make a private network namespace here; running in this one" >&2
    fi
else
    ip link set lo up
    echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
    echo "test.sh: inside a private network namespace (loopback only, ping sockets open to every group)"
fi

jobs=$(nproc)
skipped=()
skipped_cases=()

# run_ctest DIR [ctest args...]: runs the tests, remembering the ones skipped.
run_ctest() {
    local dir=$1 log status=0
    shift
    log=$(mktemp)
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" | tee "$log" || status=$?
    local name why
    while read -r name; do
        # The first line of the test's own output that says why.
        why=$(awk -v test="$name" '
            $0 ~ "^[0-9]+/[0-9]+ Test: " test "$" { inside = 1; next }
            inside && /<end of output>/ { exit }
            inside && /SKIP/ { sub(/^[[:space:]]*/, ""); print; exit }' \
            "$dir/Testing/Temporary/LastTest.log" 2>/dev/null)
        skipped+=("$name [$dir]: ${why:-no reason given}")
    done < <(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Skipped)$/\1/p' "$log")
    # Single cases that a suite skipped where it ran (QtTest's "SKIP" lines).
    while read -r name; do
        skipped_cases+=("[$dir] $name")
    done < <(sed -n 's/^SKIP *: //p' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null)
    rm -f "$log"
    return "$status"
}

report_skipped() {
    if [ ${#skipped_cases[@]} -gt 0 ]; then
        echo
        echo "Cases skipped inside suites that ran:"
        printf '  %s\n' "${skipped_cases[@]}"
    fi
    if [ ${#skipped[@]} -gt 0 ]; then
        echo
        [ "$(id -u)" -eq 0 ] || echo "Not root: the suites that build network namespaces or capture packets are skipped."
        echo "Skipped suites, and why:"
        printf '  %s\n' "${skipped[@]}"
    fi
    if [ "$ci_strict" = 1 ] && [ $((${#skipped[@]} + ${#skipped_cases[@]})) -gt 0 ]; then
        echo
        echo "test.sh: CI: $((${#skipped[@]} + ${#skipped_cases[@]})) skipped (listed above, with why); on CI every suite and case must run"
        exit 1
    fi
}
trap report_skipped EXIT

cmake -S . -B build -G Ninja -DWITH_TESTS=ON -DWITH_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
run_ctest build

# Instrumented runs of the tests labelled "threads" (TSan), "leaks" (ASan/LSan)
# and "undefined" (UBSan).
for san in thread address undefined; do
    case $san in
        thread) label=threads ;;
        address) label=leaks ;;
        undefined) label=undefined ;;
    esac
    dir=build-$san
    cmake -S . -B "$dir" -G Ninja -DSANITIZE=$san -DWITH_TESTS=ON -DWITH_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
    tests=$(ctest --test-dir "$dir" -N -L "$label" | awk '/Test +#/ {print $3}')
    [ -n "$tests" ] || continue
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" --target $tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="detect_leaks=1" \
        run_ctest "$dir" -L "$label"
done

# Every fuzz target for a few seconds, from its seed corpus.
bash tests/fuzz/run.sh "${SONDRIX_FUZZ_SECONDS:-5}"
