#!/usr/bin/env bash
# End-to-end suite: the real program in a real X window (Xvfb, no window manager),
# driven with xdotool and read back through the clipboard, screenshots, a packet
# capture, a private sound server and its settings file.
#
#   tests/lab/lab.sh run e2e --responder PATH -- tests/e2e/run.sh PROGRAM [GROUP...]
#
# Groups: window sweep sound packets wayland hidpi (default: all), and
# installed (the installed package's program, started by the package test). Runs inside the lab's
# scanner namespace (LAB_* variables). Exit 0 passed, 1 failed, 77 skipped.
# E2E_TONES: the e2e_tones helper. E2E_ARTIFACTS: where screenshots and logs go
# (default: a directory under /tmp, kept). E2E_SCREENSHOT: also save the
# screenshot of the finished class-C sweep there.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
# shellcheck source=tests/e2e/desktop.sh
. "$here/desktop.sh"

skip() { say "e2e: SKIP: $*"; exit 77; }

[ $# -ge 1 ] || { say "usage: run.sh PROGRAM [GROUP...]"; exit 2; }
E2E_APP=$(readlink -f "$1"); shift
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(window sweep sound packets wayland hidpi)

[ "$(id -u)" -eq 0 ] || skip "needs root (packet capture, lab)"
[ -n "${LAB_SCAN_NS:-}" ] || skip "run inside the lab: tests/lab/lab.sh run e2e -- $0 ..."
[ -x "$E2E_APP" ] || { say "e2e: program '$E2E_APP' not found"; exit 1; }
for tool in Xvfb xdotool xclip xwininfo xdpyinfo import convert tcpdump pulseaudio pactl od; do
    command -v "$tool" >/dev/null 2>&1 || skip "'$tool' is not installed (scripts/deps.sh --test)"
done
if [[ " ${groups[*]} " == *" wayland "* ]]; then
    for tool in weston weston-screenshooter; do
        command -v "$tool" >/dev/null 2>&1 || skip "'$tool' is not installed (scripts/deps.sh --test)"
    done
    ls /usr/lib/*/qt6/plugins/platforms/libqwayland*.so >/dev/null 2>&1 ||
        skip "Qt's Wayland platform plugin is not installed (qt6-wayland)"
fi
E2E_TONES=${E2E_TONES:-}
[ -x "$E2E_TONES" ] || skip "E2E_TONES does not name the e2e_tones helper"

E2E_TMP=$(mktemp -d /tmp/sondrix-e2e.XXXXXX)
E2E_ART=${E2E_ARTIFACTS:-$E2E_TMP/artifacts}
mkdir -p "$E2E_ART" "$E2E_TMP/home" "$E2E_TMP/run"
chmod 700 "$E2E_TMP/run"

cleanup() {
    app_kill
    wl_stop
    stop_capture
    local pid
    for pid in ${PULSE_READER_PID:-} ${PULSE_PID:-} ${XVFB_PID:-}; do
        kill -TERM "$pid" 2>/dev/null
    done
    wait 2>/dev/null
}
trap cleanup EXIT
trap 'exit 143' TERM INT

LIVE_ALL=$(printf '%s\n' $LAB_LIVE $LAB_SLOW "$LAB_SCANNER" | sort -V)
SUFFIX="(1024x768)"
SETTINGS_KEYS="FormVersion Flags ShowCmd PixelsPerInch MinMaxPos$SUFFIX MinMaxPos NormPos$SUFFIX NormPos Visible
nosound1_Checked pingtimeout1_Tag cbverbose_Checked cbalsobad_Checked Edit1_Text chosts_Value"

# --- small helpers of the cases ---------------------------------------------

begin_case() { E2E_CASE=$1; say "== $1"; }

# ini_get FILE KEY: the value of KEY in the settings file.
ini_get() { awk -v k="$2" 'index($0, k "=") == 1 { print substr($0, length(k) + 2); exit }' "$1" | tr -d '\r'; }
ini_keys() { awk -F= 'NR > 1 && NF >= 2 { printf "%s ", $1 }' "$1" | tr -d '\r' | sed 's/ $//'; }
ini_set() {
    local tmp=$1.tmp
    awk -v k="$2" -v v="$3" 'index($0, k "=") == 1 { print k "=" v; next } { print }' "$1" > "$tmp" && mv "$tmp" "$1"
}

# found_hosts: the bare address lines of LOG (the hosts that answered), sorted.
found_hosts() { grep -E '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' <<<"$LOG" | sort -V; }
summary_line() { grep -E '(^| )[0-9]+ hosts found$' <<<"$LOG" | sed -E 's/^[0-9]{2} [0-9]{3} //'; }
equals() { [ "$1" = "$2" ] || { say "       expected: $(tr '\n' ' ' <<<"$2")"; say "       got:      $(tr '\n' ' ' <<<"$1")"; return 1; }; }
count_lines() { grep -Ec -- "$1" <<<"$LOG"; }

# run_target TARGET HOSTS: types the target and the host count and presses ping.
run_target() {
    set_text "$PT_EDIT1" "$1"
    set_text "$PT_CHOSTS" "$2"
    click "$PT_PING"
}

# run_to_summary TARGET HOSTS: a run that must end with its summary; LOG holds the log.
run_to_summary() {
    run_target "$1" "$2"
    wait_log 60 '(^| )[0-9]+ hosts found$'
}

close_with_cross() {
    click "$PT_CLOSE"
    app_wait_exit 20
}

# The popup menu has no keyboard accelerators: walk to item N from the top.
# Its two empty items are not reachable with the arrow keys.
menu_choose() {
    local n=$1 downs
    case $n in
        1) downs=1 ;; 3|4|5|6|7) downs=$((n - 1)) ;; 9|10|11) downs=$((n - 2)) ;;
        *) say "menu item $n cannot be chosen"; return 1 ;;
    esac
    click "$PT_MENU"
    wait_until 10 menu_open || { say "the menu did not open"; return 1; }
    local i
    for ((i = 0; i < downs; i++)); do xdotool key Down; done
    xdotool key Return
}
menu_open() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
        [ "$w" != "$WIN" ] && return 0
    done
    return 1
}
dialog_window() { DLG=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^Ping timeout$' 2>/dev/null | head -1); [ -n "$DLG" ]; }

# answer_timeout_dialog TEXT|--cancel: the menu's item 5 and the dialog's answer.
answer_timeout_dialog() {
    menu_choose 5 || return 1
    wait_until 10 dialog_window || { say "no timeout dialog"; return 1; }
    focus_window "$DLG"
    if [ "$1" = --cancel ]; then
        xdotool key Escape
    else
        xdotool key --clearmodifiers ctrl+a BackSpace
        xdotool type --delay 20 "$1"
        xdotool key Return
    fi
    wait_until 10 eval '! dialog_window'
}

# --- cases ------------------------------------------------------------------

case_first_start() {
    begin_case "first start without settings"
    local cfg=$E2E_TMP/cfg-first
    app_start "$cfg" || { check "window appears" false; return; }
    check "window at 241,160" equals "$WX,$WY" "241,160"
    check "window 407x472" equals "${WW}x$WH" "407x472"
    local shot=$E2E_ART/first-start.png
    wait_until 10 button_disabled "$RECT_STOP"
    check "screenshot saved" screenshot "$shot"
    check "log label shows the start text" test "$(pixels "$shot" "$RECT_LOG" G)" -gt 200
    check "stop disabled" button_disabled "$RECT_STOP"
    check "ping enabled" button_enabled "$RECT_PING"
    check "detected network in the field" equals "$(field_text)" "$LAB_NET.0"
    check "the log is empty at start" eval 'LOG=$(copy_log) && [ -z "$LOG" ]'

    close_with_cross
    check "closed with exit code 0" equals "${APP_RC:-running}" 0
    local ini=$cfg/pingapp
    check "settings file written" test -f "$ini"
    [ -f "$ini" ] || return
    cp "$ini" "$E2E_ART/pingapp-first"
    check "section header" equals "$(head -1 "$ini" | tr -d '\r')" "[pingapplication]"
    check "15 keys in order" equals "$(ini_keys "$ini")" "$(tr '\n' ' ' <<<"$SETTINGS_KEYS" | sed 's/ $//')"
    local kv
    for kv in FormVersion=0 Visible=0 "NormPos=241,160,648,632" "NormPos$SUFFIX=241,160,648,632" \
              nosound1_Checked=False pingtimeout1_Tag=500 cbverbose_Checked=False cbalsobad_Checked=False \
              "Edit1_Text=$LAB_NET.0" chosts_Value=255; do
        check "settings: $kv" equals "$(ini_get "$ini" "${kv%%=*}")" "${kv#*=}"
    done
    check "settings: PixelsPerInch is a number" grep -Eq '^PixelsPerInch=[0-9]+' "$ini"
}

case_settings_and_timeout() {
    begin_case "settings read back, timeout dialog"
    local cfg=$E2E_TMP/cfg-back ini
    mkdir -p "$cfg"; ini=$cfg/pingapp
    if [ -f "$E2E_ART/pingapp-first" ]; then
        cp "$E2E_ART/pingapp-first" "$ini"
    else
        printf '[pingapplication]\nFormVersion=0\n' > "$ini"
        local k; for k in $SETTINGS_KEYS; do [ "$k" = FormVersion ] || echo "$k=" >> "$ini"; done
    fi
    ini_set "$ini" "NormPos$SUFFIX" "300,200,707,672"
    ini_set "$ini" NormPos "300,200,707,672"
    ini_set "$ini" Edit1_Text "$LAB_NET.5"
    ini_set "$ini" chosts_Value 1
    ini_set "$ini" pingtimeout1_Tag 700
    ini_set "$ini" cbverbose_Checked TRUE

    app_start "$cfg" || { check "window appears" false; return; }
    check "stored position applied" equals "$WX,$WY" "300,200"
    check "stored address in the field" equals "$(field_text)" "$LAB_NET.5"
    click "$PT_PING"
    check "stored host count 1: single host with summary" wait_log 30 '(^| )1 hosts found$'
    check "stored verbose: lines carry timestamps" grep -Eq '^[0-9]{2} [0-9]{3} Thread create 1 per 10\.77\.0\.5$' <<<"$LOG"

    answer_timeout_dialog --cancel
    check "cancel keeps the stored timeout" wait_log 10 '(^| )ping timeout: 700$'
    answer_timeout_dialog 1000
    check "new timeout logged" wait_log 10 '(^| )ping timeout: 1000$'
    answer_timeout_dialog abc
    check "not a number gives 500" wait_log 10 '(^| )ping timeout: 500$'
    answer_timeout_dialog 1000
    wait_log 10 '(^| )ping timeout: 1000$' >/dev/null

    close_with_cross
    check "closed with exit code 0" equals "${APP_RC:-running}" 0
    check "settings: timeout saved" equals "$(ini_get "$ini" pingtimeout1_Tag)" 1000
    check "settings: verbose saved" equals "$(ini_get "$ini" cbverbose_Checked)" True
    check "settings: address saved" equals "$(ini_get "$ini" Edit1_Text)" "$LAB_NET.5"
    check "settings: position saved" equals "$(ini_get "$ini" NormPos)" "300,200,707,672"
    check "settings: still 15 keys in order" equals "$(ini_keys "$ini")" "$(tr '\n' ' ' <<<"$SETTINGS_KEYS" | sed 's/ $//')"
}

case_unreachable_place() {
    begin_case "stored place off the screen"
    # stored NormPos | where the window must open on the 1024x768 screen
    local normpos expected cfg ini n=0
    while IFS='|' read -r normpos expected; do
        [ -n "$normpos" ] || continue
        n=$((n + 1))
        cfg=$E2E_TMP/cfg-place-$n; ini=$cfg/pingapp
        mkdir -p "$cfg"
        printf '[pingapplication]\nNormPos=%s\n' "$normpos" > "$ini"
        app_start "$cfg" || { check "$normpos: window appears" false; continue; }
        check "$normpos: opens at $expected" equals "$WX,$WY" "$expected"
        check "$normpos: wholly on the screen" test "$WX" -ge 0 -a "$WY" -ge 0 \
            -a $((WX + WW)) -le 1024 -a $((WY + WH)) -le 768
        close_with_cross
        check "$normpos: saved where it opened" equals "$(ini_get "$ini" NormPos)" \
            "$WX,$WY,$((WX + 407)),$((WY + 472))"
    done <<'EOF2'
300,200,707,672|300,200
5000,100,5407,572|617,100
-900,-800,-493,-328|0,0
-100000000,300000000,0,0|0,296
2147483647,2147483647,0,0|617,296
-2147483648,-2147483648,2147483647,2147483647|0,0
EOF2

    begin_case "settings path holds a FIFO"
    cfg=$E2E_TMP/cfg-fifo
    mkdir -p "$cfg"
    mkfifo "$cfg/pingapp"
    app_start "$cfg" || { check "window appears" false; return; }
    check "window at its designed place" equals "$WX,$WY" "241,160"
    close_with_cross
    check "closed with exit code 0" equals "${APP_RC:-running}" 0
    check "the FIFO is left as it was" test -p "$cfg/pingapp"
}

# A host that does not exist would end an echo's wait with "unreachable" once
# its address fails to resolve on the link, and its echoes would never reach
# the wire: give every such address a made-up link address, so that its echoes
# go out on the lab's segment (and the capture) and vanish there.
silent_hosts_on_the_wire() {
    local i
    for ((i = 2; i <= 254; i++)); do
        grep -qx "$LAB_NET.$i" <<<"$LIVE_ALL" ||
            ip neigh replace "$LAB_NET.$i" lladdr 02:00:5e:00:77:01 dev eth0 nud permanent
    done
}
silent_hosts_off_the_wire() {
    local i
    for ((i = 2; i <= 254; i++)); do
        grep -qx "$LAB_NET.$i" <<<"$LIVE_ALL" || ip neigh del "$LAB_NET.$i" dev eth0 2>/dev/null
    done
}

# echo_request_times: "<seconds since the epoch> <last octet>" per captured echo request.
echo_request_times() {
    tcpdump -tt -r "$CAPTURE" -nn "icmp[icmptype] == icmp-echo" 2>/dev/null |
        awk '{ dst = $5; sub(/:$/, "", dst); n = split(dst, o, "."); print $1, o[n] }'
}

# close_by HOW: closes the window by the close cross, the menu's "close" or the
# window manager's close request (what Alt+F4 sends); T0 is when the last input went.
close_by() {
    case $1 in
        cross)
            move_to $((WX + ${PT_CLOSE% *})) $((WY + ${PT_CLOSE#* }))
            T0=$(now_ms)
            xdotool click 1 ;;
        menu)
            click "$PT_MENU"
            wait_until 10 menu_open || { say "the menu did not open"; return 1; }
            xdotool key Down Down Down Down Down Down Down Down Down
            T0=$(now_ms)
            xdotool key Return ;;
        wm)
            T0=$(now_ms)
            "$E2E_WMCLOSE" "$WIN" ;;
    esac
}

case_close_during_sweep() {
    local how cfg t_saved last after late
    silent_hosts_on_the_wire
    for how in cross menu wm; do
        begin_case "close by the $how while hosts are still being started"
        if [ "$how" = wm ] && [ ! -x "${E2E_WMCLOSE:-}" ]; then
            check "E2E_WMCLOSE names the e2e_wmclose helper (libx11-dev)" false
            continue
        fi
        cfg=$E2E_TMP/cfg-close-$how
        start_capture || { check "capture starts" false; continue; }
        app_start "$cfg" || { check "window appears" false; stop_capture; continue; }
        # With the cross, the program owns the clipboard: ending hands it over.
        [ "$how" = cross ] && key ctrl+c
        run_target "$LAB_NET.0" 255
        check "sweep under way" wait_until 30 eval \
            '[ "$(capture_count "icmp[icmptype] == icmp-echo")" -ge 20 ]'
        close_by "$how" || { check "closed by the $how" false; app_kill; stop_capture; continue; }
        app_end_within 20 || app_kill
        stop_capture
        check "program gone within a second of the close" test -n "$APP_RC" -a $((${APP_END:-0} - T0)) -lt 1000
        check "exit code 0" equals "${APP_RC:-running}" 0
        check "settings written at close" equals "$(ini_get "$cfg/pingapp" Visible)" 0
        # The file's last change: the new settings renamed into place.
        t_saved=$(stat -c %.3Z "$cfg/pingapp" 2>/dev/null | tr -d .)
        [ -n "$t_saved" ] || continue
        say "       program ended $((APP_END - T0)) ms after the close, $((APP_END - t_saved)) ms after the settings were written"
        # The window's stop comes before the settings are written: hosts whose
        # first echo falls after that were started before it, the last few
        # before the close (their threads may have run late), never later ones.
        last=$(echo_request_times | awk -v t="$t_saved" '$1 * 1000 < t && $2 > m { m = $2 } END { print m + 0 }')
        late=$(echo_request_times | awk -v t="$t_saved" '$1 * 1000 >= t { print $2 }' | sort -n | uniq | tr '\n' ' ')
        say "       hosts up to .$last pinged before the settings were written; after: ${late:-none}"
        check "closed while hosts were still being started" test "$last" -lt 240
        after=$(echo_request_times | awk -v t="$t_saved" -v l="$last" '$1 * 1000 >= t && $2 > l + 5' | wc -l)
        check "no echo request to a host started after the close" equals "$after" 0
    done
    silent_hosts_off_the_wire
}

case_class_c_sweep() {
    begin_case "class-C sweep"
    app_start "$E2E_TMP/cfg-sweep" || { check "window appears" false; return; }
    check "sweep ends with its summary" run_to_summary "$LAB_NET.0" 255
    check "found exactly the live hosts" equals "$(found_hosts)" "$LIVE_ALL"
    check "summary" equals "$(summary_line)" "9 hosts found"
    check "range line" grep -qx "$LAB_NET.1-$LAB_NET.254" <<<"$LOG"
    check "attempting 254 pings" grep -qx "attempting 254 pings" <<<"$LOG"
    check "nothing else in the log" equals "$(grep -c . <<<"$LOG")" 12
    check "ping enabled again" wait_until 10 button_enabled "$RECT_PING"
    check "stop disabled again" button_disabled "$RECT_STOP"
    local shot=$E2E_ART/sweep.png
    check "screenshot of the finished sweep" screenshot "$shot"
    if [ -n "${E2E_SCREENSHOT:-}" ]; then cp "$shot" "$E2E_SCREENSHOT"; fi

    begin_case "single hosts"
    # target, host count, expected summary or "" when none, expected found hosts
    local row target count summary found
    while IFS='|' read -r target count summary found; do
        [ -n "$target" ] || continue
        if [ -n "$summary" ]; then
            check "$target: summary" run_to_summary "$LAB_NET.$target" "$count"
            check "$target: $summary" equals "$(summary_line)" "$summary"
        else
            run_target "$LAB_NET.$target" "$count"
            check "$target: found" wait_log 30 "^$LAB_NET\.$target$"
            check "$target: stays running (stop enabled)" button_enabled "$RECT_STOP"
            click "$PT_STOP"
            check "$target: ping enabled after stop" wait_until 10 button_enabled "$RECT_PING"
        fi
        check "$target: single-host heading" grep -qx "pinging single host" <<<"$LOG"
        check "$target: found hosts" equals "$(found_hosts)" "$(tr ' ' '\n' <<<"$found" | sed "/^$/d; s/^/$LAB_NET./")"
    done <<'EOF'
5|255||5
5|1|1 hosts found|5
60|1|1 hosts found|60
77|1|0 hosts found|
EOF
    app_kill
}

case_stop_mid_sweep() {
    begin_case "stop in the middle of a sweep"
    app_start "$E2E_TMP/cfg-stop" || { check "window appears" false; return; }
    key ctrl+v
    run_target "$LAB_NET.0" 255
    check "sweep under way" wait_until 60 eval 'log_matches "" && [ "$(count_lines " Thread create ")" -ge 40 ]'
    click "$PT_STOP"
    check "ping enabled after stop" wait_until 10 button_enabled "$RECT_PING"
    check "stop disabled after stop" button_disabled "$RECT_STOP"
    # Every started worker ends; none is started after the stop.
    check "started workers all end" wait_until 30 eval \
        'log_matches "" && [ "$(count_lines " TERMINATED : ")" -eq "$(count_lines " Thread create ")" ]'
    local started
    started=$(count_lines " Thread create ")
    say "       $started workers started before the stop"
    check "fewer than all hosts started" test "$started" -lt 254
    check "no summary" equals "$(summary_line)" ""
    run_to_summary "$LAB_NET.5" 1
    check "a further ping is a run of its own" equals "$(summary_line)" "1 hosts found"
    check "it is a new run" grep -Eq ' pinging single host$' <<<"$LOG"
    close_with_cross
}

case_ping_right_after_stop() {
    begin_case "ping right after a stop, while the stopped loop pauses"
    app_start "$E2E_TMP/cfg-restop" || { check "window appears" false; return; }
    run_target "$LAB_NET.0" 255
    check "sweep under way" wait_log 30 "^$LAB_NET\.5$"
    # The loop needs 2.5 s for its 254 hosts: it is still pausing between two.
    click "$PT_STOP"
    set_text "$PT_CHOSTS" 10
    click "$PT_PING"
    check "the new run ends with its summary" wait_log 60 '(^| )[0-9]+ hosts found$'
    # Time for a wrongly resumed loop, or late workers of the stopped run, to show.
    sleep 3
    LOG=$(copy_log)
    check "it counts its own hosts only" equals "$(summary_line)" "2 hosts found"
    check "it lists its own hosts only" equals "$(found_hosts)" "$(printf '%s\n' "$LAB_NET.1" "$LAB_NET.5")"
    check "one range line, its own" equals "$(grep -E -- '-' <<<"$LOG")" "$LAB_NET.1-$LAB_NET.10"
    close_with_cross
}

# threads and sockets of the program right now
app_threads() { awk '/^Threads:/ { print $2 }' "/proc/$APP_PID/status"; }
app_sockets() { find "/proc/$APP_PID/fd" -lname 'socket:*' 2>/dev/null | wc -l; }

case_stop_releases() {
    begin_case "stop gives back every thread and socket of the run"
    app_start "$E2E_TMP/cfg-release" || { check "window appears" false; return; }
    local soft hard
    read -r soft hard < <(awk '/^Max open files/ { print $4, $5 }' "/proc/$APP_PID/limits")
    check "open-file limit raised to the hard limit" equals "$soft" "$hard"
    # Silent hosts would wait ten minutes per echo.
    silent_hosts_on_the_wire
    answer_timeout_dialog 600000
    wait_log 10 '(^| )ping timeout: 600000$' >/dev/null
    key ctrl+v
    local sockets0 threads0
    sockets0=$(app_sockets)
    threads0=$(app_threads)
    run_target "$LAB_NET.0" 255
    check "sweep under way" wait_until 60 eval 'log_matches "" && [ "$(count_lines " Thread create ")" -ge 60 ]'
    check "the silent hosts hold their sockets" test "$(app_sockets)" -gt $((sockets0 + 31))
    local t0
    t0=$(now_ms)
    click "$PT_STOP"
    check "every socket given back" wait_until 20 eval '[ "$(app_sockets)" -le "$sockets0" ]'
    say "       sockets back to $(app_sockets) (from $sockets0 before the run) $(($(now_ms) - t0)) ms after the click"
    # The sound player may have started a thread of its own.
    check "every worker thread ended" wait_until 20 eval '[ "$(app_threads)" -le $((threads0 + 1)) ]'
    say "       threads: $threads0 before the run, $(app_threads) after the stop"
    check "every started worker ended" wait_until 30 eval \
        'log_matches "" && [ "$(count_lines " TERMINATED : ")" -eq "$(count_lines " Thread create ")" ]'
    close_with_cross
    check "closed with exit code 0" equals "${APP_RC:-running}" 0
    silent_hosts_off_the_wire
}

case_open_pinged_host() {
    begin_case "a found line opens the host that was pinged"
    local bin=$E2E_TMP/bin opened=$E2E_TMP/opened-urls
    mkdir -p "$bin"
    : > "$opened"
    # The desktop's opener, as the toolkit finds it: records the address instead of starting a browser.
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' "$opened" > "$bin/xdg-open"
    chmod +x "$bin/xdg-open"
    app_start "$E2E_TMP/cfg-open" PATH="$bin:$PATH" || { check "window appears" false; return; }
    check "host typed with leading zeros" run_to_summary "010.077.000.005" 1
    check "its line shows it as typed" equals "$LOG" "$(printf '%s\n' "pinging single host" "010.077.000.005" "1 hosts found")"
    # Display rows: the empty first row, the heading, the found line.
    click "28 $((104 + 2 * 17 + 8))"
    check "the pinged host's page is opened" wait_until 10 test -s "$opened"
    check "plain http address of the host pinged" equals "$(cat "$opened")" "http://$LAB_NET.5"
    app_kill
}

case_options() {
    begin_case "verbose and also show failed"
    app_start "$E2E_TMP/cfg-options" || { check "window appears" false; return; }
    # Ctrl+V inside the address field toggles verbose instead of pasting.
    printf 'pasted' | xclip -selection clipboard -i
    click "$PT_EDIT1"
    key ctrl+v
    check "Ctrl+V pastes nothing into the field" equals "$(field_text)" "$LAB_NET.0"
    check "verbose run" run_to_summary "$LAB_NET.5" 1
    check "verbose: every line time-stamped" equals "$(grep -Evc '^[0-9]{2} [0-9]{3} ' <<<"$LOG")" 0
    check "verbose: trace lines shown" grep -Eq ' TERMINATED : 10\.77\.0\.5:10\.77\.0\.5;  \( 2/2 \)$' <<<"$LOG"
    key ctrl+v
    check "plain run" run_to_summary "$LAB_NET.5" 1
    check "verbose off: no timestamps, no trace" equals "$LOG" "$(printf '%s\n' "pinging single host" "$LAB_NET.5" "1 hosts found")"

    menu_choose 4 && wait_until 10 eval '! menu_open'
    check "also show failed run" run_to_summary "$LAB_NET.0" 10
    check "failed hosts shown" grep -qx "$LAB_NET.2;  ( 0/2 )" <<<"$LOG"
    check "found hosts' result lines shown" grep -qx "$LAB_NET.1;  ( 2/2 )" <<<"$LOG"
    check "hints shown" grep -qx "click title to copy" <<<"$LOG"
    check "one result line per host" equals "$(count_lines ';  \( [0-9]/2 \)$')" 10
    check "still no trace lines" equals "$(count_lines 'Thread ')" 0
    app_kill
}

case_sound() {
    begin_case "sound: one tone per found host"
    if ! start_pulse; then
        check "private sound server starts" false
        return
    fi
    app_start "$E2E_TMP/cfg-sound" PULSE_SERVER="unix:$PULSE_SOCKET" || { check "window appears" false; return; }
    check "sweep of ten hosts" run_to_summary "$LAB_NET.0" 10
    check "two hosts found" equals "$(summary_line)" "2 hosts found"
    check "two tones played" wait_until 20 tone_count_is 2
    local t
    t=$(tones)
    say "       tones (start ms, Hz, length ms): $(tr '\n' ';' <<<"$t")"
    check "exactly two tones" equals "$(wc -l <<<"$t")" 2
    check "first tone 440 Hz" awk 'NR == 1 { exit !($2 > 430 && $2 < 450) }' <<<"$t"
    check "second tone 480 Hz" awk 'NR == 2 { exit !($2 > 470 && $2 < 490) }' <<<"$t"
    app_kill

    begin_case "sound: no sound server"
    app_start "$E2E_TMP/cfg-silent" || { check "window appears" false; return; }
    check "sweep of ten hosts" run_to_summary "$LAB_NET.0" 10
    check "same result" equals "$(found_hosts)" "$(printf '%s\n' "$LAB_NET.1" "$LAB_NET.5")"
    check "two hosts found" equals "$(summary_line)" "2 hosts found"
    app_kill
}

case_packets() {
    begin_case "packets of a single-host ping"
    start_capture || { check "capture starts" false; return; }
    app_start "$E2E_TMP/cfg-packets" || { check "window appears" false; return; }
    check "single host run" run_to_summary "$LAB_NET.5" 1
    check "both replies captured" wait_until 10 eval \
        '[ "$(capture_count "icmp[icmptype] == icmp-echoreply and src host $LAB_NET.5")" -ge 2 ]'
    stop_capture
    local payload expected
    expected=$(printf 'Pinging from Quorel code written by Tavernick%11s' '' | od -An -v -tx1 | tr -d ' \n')
    payload=$(echo_requests "$LAB_NET.5")
    check "two echo requests" equals "$(grep -c . <<<"$payload")" 2
    check "TTL 64 and the text with 11 blanks" equals "$(sort -u <<<"$payload")" "64 $expected"
    check "nothing sent elsewhere" equals "$(capture_count "icmp[icmptype] == icmp-echo and not dst host $LAB_NET.5")" 0
    app_kill
}

# --- driver -------------------------------------------------------------------

say "e2e: program $E2E_APP, artifacts $E2E_ART"
for g in "${groups[@]}"; do
    g0=$SECONDS
    # A scale factor of 2 needs a screen that holds the window twice its size.
    screen=1024x768
    [ "$g" = hidpi ] && screen=1920x1280
    if [ "$screen" != "${XVFB_SIZE:-}" ]; then
        stop_xvfb
        start_xvfb "$screen" || { say "e2e: no X server"; exit 1; }
        say "e2e: display $DISPLAY ($screen)"
    fi
    case $g in
        window) case_first_start; case_settings_and_timeout; case_unreachable_place; case_close_during_sweep ;;
        sweep) case_class_c_sweep; case_stop_mid_sweep; case_ping_right_after_stop; case_stop_releases
               case_open_pinged_host; case_options ;;
        sound) case_sound ;;
        packets) case_packets ;;
        wayland) case_wayland_headless; case_wayland; case_wayland_closes ;;
        hidpi) case_hidpi ;;
        installed) case_installed ;;
        *) say "unknown group $g"; exit 2 ;;
    esac
    app_kill
    say "e2e: group $g took $((SECONDS - g0)) s"
done
say "e2e: $E2E_PASSES passed, $E2E_FAILS failed"
[ "$E2E_FAILS" -eq 0 ]
