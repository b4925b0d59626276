# Helpers of the terminal tests, sourced by each script: a failed check is
# reported with its case and what was expected against what came, and the
# script goes on to its next check; `exit "$FAILED"` ends it.
# shellcheck shell=bash

say() { printf '%s\n' "$*" >&2; }

FAILED=0
CASE=""
fail() { say "FAIL [$CASE] $*"; FAILED=1; }

# expect_eq WHAT GOT EXPECTED: the lines that differ, invisible characters shown.
expect_eq() {
    [ "$2" = "$3" ] && return 0
    fail "$1"
    diff <(printf '%s\n' "$3" | sed -n 'l 0') <(printf '%s\n' "$2" | sed -n 'l 0') | head -20 >&2
}

# run_app ARGS...: runs the program under test ($APP) with ARGS, its output in
# $TMP; OUT, ERR and RC hold what it printed and its exit status.
run_app() {
    "$APP" "$@" >"$TMP/out" 2>"$TMP/err"
    RC=$?
    OUT=$(cat "$TMP/out")
    ERR=$(cat "$TMP/err")
}
