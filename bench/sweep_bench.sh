#!/usr/bin/env bash
# Sweep benchmark through the real program: a class-C sweep of the private lab
# network (254 hosts, timeout 500 ms) started with a click on "ping", with the
# default and with the verbose log, and the program's start to its visible
# window. Prints figures; not a test. Root only.
#
#   bench/sweep_bench.sh [BUILD_DIR]      (default: build)
#
# BUILD_DIR must hold sondrix2 and tests/lab_echo_responder. Figures are
# means of three sweeps per log mode in one program: the CPU time of the whole
# program (user + system, in clock ticks) and of its UI thread (exact); the
# workers get the rest but the X connection's reader thread. With perf
# installed (linux-perf), one more sweep per mode runs under the sampling
# profiler to split the UI thread's and the workers' time by activity.
# SWEEP_BENCH_KEEP=DIR keeps each sweep's copied log, final screenshot and profile there;
# SWEEP_BENCH_PROFILE=0 skips the profiled sweeps.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${LAB_SCAN_NS:-}" ]; then
    build=$(readlink -f "${1:-$root/build}")
    [ -x "$build/sondrix2" ] || { echo "no $build/sondrix2: build the target sondrix2 first" >&2; exit 1; }
    [ -x "$build/tests/lab_echo_responder" ] || { echo "no $build/tests/lab_echo_responder" >&2; exit 1; }
    exec "$root/tests/lab/lab.sh" run sweep_bench --responder "$build/tests/lab_echo_responder" \
        -- "$0" --inside "$build/sondrix2"
fi
[ "${1:-}" = --inside ] || exit 2
E2E_APP=$2

# shellcheck source=tests/e2e/lib.sh
. "$root/tests/e2e/lib.sh"
for tool in Xvfb xdotool xclip xwininfo xdpyinfo; do
    command -v "$tool" >/dev/null || { echo "'$tool' is not installed (scripts/deps.sh --test)" >&2; exit 77; }
done
have_perf=0
[ "${SWEEP_BENCH_PROFILE:-1}" != 0 ] && perf record -q -o /dev/null true >/dev/null 2>&1 && have_perf=1
E2E_TMP=$(mktemp -d /tmp/sondrix-bench.XXXXXX)
E2E_ART=$E2E_TMP
keep=${SWEEP_BENCH_KEEP:-}
[ -n "$keep" ] && mkdir -p "$keep"
perf_dir=${keep:-$E2E_TMP}
mkdir -p "$E2E_TMP/home" "$E2E_TMP/run"
chmod 700 "$E2E_TMP/run"
PERF_PID=""
cleanup() {
    [ -n "$PERF_PID" ] && kill -INT "$PERF_PID" 2>/dev/null && wait "$PERF_PID" 2>/dev/null
    app_kill
    kill "${XVFB_PID:-}" 2>/dev/null
    rm -rf "$E2E_TMP"
}
trap cleanup EXIT

timeout_ms=500
hosts=254
floor_ms=$((hosts * 10 + 2 * timeout_ms))
ticks=$(getconf CLK_TCK)

# Waiting without forking a process per poll: a read that times out on a pipe
# nobody writes to.
exec {idle_fd}<> <(:)
pause() { read -r -t "$1" -u "$idle_fd" _; }
clock_ms() {
    local t=${EPOCHREALTIME/[.,]/}
    echo $((t / 1000))
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
thread_count() { awk '/^Threads:/ { print $2 }' "/proc/$APP_PID/status"; }

# thread_times: each thread's time on the CPU so far, "tid comm ns" per line.
thread_times() {
    local task tid comm ns
    for task in /proc/"$APP_PID"/task/*; do
        tid=${task##*/}
        read -r comm <"$task/comm" 2>/dev/null || continue
        read -r ns _ <"$task/schedstat" 2>/dev/null || continue
        echo "$tid ${comm// /_} $ns"
    done
}

# sweeps NAME VERBOSE RUNS [PERF_DATA]: RUNS sweeps, one after the other, in
# one fresh program. Sets, as means over the runs: S_CPU_MS (every thread),
# S_UI_MS (the UI thread), S_OTHER (other threads that outlive a sweep, "comm
# ms" per line), S_WALL_MS (click until the last worker thread ended), S_LOG_MS
# (verbose: from the range line's time stamp to the summary's); S_HWM_KB (peak
# of the program) and S_FOUND (last run); S_START_MS (launch until the window
# is mapped) and S_START_CPU_MS (the CPU time of the program's threads half a
# second later, once it is idle). With PERF_DATA the sweeps run under
# the sampling profiler, whose own work makes their times unrepresentative.
sweeps() {
    local name=$1 verbose=$2 runs=$3 perf_data=${4:-}
    local cfg=$E2E_TMP/cfg-$name
    mkdir -p "$cfg"
    printf '%s\n' "[pingapplication]" "nosound1_Checked=True" "pingtimeout1_Tag=$timeout_ms" \
        "cbverbose_Checked=$verbose" "cbalsobad_Checked=False" "Edit1_Text=$LAB_NET.0" "chosts_Value=255" \
        > "$cfg/pingapp"
    local t_launch
    t_launch=$(clock_ms)
    app_launch "$cfg"
    until find_window; do
        app_alive && [ $(($(clock_ms) - t_launch)) -lt 30000 ] || { echo "no window of the program" >&2; return 1; }
        pause 0.002
    done
    S_START_MS=$(($(clock_ms) - t_launch))
    window_geometry
    focus_window
    pause 0.5
    S_START_CPU_MS=$(thread_times | awk '{ ns += $3 } END { printf "%d", ns / 1e6 + 0.5 }')
    if [ -n "$perf_data" ]; then
        perf record -q -e cpu-clock -F 5000 --call-graph dwarf,65528 -p "$APP_PID" -o "$perf_data" \
            >/dev/null 2>&1 &
        PERF_PID=$!
        pause 1
    fi
    local run base_threads cpu0 cpu1 times0 times1 t0 t1 now first last
    local sum_cpu=0 sum_ui=0 sum_wall=0 sum_log=0 others=""
    for run in $(seq "$runs"); do
        base_threads=$(thread_count)
        times0=$(thread_times)
        cpu0=$(cpu_ticks)
        t0=$(clock_ms)
        click "$PT_PING"
        # Every worker has been started after hosts x 10 ms; from then on silent
        # hosts keep threads alive until the last one ends, just after the summary.
        while :; do
            pause 0.005
            now=$(clock_ms)
            [ $((now - t0)) -gt 60000 ] && { echo "the sweep did not end" >&2; return 1; }
            [ $((now - t0)) -gt $((hosts * 10 + 50)) ] && [ "$(thread_count)" -le "$base_threads" ] && break
        done
        t1=$now
        pause 0.3 # the last frame
        cpu1=$(cpu_ticks)
        times1=$(thread_times)
        sum_cpu=$((sum_cpu + (cpu1 - cpu0) * 1000 / ticks))
        sum_ui=$((sum_ui + $(awk -v pid="$APP_PID" 'NR == FNR { t[$1] = $3; next }
            $1 == pid { printf "%d", ($3 - t[$1]) / 1e6 + 0.5 }' <(echo "$times0") <(echo "$times1"))))
        others+=$(awk -v pid="$APP_PID" 'NR == FNR { t[$1] = $3; next }
            $1 != pid && ($1 in t) { printf "%s %f\n", $2, ($3 - t[$1]) / 1e6 }' <(echo "$times0") <(echo "$times1"))$'\n'
        sum_wall=$((sum_wall + t1 - t0))
        # Read outside the counted time: copying the log costs the program some work.
        wait_log 20 '(^| )[0-9]+ hosts found$' || { echo "no summary in the log" >&2; return 1; }
        if [ "$verbose" = True ]; then
            first=$(grep -E " $LAB_NET\\.1-$LAB_NET\\.254\$" <<<"$LOG" | head -1 | awk '{ print $1 * 1000 + $2 }')
            last=$(grep -E ' [0-9]+ hosts found$' <<<"$LOG" | head -1 | awk '{ print $1 * 1000 + $2 }')
            sum_log=$((sum_log + (last - first + 60000) % 60000))
        fi
    done
    if [ -n "$perf_data" ]; then
        kill -INT "$PERF_PID" 2>/dev/null
        wait "$PERF_PID" 2>/dev/null
        PERF_PID=""
    fi
    S_CPU_MS=$((sum_cpu / runs)) S_UI_MS=$((sum_ui / runs)) S_WALL_MS=$((sum_wall / runs))
    S_LOG_MS=$((sum_log / runs))
    S_OTHER=$(awk -v runs="$runs" 'NF == 2 { ms[$1] += $2 } END { for (c in ms) printf "%s %d\n", c, ms[c] / runs + 0.5 }' \
        <<<"$others")
    S_HWM_KB=$(awk '/^VmHWM/ { print $2 }' "/proc/$APP_PID/status")
    S_FOUND=$(grep -Eo '[0-9]+ hosts found$' <<<"$LOG" | awk '{ print $1 }')
    if [ -n "$keep" ]; then
        printf '%s\n' "$LOG" > "$keep/$name.log"
        command -v import >/dev/null && screenshot "$keep/$name.png"
    fi
    app_kill
}

# breakdown PERF_DATA UI_MS WORKERS_MS: the profile's samples of the UI thread
# and of the worker threads by activity, scaled to the measured times. A worker
# that spends less than a sampling period on the CPU is seldom sampled, so the
# workers' split is an estimate.
breakdown() {
    perf script -i "$1" -F comm,pid,tid,period,ip,sym 2>/dev/null | awk -v ui_ms="$2" -v workers_ms="$3" '
        function flush(   c) {
            if (!have) return
            have = 0
            if (tid == pid) {
                if (st ~ /TThread::Resume|pthread_create|clone/) c = "starting worker threads"
                else if (st ~ /TActivityLog::|TLabel::/) c = "log display (display text, label painting)"
                else if (st ~ /TGauge::/) c = "gauges (painting)"
                else if (st ~ /QWidgetRepaintManager|QBackingStore|QWidgetPrivate::drawWidget|QXcbBackingStore/) c = "window repaint and flush to the X server"
                else if (st ~ /TThread::Release|pthread_join|TScanController::WorkerTerminated/) c = "end-of-worker handling, releasing workers"
                else if (st ~ /DeliveryGate/) c = "worker deliveries (log lines, progress)"
                else c = "spawning loop and message processing"
                ui[c] += period; ui_all += period
            } else if (comm == "sondrix2") {
                if (st ~ /IcmpSendEcho|TICMP::SendEcho/) c = "echoes (send, wait, receive)"
                else if (st ~ /TPing::TPing|TPing::~TPing|TICMP::TICMP|TICMP::~TICMP|IcmpCreateFile|IcmpCloseHandle/) c = "ping component (socket, lookup window)"
                else if (st ~ /TThread::Synchronize|TThread::Queue|DeliveryChannel/) c = "hand-overs to the UI thread"
                else c = "thread start and exit"
                wk[c] += period; wk_all += period
            }
        }
        /^\t/ { st = st "|" $0; next }
        NF > 0 {
            # "comm pid/tid period", where comm may hold blanks
            flush()
            for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\/[0-9]+$/) break
            split($i, p, "/"); pid = p[1]; tid = p[2]; period = $(i + 1) + 0
            comm = $1; for (j = 2; j < i; j++) comm = comm " " $j
            st = ""; have = 1
        }
        END {
            flush()
            printf "    %-56s %6d ms\n", "UI thread", ui_ms
            for (c in ui) printf "      %-54s %6.0f ms  %5.1f%%\n", c, ui[c] / ui_all * ui_ms, 100 * ui[c] / ui_all
            printf "    %-56s %6d ms\n", "workers (254 threads: set-up, sockets, echoes)", workers_ms
            for (c in wk) printf "      %-54s %6.0f ms  %5.1f%%\n", c, wk[c] / wk_all * workers_ms, 100 * wk[c] / wk_all
        }'
}

start_xvfb || exit 1

runs=${SWEEP_BENCH_RUNS:-3}
sweeps quiet False "$runs" || exit 1
q_cpu=$S_CPU_MS q_ui=$S_UI_MS q_other=$S_OTHER q_wall=$S_WALL_MS q_hwm=$S_HWM_KB q_found=$S_FOUND
q_start=$S_START_MS q_start_cpu=$S_START_CPU_MS
sweeps verbose True "$runs" || exit 1
v_cpu=$S_CPU_MS v_ui=$S_UI_MS v_other=$S_OTHER v_wall=$S_WALL_MS v_log=$S_LOG_MS v_hwm=$S_HWM_KB v_found=$S_FOUND
v_start=$S_START_MS v_start_cpu=$S_START_CPU_MS
if [ "$have_perf" = 1 ]; then
    sweeps quiet-profiled False 1 "$perf_dir/quiet.perf" || exit 1
    sweeps verbose-profiled True 1 "$perf_dir/verbose.perf" || exit 1
fi

pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f%%", (a - b) * 100 / b }'; }
printf 'sweep of %s.0/24 (%d hosts, timeout %d ms), live hosts in the lab: %d\n' \
    "$LAB_NET" "$hosts" "$timeout_ms" "$(wc -w <<<"$LAB_LIVE $LAB_SLOW $LAB_SCANNER")"
printf '  %-34s %6d ms   (%d x 10 ms spawn pause + 2 x %d ms)\n' "floor" "$floor_ms" "$hosts" "$timeout_ms"
printf '  %-34s %9s %9s %13s %6s\n' "" wall CPU "peak memory" found
row() { printf '  %-34s %6d ms %6s ms %10s kB %6s   %s\n' "$@"; }
row "sondrix2" "$q_wall" "$q_cpu" "$q_hwm" "$q_found" "wall: click to last worker ended, $(pct "$q_wall" "$floor_ms") of floor"
row "sondrix2 verbose" "$v_wall" "$v_cpu" "$v_hwm" "$v_found" "wall: click to last worker ended, $(pct "$v_wall" "$floor_ms") of floor"
row "sondrix2 verbose" "$v_log" "" "" "" "wall: log, range line to summary, $(pct "$v_log" "$floor_ms") of floor"
printf '  %-34s %6d ms %6d ms   (launch to mapped window; CPU once idle; mean of two starts)\n' "start" \
    "$(((q_start + v_start) / 2))" "$(((q_start_cpu + v_start_cpu) / 2))"

other_ms() { awk '{ n += $2 } END { print n + 0 }' <<<"$1"; }
print_breakdown() { # LABEL PERF_DATA CPU UI OTHER
    local workers=$(($3 - $4 - $(other_ms "$5")))
    echo "  $1: $3 ms"
    if [ "$have_perf" = 1 ]; then
        breakdown "$2" "$4" "$workers"
    else
        printf '    %-56s %6d ms\n' "UI thread" "$4" "workers (254 threads: set-up, sockets, echoes)" "$workers"
    fi
    awk '$2 > 0 { printf "    %-56s %6d ms\n", "other thread: " $1, $2 }' <<<"$5"
}
echo "CPU time of sondrix2 per sweep by thread (measured), split by activity from a profiled sweep:"
print_breakdown "default log" "$perf_dir/quiet.perf" "$q_cpu" "$q_ui" "$q_other"
print_breakdown "verbose log" "$perf_dir/verbose.perf" "$v_cpu" "$v_ui" "$v_other"
[ "$have_perf" = 1 ] || echo "  (install linux-perf for the split inside the threads)"
