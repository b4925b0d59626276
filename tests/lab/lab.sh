#!/usr/bin/env bash
# Private network lab: a few network namespaces on one closed L2 segment.
#
#   lab.sh run  NAME [--responder PATH] [--no-ping-sockets] -- CMD ARGS...
#   lab.sh up   NAME [--responder PATH] [--no-ping-sockets]
#   lab.sh exec NAME -- CMD ARGS...
#   lab.sh down NAME
#
# 10.77.0.0/24 on a bridge inside a switch namespace:
#   scanner  10.77.0.200                          (CMD runs here)
#   host     10.77.0.1 .5 .17 .42 .99 .133        (the kernel answers echoes)
#   slow     10.77.0.60 .61                       (kernel ignores echoes; the
#                                                  responder answers after 150 ms)
# Every other address is silent. Nothing is linked to the root namespace:
# no default route, no NAT, the veths are created straight inside the lab.
# `run` uses a fresh lab per call, so the same NAME may run more than once at a time.
set -uo pipefail

readonly LAB_NET=10.77.0
readonly LAB_SCANNER=10.77.0.200
readonly LAB_LIVE="10.77.0.1 10.77.0.5 10.77.0.17 10.77.0.42 10.77.0.99 10.77.0.133"
readonly LAB_SLOW="10.77.0.60 10.77.0.61"
readonly LAB_SILENT="10.77.0.77 10.77.0.150"
readonly SLOW_DELAY_MS=150
readonly STATE_ROOT=/run/sondrix-lab

die() { echo "lab.sh: $*" >&2; exit 1; }
skip() { echo "lab.sh: SKIP: $*" >&2; exit 77; }

usage() {
    sed -n '4,7p' "$0" | sed 's/^# //' >&2
    exit 2
}

# Short prefix: namespaces are named PREFIX-sw, -scan, -host, -slow.
prefix_for() { printf 'sxl%s' "$(printf '%s' "$1" | md5sum | cut -c1-8)"; }

check_env() {
    [ "$(id -u)" -eq 0 ] || skip "needs root to build network namespaces"
    command -v ip >/dev/null 2>&1 || skip "iproute2 'ip' not installed"
    ip netns list >/dev/null 2>&1 || skip "'ip netns' is not available"
}

nsx() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
sysctl_ns() { nsx "$1" sh -c "echo '$3' > /proc/sys/$2"; }

# Removes whatever part of lab PREFIX exists; never fails.
teardown() {
    local p=$1 dir=$STATE_ROOT/$1 pid
    if [ -f "$dir/responder.pid" ]; then
        pid=$(cat "$dir/responder.pid" 2>/dev/null)
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
            kill -KILL "$pid" 2>/dev/null
        fi
    fi
    for ns in "$p-scan" "$p-host" "$p-slow" "$p-sw"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$dir" "/etc/netns/$p-scan"
    rmdir /etc/netns 2>/dev/null
}

# Labs of `run` calls that died without cleaning up (e.g. SIGKILL by a test timeout).
reap_stale() {
    local dir owner
    for dir in "$STATE_ROOT"/sxl*; do
        [ -f "$dir/owner" ] || continue
        owner=$(cat "$dir/owner" 2>/dev/null)
        [ -n "$owner" ] && [ "$owner" != 0 ] || continue
        kill -0 "$owner" 2>/dev/null || teardown "$(basename "$dir")"
    done
}

# build PREFIX RESPONDER PINGSOCKETS OWNERPID
build() {
    local p=$1 responder=$2 pingsockets=$3 owner=$4
    local dir=$STATE_ROOT/$p sw=$p-sw
    mkdir -p "$dir" || return 1
    echo "$owner" > "$dir/owner"

    local ns
    for ns in "$sw" "$p-scan" "$p-host" "$p-slow"; do
        ip netns add "$ns" || return 1
        nsx "$ns" ip link set lo up || return 1
        sysctl_ns "$ns" net/ipv6/conf/all/disable_ipv6 1 2>/dev/null
        sysctl_ns "$ns" net/ipv6/conf/default/disable_ipv6 1 2>/dev/null
    done

    nsx "$sw" ip link add br0 type bridge stp_state 0 forward_delay 0 || return 1
    nsx "$sw" ip link set br0 up || return 1
    local role
    for role in scan host slow; do
        # Both ends are born inside the lab; nothing touches the root namespace.
        ip link add "p-$role" netns "$sw" type veth peer name eth0 netns "$p-$role" || return 1
        nsx "$sw" ip link set "p-$role" master br0 up || return 1
        nsx "$p-$role" ip link set eth0 up || return 1
    done

    nsx "$p-scan" ip addr add "$LAB_SCANNER/24" dev eth0 || return 1
    local a
    for a in $LAB_LIVE; do nsx "$p-host" ip addr add "$a/24" dev eth0 || return 1; done
    for a in $LAB_SLOW; do nsx "$p-slow" ip addr add "$a/24" dev eth0 || return 1; done
    sysctl_ns "$p-slow" net/ipv4/icmp_echo_ignore_all 1 || return 1
    # The scanner's own name resolves to loopback there (as on Debian-style hosts files),
    # so that programs looking up their local address find the lab's interface, never
    # whatever this machine's name resolves to outside. `ip netns exec` mounts it.
    mkdir -p "/etc/netns/$p-scan" 2>/dev/null || mkdir -p "/etc/netns/$p-scan" || return 1
    printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" > "/etc/netns/$p-scan/hosts" || return 1
    if [ "$pingsockets" = 1 ]; then
        sysctl_ns "$p-scan" net/ipv4/ping_group_range "0 2147483647" || return 1
    fi

    if [ -n "$responder" ]; then
        [ -x "$responder" ] || { echo "lab.sh: responder '$responder' is not executable" >&2; return 1; }
        local parent_args=()
        [ "$owner" != 0 ] && parent_args=(--parent-pid "$owner")
        # shellcheck disable=SC2086
        ip netns exec "$p-slow" "$responder" --delay-ms "$SLOW_DELAY_MS" --ready-file "$dir/responder.ready" \
            --netns-file "/run/netns/$p-slow" "${parent_args[@]}" $LAB_SLOW \
            </dev/null >"$dir/responder.log" 2>&1 &
        echo $! > "$dir/responder.pid"
        local rpid=$! i
        for i in $(seq 200); do
            [ -f "$dir/responder.ready" ] && break
            kill -0 "$rpid" 2>/dev/null || { echo "lab.sh: responder died: $(cat "$dir/responder.log")" >&2; return 1; }
            sleep 0.025
        done
        [ -f "$dir/responder.ready" ] || { echo "lab.sh: responder did not get ready" >&2; return 1; }
    fi
    echo "$p" > "$dir/name"
}

export_env() {
    export LAB_NET LAB_SCANNER LAB_LIVE LAB_SLOW LAB_SILENT
    export LAB_NAME=$1 LAB_SCAN_NS=$1-scan
}

[ $# -ge 2 ] || usage
cmd=$1 name=$2
shift 2
responder="" pingsockets=1
while [ $# -gt 0 ]; do
    case $1 in
        --responder) [ $# -ge 2 ] || usage; responder=$2; shift 2 ;;
        --no-ping-sockets) pingsockets=0; shift ;;
        --) shift; break ;;
        *) usage ;;
    esac
done

check_env
mkdir -p "$STATE_ROOT" || die "cannot create $STATE_ROOT"

case $cmd in
    run)
        [ $# -ge 1 ] || usage
        reap_stale
        prefix=$(prefix_for "$name.$$.$RANDOM.$(date +%s%N)")
        child=""
        on_signal() {
            trap - INT TERM HUP
            [ -n "$child" ] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null
            teardown "$prefix"
            exit "$1"
        }
        trap 'teardown "$prefix"' EXIT
        trap 'on_signal 130' INT
        trap 'on_signal 143' TERM
        trap 'on_signal 129' HUP
        build "$prefix" "$responder" "$pingsockets" $$ || die "could not build the lab"
        export_env "$prefix"
        # In the background so that a signal reaches our trap while CMD runs.
        ip netns exec "$prefix-scan" "$@" &
        child=$!
        wait "$child"
        rc=$?
        child=""
        exit "$rc"
        ;;
    up)
        [ $# -eq 0 ] || usage
        prefix=$(prefix_for "$name")
        teardown "$prefix"
        build "$prefix" "$responder" "$pingsockets" 0 || { teardown "$prefix"; die "could not build the lab"; }
        echo "lab '$name' is up: LAB_NAME=$prefix LAB_SCAN_NS=$prefix-scan"
        ;;
    exec)
        [ $# -ge 1 ] || usage
        prefix=$(prefix_for "$name")
        [ -f "$STATE_ROOT/$prefix/name" ] || die "lab '$name' is not up"
        export_env "$prefix"
        exec ip netns exec "$prefix-scan" "$@"
        ;;
    down)
        [ $# -eq 0 ] || usage
        teardown "$(prefix_for "$name")"
        ;;
    *) usage ;;
esac
