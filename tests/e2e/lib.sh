# Helpers of the end-to-end suite: X server, sound server, the program's window,
# mouse and keyboard, clipboard, screenshots and packet capture. Sourced by run.sh.
# Every wait polls for a condition and gives up after a bound.

# Window-relative points of the controls (the window is 407 x 472, borderless).
readonly PT_EDIT1="150 41"         # address field, 120,33 127x16
readonly PT_EDIT1_LEFT="121 41"
readonly PT_EDIT1_RIGHT="246 41"
readonly PT_CHOSTS="180 76"        # host count, 156,65 58x22
readonly PT_PING="330 48"          # bPing, 264,32 133x32
readonly PT_STOP="330 88"          # bStop, 264,72 133x32
readonly PT_CLOSE="394 10"         # close cross, 384,0 20x20
readonly PT_MENU="370 10"          # menu button, 360,0 20x20
readonly RECT_PING="264 32 133 32"
readonly RECT_STOP="264 72 133 32"
readonly RECT_LOG="8 104 247 353"

E2E_FAILS=0
E2E_PASSES=0
E2E_CASE=""

say() { printf '%s\n' "$*" >&2; }

# check DESCRIPTION CMD...: one assertion of the current case.
check() {
    local what=$1; shift
    if "$@"; then
        E2E_PASSES=$((E2E_PASSES + 1))
        say "  ok   $what"
    else
        E2E_FAILS=$((E2E_FAILS + 1))
        say "  FAIL $what  [$E2E_CASE]"
        return 1
    fi
}

# wait_until SECONDS CMD...: polls CMD until it succeeds; 1 on timeout.
wait_until() {
    local limit=$1; shift
    local end=$((SECONDS + limit)) delay=0.02
    while :; do
        "$@" && return 0
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep "$delay"
        case $delay in 0.02) delay=0.05 ;; 0.05) delay=0.1 ;; esac
    done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- X server -------------------------------------------------------------

# start_xvfb [WIDTHxHEIGHT]: an X server with a screen of that size (1024x768).
start_xvfb() {
    local fdfile=$E2E_TMP/xvfb.display
    XVFB_SIZE=${1:-1024x768}
    : > "$fdfile"
    # 96 dpi so that the toolkit draws at scale 1.
    Xvfb -displayfd 3 -screen 0 "${XVFB_SIZE}x24" -dpi 96 -nolisten tcp -noreset \
        3>"$fdfile" >"$E2E_TMP/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_until 20 test -s "$fdfile" || { say "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"; return 1; }
    export DISPLAY=":$(head -1 "$fdfile")"
    wait_until 10 xdpyinfo >/dev/null 2>&1
}

# stop_server VAR: ends the background server whose pid VAR holds, and clears VAR.
stop_server() {
    local pid=${!1:-}
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    printf -v "$1" '%s' ""
}

stop_xvfb() { stop_server XVFB_PID; }

# --- sound server -----------------------------------------------------------

# A private PulseAudio whose only sink writes into a fifo that we drain into $PULSE_RAW.
start_pulse() {
    local d=$E2E_TMP/pulse
    mkdir -p "$d/home" "$d/run" && chmod 700 "$d/run"
    mkfifo "$d/sink.fifo"
    PULSE_RAW=$d/sink.raw
    PULSE_SOCKET=$d/native
    HOME=$d/home XDG_RUNTIME_DIR=$d/run XDG_CONFIG_HOME=$d/home DISPLAY= \
        pulseaudio --daemonize=no -n --system=no --disallow-exit --exit-idle-time=-1 \
        --use-pid-file=no --disable-shm=yes --log-target=stderr \
        -L "module-native-protocol-unix socket=$PULSE_SOCKET auth-anonymous=1" \
        -L "module-pipe-sink file=$d/sink.fifo format=s16le rate=44100 channels=1 sink_name=e2epipe use_system_clock_for_timing=yes" \
        >"$d/pulse.log" 2>&1 &
    PULSE_PID=$!
    cat "$d/sink.fifo" > "$PULSE_RAW" &
    PULSE_READER_PID=$!
    if ! wait_until 20 env PULSE_SERVER="unix:$PULSE_SOCKET" pactl info >/dev/null 2>&1; then
        say "PulseAudio did not start: $(tail -5 "$d/pulse.log")"
        return 1
    fi
    PULSE_SERVER="unix:$PULSE_SOCKET" pactl set-default-sink e2epipe
}

# --- the program -----------------------------------------------------------

# app_launch CONFIGDIR [VAR=VALUE...]: starts the program with its settings in
# CONFIGDIR; sets APP_PID.
APP_RUNS=0
app_launch() {
    local config=$1; shift
    APP_RUNS=$((APP_RUNS + 1))
    APP_LOG=$E2E_ART/app-$APP_RUNS.log
    mkdir -p "$config"
    env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$config" HOME="$E2E_TMP/home" \
        XDG_RUNTIME_DIR="$E2E_TMP/run" PULSE_SERVER="unix:$E2E_TMP/no-sound-server" \
        LANG=C.UTF-8 "$@" "$E2E_APP" >"$APP_LOG" 2>&1 &
    APP_PID=$!
    WIN=""
}

# app_start CONFIGDIR [VAR=VALUE...]: app_launch, then waits for the window;
# sets APP_PID, WIN, WX, WY, WW, WH.
app_start() {
    app_launch "$@"
    if ! wait_until 30 find_window; then
        say "no window of the program (log: $APP_LOG)"
        return 1
    fi
    window_geometry
    focus_window
}

find_window() {
    kill -0 "$APP_PID" 2>/dev/null || return 1
    WIN=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^Smart Sondrix$' 2>/dev/null | head -1)
    [ -n "$WIN" ]
}

window_geometry() {
    local info
    info=$(xwininfo -id "$WIN") || return 1
    WX=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    WY=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    WW=$(awk '/^ *Width:/ {print $2}' <<<"$info")
    WH=$(awk '/^ *Height:/ {print $2}' <<<"$info")
}

# No window manager: hand the keyboard focus to the window ourselves.
focus_window() { timeout 3 xdotool windowfocus --sync "${1:-$WIN}" 2>/dev/null || xdotool windowfocus "${1:-$WIN}"; }

app_alive() { kill -0 "$APP_PID" 2>/dev/null; }

# app_wait_exit SECONDS: waits for the program to end; APP_RC holds its exit code.
app_wait_exit() {
    APP_RC=""
    wait_until "$1" eval '! app_alive' || { app_threads; return 1; }
    wait "$APP_PID" 2>/dev/null
    APP_RC=$?
}

# app_end_within SECONDS: waits at most SECONDS for the program to end, seeing
# it gone within 5 ms (the poll starts no process); APP_END is then the time
# in ms and APP_RC the exit code.
app_end_within() {
    if [ -z "${TICK_FD:-}" ]; then
        mkfifo "$E2E_TMP/tick" && exec {TICK_FD}<>"$E2E_TMP/tick"
    fi
    local t=${EPOCHREALTIME//[!0-9]/} end
    end=$((t / 1000 + $1 * 1000))
    APP_RC=""
    while app_alive; do
        t=${EPOCHREALTIME//[!0-9]/}
        [ $((t / 1000)) -lt "$end" ] || { app_threads; return 1; }
        read -r -t 0.005 -u "$TICK_FD"
    done
    t=${EPOCHREALTIME//[!0-9]/}
    APP_END=$((t / 1000))
    wait "$APP_PID" 2>/dev/null
    APP_RC=$?
}

# app_threads: where each thread of a program that does not end is waiting.
app_threads() {
    local task
    for task in /proc/"$APP_PID"/task/*; do
        say "  thread $(cat "$task/comm" 2>/dev/null) waits in $(cat "$task/wchan" 2>/dev/null), syscall $(cut -d' ' -f1 "$task/syscall" 2>/dev/null)"
    done
}

app_kill() {
    if [ -n "${APP_PID:-}" ] && app_alive; then
        kill -TERM "$APP_PID" 2>/dev/null
        wait_until 5 eval '! app_alive' || kill -KILL "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
    APP_PID=""
}

# --- mouse and keyboard ------------------------------------------------------

# move_to X Y: moves the pointer to a screen point (--sync would wait in vain
# for a motion when the pointer is there already).
move_to() {
    local cur
    cur=$(xdotool getmouselocation --shell | awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 } END { print x, y }')
    [ "$cur" = "$1 $2" ] || xdotool mousemove --sync "$1" "$2"
}

# click "X Y" [BUTTON]: a click at a window-relative point.
click() {
    local x y
    read -r x y <<<"$1"
    move_to $((WX + x)) $((WY + y))
    xdotool click "${2:-1}"
}

key() { focus_window; xdotool key --clearmodifiers "$@"; }

# set_text "X Y" TEXT: puts TEXT into the edit field at that point.
set_text() {
    click "$1"
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 20 "$2"
}

# field_text: the address field's text, selected with the mouse and read from PRIMARY.
field_text() {
    local lx ly rx ry
    read -r lx ly <<<"$PT_EDIT1_LEFT"
    read -r rx ry <<<"$PT_EDIT1_RIGHT"
    printf 'e2e-marker' | xclip -selection primary -i >/dev/null 2>&1
    move_to $((WX + lx)) $((WY + ly))
    xdotool mousedown 1
    move_to $((WX + rx)) $((WY + ry))
    xdotool mouseup 1
    wait_until 5 eval '[ "$(timeout 5 xclip -o -selection primary 2>/dev/null)" != e2e-marker ]' || return 1
    timeout 5 xclip -o -selection primary 2>/dev/null
}

# --- the log through the clipboard -------------------------------------------

# copy_log: Ctrl+C (copy the whole log) and print the clipboard without CRs.
copy_log() {
    printf 'e2e-marker' | xclip -selection clipboard -i >/dev/null 2>&1
    key ctrl+c
    local got=""
    for _ in $(seq 50); do
        got=$(timeout 5 xclip -o -selection clipboard 2>/dev/null; echo x)
        got=${got%x}
        [ "$got" != e2e-marker ] && break
        sleep 0.05
    done
    [ "$got" = e2e-marker ] && return 1
    printf '%s' "$got" | tr -d '\r'
}

# wait_log SECONDS EXTENDED-REGEX: copies the log until a line matches; LOG holds it.
LOG=""
log_matches() { LOG=$(copy_log) && grep -Eq -- "$1" <<<"$LOG"; }
wait_log() { wait_until "$1" log_matches "$2"; }

# --- screenshots ------------------------------------------------------------

screenshot() { import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$1"; }

# pixels FILE "X Y W H" CHANNEL: pixels in the rectangle whose CHANNEL (R, G or B) is above 40%.
pixels() {
    local x y w h
    read -r x y w h <<<"$2"
    convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -channel "$3" -separate -threshold 40% \
        -format '%[fx:round(mean*w*h)]' info:
}

# A disabled image button draws its caption grey over white; enabled it is lime on black.
button_enabled() {
    local shot=$E2E_TMP/button.png
    screenshot "$shot" || return 1
    [ "$(pixels "$shot" "$1" R)" -eq 0 ] && [ "$(pixels "$shot" "$1" G)" -gt 0 ]
}
button_disabled() {
    local shot=$E2E_TMP/button.png
    screenshot "$shot" || return 1
    [ "$(pixels "$shot" "$1" R)" -gt 0 ]
}

# --- packet capture ---------------------------------------------------------

start_capture() {
    CAPTURE=$E2E_TMP/capture.pcap
    tcpdump -i eth0 -nn -U -w "$CAPTURE" icmp >"$E2E_TMP/tcpdump.log" 2>&1 &
    TCPDUMP_PID=$!
    wait_until 20 grep -q 'listening on' "$E2E_TMP/tcpdump.log"
}

stop_capture() {
    [ -n "${TCPDUMP_PID:-}" ] || return 0
    kill -INT "$TCPDUMP_PID" 2>/dev/null
    wait "$TCPDUMP_PID" 2>/dev/null
    TCPDUMP_PID=""
}

# capture_count FILTER: packets in the capture that match a pcap filter.
capture_count() { tcpdump -r "$CAPTURE" -nn "$1" 2>/dev/null | wc -l; }

# echo_requests DST: one line per echo request to DST: "<ttl> <payload in hex>".
echo_requests() {
    tcpdump -r "$CAPTURE" -nn -v -x "icmp[icmptype] == icmp-echo and dst host $1" 2>/dev/null | awk '
        function flush() { if (hex != "") { ihl = substr(hex, 2, 1) * 4; print ttl, substr(hex, 2 * (ihl + 8) + 1) } hex = "" }
        /^[0-9]/ { flush(); ttl = ""; if (match($0, /ttl [0-9]+/)) ttl = substr($0, RSTART + 4, RLENGTH - 4) }
        /^\t0x/ { for (i = 2; i <= NF; i++) hex = hex $i }
        END { flush() }'
}

# --- sound analysis ---------------------------------------------------------

# tones: "<start ms> <Hz> <length ms>" per tone in what the sink has played so far.
tones() { "$E2E_TONES" "$PULSE_RAW"; }
tone_count_is() { [ "$(tones | wc -l)" -ge "$1" ]; }
