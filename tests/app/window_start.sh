#!/usr/bin/env bash
# Starting the window where it cannot open: the command line is checked before
# any display is opened (a usage error, status 2), and a start without a
# reachable display ends with one line naming DISPLAY and WAYLAND_DISPLAY and
# the terminal mode, status 2, never with Qt's abort. No window opens here.
#
#   tests/app/window_start.sh PROGRAM
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: window_start.sh PROGRAM" >&2; exit 2; }
program=$1
FAILED=0
fail() { echo "FAIL [$CASE]: $*" >&2; FAILED=1; }
expect_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
# An X display number nothing listens on.
free=90
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done

# start ENV... -- ARGS...: the program, with only the given display variables.
start() {
    local vars=()
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    OUT=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" "${vars[@]}" \
        "$program" "$@" 2>"$runtime/err")
    RC=$?
    ERR=$(cat "$runtime/err")
}
USAGE=$("$program" --bogus 2>&1 | tail -1)
hint="to sweep from the terminal: sondrix2 --sweep TARGET"

while IFS='|' read -r CASE vars args displays; do
    # shellcheck disable=SC2086
    start $vars -- $args
    expect_eq "exit status" "$RC" 2
    expect_eq "stdout" "$OUT" ""
    expect_eq "stderr" "$ERR" "sondrix2: cannot reach a display for the window ($displays); $hint"
done <<EOF_CASES
no display|||DISPLAY not set, WAYLAND_DISPLAY not set
Qt's own options pass the check||-style fusion -reverse --platformtheme none -qwindowtitle x -stylesheet=/dev/null|DISPLAY not set, WAYLAND_DISPLAY not set
X display that does not answer|DISPLAY=:$free||DISPLAY=:$free, WAYLAND_DISPLAY not set
empty variables|DISPLAY= WAYLAND_DISPLAY=||DISPLAY not set, WAYLAND_DISPLAY not set
EOF_CASES
if [ -n "$(find /usr/lib -path '*/platforms/libqwayland-generic.so' 2>/dev/null | head -1)" ]; then
    CASE="Wayland display that does not answer"
    start WAYLAND_DISPLAY=sondrix2-none -- -platform wayland
    expect_eq "exit status" "$RC" 2
    expect_eq "stderr" "$ERR" "sondrix2: cannot reach a display for the window (DISPLAY not set, WAYLAND_DISPLAY=sondrix2-none); $hint"
else
    echo "note: qt6-wayland missing, no Wayland case"
fi

# Usage errors come first: without a display they are still usage errors.
while IFS='|' read -r CASE args reason; do
    # shellcheck disable=SC2086
    start -- $args
    expect_eq "exit status" "$RC" 2
    expect_eq "stdout" "$OUT" ""
    expect_eq "stderr" "$ERR" "sondrix2: $reason
$USAGE"
done <<EOF_CASES
a target without --sweep|10.0.0.0|unexpected argument '10.0.0.0'; to sweep it from the terminal: sondrix2 --sweep 10.0.0.0
unknown option after Qt's|-platform offscreen -style fusion --quiet|unknown option '--quiet'
Qt option without its value|-reverse -style|-style needs a value
EOF_CASES

[ "$FAILED" = 0 ] && echo "window start: all cases passed"
exit "$FAILED"
