# shellcheck shell=bash
# Cases of the end-to-end suite about the desktop around the program: the
# installed package's program, a Wayland compositor, a high-density screen.
# Sourced by run.sh after lib.sh.

# --- screenshots of a Wayland compositor ----------------------------------------

# Weston paints this behind every window, with no panel: whatever is not this
# colour in a screenshot is a window, a popup or the pointer.
readonly WL_BACKGROUND="#ff00ff"

# wl_start BACKEND [ARGS...]: a private Weston on $E2E_TMP/run, its screenshooter enabled.
wl_start() {
    local backend=$1; shift
    cat > "$E2E_TMP/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xffff00ff
panel-position=none
animation=none
startup-animation=none
[input-method]
path=
INI
    WL_SOCKET=sondrix-e2e-$$
    XDG_RUNTIME_DIR=$E2E_TMP/run weston --config="$E2E_TMP/weston.ini" --backend="$backend" \
        --use-pixman --debug --socket="$WL_SOCKET" "$@" >"$E2E_ART/weston.log" 2>&1 &
    WESTON_PID=$!
    wait_until 20 test -S "$E2E_TMP/run/$WL_SOCKET" || { say "weston did not start: $(tail -5 "$E2E_ART/weston.log")"; return 1; }
}

wl_stop() { stop_server WESTON_PID; }

# wl_shot FILE: a screenshot of the compositor's whole output.
wl_shot() {
    local d=$E2E_TMP/shooter
    rm -rf "$d" && mkdir -p "$d"
    (cd "$d" && XDG_RUNTIME_DIR=$E2E_TMP/run WAYLAND_DISPLAY=$WL_SOCKET timeout 10 weston-screenshooter) >/dev/null 2>&1
    local f
    f=$(ls "$d"/*.png 2>/dev/null | head -1)
    [ -n "$f" ] && mv "$f" "$1"
}

# wl_bounds FILE: "W H X Y" of everything in the screenshot that is not the
# background, but for the output's top-left corner, where the pointer rests
# (a window there still reaches beyond it).
wl_bounds() {
    convert "$1" -fill "$WL_BACKGROUND" -draw "rectangle 0,0 31,31" -bordercolor "$WL_BACKGROUND" -border 1 -trim \
        -format '%w %h %[fx:page.x-1] %[fx:page.y-1]' info: 2>/dev/null
}

# wl_light FILE: pixels whose red, green and blue are all above 55%. The window
# has almost none (lime, teal and grey have a dark channel); a menu or a dialog
# of the toolkit's light palette has thousands.
wl_light() {
    convert "$1" -separate -evaluate-sequence min -threshold 55% -format '%[fx:round(mean*w*h)]' info:
}

# wl_window_is "W H X Y", wl_size_is "W H": a screenshot whose bounds are these
# (the pointer first put to rest); WL_BOUNDS holds the last.
wl_rest_pointer() { [ -z "${DISPLAY:-}" ] || xdotool mousemove 0 0; }
wl_measure() {
    wl_rest_pointer
    wl_shot "$E2E_TMP/wl.png" || return 1
    WL_BOUNDS=$(wl_bounds "$E2E_TMP/wl.png")
}
wl_window_is() { wl_measure && [ "$WL_BOUNDS" = "$1" ]; }
wl_size_is() { wl_measure && [ "${WL_BOUNDS% * *}" = "$1" ]; }
wl_light_above() { wl_shot "$E2E_TMP/wl.png" && [ "$(wl_light "$E2E_TMP/wl.png")" -gt "$1" ]; }
wl_light_below() { wl_shot "$E2E_TMP/wl.png" && [ "$(wl_light "$E2E_TMP/wl.png")" -lt "$1" ]; }

# wl_app_start CONFIGDIR: the program as a native Wayland client of the private Weston.
wl_app_start() {
    local config=$1
    APP_RUNS=$((APP_RUNS + 1))
    APP_LOG=$E2E_ART/app-$APP_RUNS.log
    mkdir -p "$config"
    env QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$WL_SOCKET" XDG_CONFIG_HOME="$config" HOME="$E2E_TMP/home" \
        XDG_RUNTIME_DIR="$E2E_TMP/run" PULSE_SERVER="unix:$E2E_TMP/no-sound-server" \
        LANG=C.UTF-8 "$E2E_APP" >"$APP_LOG" 2>&1 &
    APP_PID=$!
}

# wl_stored_settings CONFIGDIR: settings whose stored window position is 300,200.
wl_stored_settings() {
    mkdir -p "$1"
    printf '%s\n' "[pingapplication]" "FormVersion=0" "PixelsPerInch=96" "NormPos=300,200,707,672" \
        "pingtimeout1_Tag=500" "cbverbose_Checked=False" "nosound1_Checked=False" > "$1/pingapp"
}

# --- cases ---------------------------------------------------------------------

case_installed() {
    begin_case "the installed program"
    local cfg=$E2E_TMP/cfg-installed
    app_start "$cfg" || { check "window appears" false; return; }
    check "window 407x472" equals "${WW}x$WH" "407x472"
    check "detected network in the field" equals "$(field_text)" "$LAB_NET.0"
    check "screenshot saved" screenshot "$E2E_ART/installed.png"
    close_with_cross
    check "closed with exit code 0" equals "${APP_RC:-running}" 0
    check "settings file written" test -f "$cfg/pingapp"
}

case_wayland_headless() {
    begin_case "Wayland: Weston's headless backend"
    wl_start headless-backend.so --width=1024 --height=768 || { check "weston starts" false; return; }
    local cfg=$E2E_TMP/cfg-headless
    wl_stored_settings "$cfg"
    wl_app_start "$cfg"
    # The headless backend has no seat: nothing can be clicked or typed here.
    check "window at its size, without decorations" wait_until 30 wl_size_is "407 472"
    say "       window at $(cut -d" " -f3,4 <<<"$WL_BOUNDS" | tr " " ,) (the compositor's choice; stored 300,200)"
    check "screenshot saved" wl_shot "$E2E_ART/wayland-headless.png"
    check "still running" app_alive
    app_kill
    wl_stop
}

case_wayland() {
    begin_case "Wayland: Weston with a seat"
    # Weston's X11 backend on the X server: the pointer and keyboard that
    # xdotool drives there are the compositor's seat.
    wl_start x11-backend.so --width=960 --height=720 || { check "weston starts" false; return; }
    local xwin
    wait_until 10 eval 'xwin=$(xdotool search --name "^Weston Compositor" 2>/dev/null | head -1); [ -n "$xwin" ]'
    [ -n "$xwin" ] && timeout 3 xdotool windowfocus --sync "$xwin" 2>/dev/null

    local cfg=$E2E_TMP/cfg-wayland
    wl_stored_settings "$cfg"
    wl_app_start "$cfg"
    check "window at its size, without decorations" wait_until 30 wl_size_is "407 472" || { app_kill; wl_stop; return; }
    local w h x y
    read -r w h x y <<<"$WL_BOUNDS"
    say "       window at $x,$y (the compositor's choice; stored 300,200)"
    cp "$E2E_TMP/wl.png" "$E2E_ART/wayland.png"
    local light
    light=$(wl_light "$E2E_TMP/wl.png")

    # The menu button opens the popup menu at the mouse.
    xdotool mousemove $((x + 370)) $((y + 10)) click 1
    check "menu opens" wait_until 10 wl_light_above $((light + 3000))
    cp "$E2E_TMP/wl.png" "$E2E_ART/wayland-menu.png"
    xdotool key Escape
    check "menu closes" wait_until 10 wl_light_below $((light + 1000))

    # Dragged by its surface (beside the host count), through the compositor.
    local dx=120 dy=60 i
    [ "$x" -ge 120 ] && dx=-120
    [ "$y" -ge 60 ] && dy=-60
    xdotool mousemove $((x + 240)) $((y + 95))
    xdotool mousedown 1
    for i in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((x + 240 + dx * i / 10)) $((y + 95 + dy * i / 10))
        sleep 0.02
    done
    xdotool mouseup 1
    check "drag moves the window by ($dx,$dy)" wait_until 10 wl_window_is "407 472 $((x + dx)) $((y + dy))"
    read -r w h x y <<<"$WL_BOUNDS"

    # Shortcuts: verbose and no sound, seen in the saved settings. (Typed while
    # the window has had the keyboard for a while: right after a dialog closes,
    # the compositor may not have handed it back yet.)
    xdotool key ctrl+v ctrl+s

    # Menu item 5: the timeout dialog.
    xdotool mousemove $((x + 370)) $((y + 10)) click 1
    wait_until 10 wl_light_above $((light + 3000))
    xdotool key Down Down Down Down Return
    check "timeout dialog opens" wait_until 10 wl_light_above $((light + 3000))
    cp "$E2E_TMP/wl.png" "$E2E_ART/wayland-dialog.png"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 20 1000
    xdotool key Return
    check "timeout dialog closes" wait_until 10 wl_light_below $((light + 1000))

    xdotool mousemove $((x + 394)) $((y + 10)) click 1
    check "close cross ends the program" app_wait_exit 20
    check "exit code 0" equals "${APP_RC:-running}" 0
    local ini=$cfg/pingapp
    check "settings: timeout from the dialog" equals "$(ini_get "$ini" pingtimeout1_Tag)" 1000
    check "settings: Ctrl+V checked verbose" equals "$(ini_get "$ini" cbverbose_Checked)" True
    check "settings: Ctrl+S checked no sound" equals "$(ini_get "$ini" nosound1_Checked)" True
    check "settings: the stored position is kept" equals "$(ini_get "$ini" NormPos)" "300,200,707,672"
    check "settings: detected network kept" equals "$(ini_get "$ini" Edit1_Text)" "$LAB_NET.0"
    app_kill
    wl_stop
}

# The close cross, many times over: one close in ten used to leave the program
# waiting for ever inside the toolkit's Wayland teardown, after the settings
# were written.
case_wayland_closes() {
    begin_case "Wayland: the close cross ends the program, every time"
    wl_start x11-backend.so --width=960 --height=720 || { check "weston starts" false; return; }
    local xwin
    wait_until 10 eval 'xwin=$(xdotool search --name "^Weston Compositor" 2>/dev/null | head -1); [ -n "$xwin" ]'
    [ -n "$xwin" ] && timeout 3 xdotool windowfocus --sync "$xwin" 2>/dev/null
    local i cfg w h x y t0 t_saved ended=0 times="" saved=""
    for ((i = 1; i <= 20; i++)); do
        cfg=$E2E_TMP/cfg-wl-close-$i
        wl_stored_settings "$cfg"
        wl_app_start "$cfg"
        if ! wait_until 30 wl_size_is "407 472"; then
            check "close $i: window appears" false
            app_kill
            continue
        fi
        read -r w h x y <<<"$WL_BOUNDS"
        xdotool mousemove $((x + 394)) $((y + 10))
        t0=$(now_ms)
        xdotool click 1
        if ! check "close $i: program ends within 10 s of the click" app_end_within 10; then
            app_kill
            continue
        fi
        check "close $i: exit code 0" equals "$APP_RC" 0
        check "close $i: settings written" equals "$(ini_get "$cfg/pingapp" chosts_Value)" 255
        t_saved=$(stat -c %.3Z "$cfg/pingapp" 2>/dev/null | tr -d .)
        ended=$((ended + 1))
        times="$times $((APP_END - t0))"
        [ -n "$t_saved" ] && saved="$saved $((APP_END - t_saved))"
    done
    say "       $ended of 20 ended; ms from the click:$times"
    say "       ms from the settings written to the end:$saved"
    wl_stop
}

# strong_edges FILE "X Y W H": pixels of the rectangle whose green differs from
# their right neighbour's by more than half the range.
strong_edges() {
    local x y w h
    read -r x y w h <<<"$2"
    convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -channel G -separate \
        \( +clone -roll +1+0 \) -compose difference -composite -crop "$((w - 1))x${h}+1+0" \
        -threshold 50% -format '%[fx:round(mean*w*h)]' info:
}

# doubling_difference FILE "X Y W H": pixels of the rectangle that differ from
# the same picture halved and doubled again (0 for a picture merely enlarged).
doubling_difference() {
    local x y w h
    read -r x y w h <<<"$2"
    convert "$1" -crop "${w}x${h}+${x}+${y}" +repage "$E2E_TMP/rect.png"
    convert "$E2E_TMP/rect.png" -sample 50% -sample 200% "$E2E_TMP/doubled.png"
    compare -metric AE -fuzz 10% "$E2E_TMP/rect.png" "$E2E_TMP/doubled.png" null: 2>&1 | cut -d' ' -f1
}

case_hidpi() {
    begin_case "high-DPI: scale factor 2"
    app_start "$E2E_TMP/cfg-scale1" || { check "window appears at scale 1" false; return; }
    local one=$E2E_ART/scale1.png two=$E2E_ART/scale2.png
    wait_until 10 button_disabled "$RECT_STOP"
    check "scale-1 screenshot saved" screenshot "$one"
    app_kill

    app_start "$E2E_TMP/cfg-scale2" QT_SCALE_FACTOR=2 || { check "window appears at scale 2" false; return; }
    check "window twice its size, 814x944" equals "${WW}x$WH" "814x944"
    wait_until 10 eval 'screenshot "$two" && [ "$(pixels "$two" "528 144 266 64" R)" -gt 0 ]'
    check "screenshot saved" screenshot "$two"
    # Sharp: edges as crisp as at scale 1 (twice as many rows of them) and not
    # a scale-1 picture enlarged.
    local what rect1 rect2 e1 e2 d
    while read -r what rect1 rect2; do
        [ -n "$what" ] || continue
        e1=$(strong_edges "$one" "${rect1//,/ }")
        e2=$(strong_edges "$two" "${rect2//,/ }")
        d=$(doubling_difference "$two" "${rect2//,/ }")
        say "       $what: strong edges $e1 at scale 1, $e2 at scale 2; $d pixels unlike an enlargement"
        # No measure (no picture) and a blank picture both fail: the scale-1
        # rectangles all hold edges.
        check "$what: edges measured at scale 1" test "${e1:-0}" -gt 0
        check "$what: crisp edges at scale 2" test "$e2" -ge $((${e1:-0} * 3 / 2))
        check "$what: drawn at scale 2, not enlarged" test "$d" -ge 300
    done <<'EOF'
log 8,104,247,353 16,208,494,706
started_gauge 264,152,137,137 528,304,274,274
address 16,30,232,40 32,60,464,80
EOF
    app_kill
}
