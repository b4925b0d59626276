#!/usr/bin/env bash
# Private IPv6 lab: one closed link with several hosts, each in a network
# namespace of its own, with global (fd77::/64) and link-local addresses that
# are usable at once (no duplicate address detection).
#
#   lab6.sh run NAME [--no-ping-sockets] -- CMD ARGS...
#
#   scanner  fd77::200  fe80::200   (CMD runs here, on eth0)
#   h1       fd77::1    fe80::1     (the kernel answers echoes)
#   h2       fd77::2    fe80::2
#   h3       fd77::3    fe80::3
#   quiet    fd77::9    fe80::9     (ignores every ICMPv6 echo)
#
# Each host's MAC address is 02:77:00:00:00:0N with N its number (scanner :c8).
# The scanner's hosts file names v6only.lab (fd77::2 only) and both.lab
# (127.0.0.1 and fd77::3). Nothing is linked to the root namespace. Each call
# builds a fresh lab and removes it at the end.
set -uo pipefail

readonly LAB6_NET=fd77::
readonly LAB6_SCANNER=fe80::200
readonly LAB6_HOSTS="1 2 3"
readonly LAB6_QUIET=9
readonly STATE_ROOT=/run/sondrix-lab6

skip() { echo "lab6.sh: SKIP: $*" >&2; exit 77; }
usage() { sed -n '6p' "$0" | sed 's/^# //' >&2; exit 2; }

[ "${1:-}" = run ] && [ $# -ge 2 ] || usage
name=$2
shift 2
pingsockets=1
while [ $# -gt 0 ]; do
    case $1 in
        --no-ping-sockets) pingsockets=0; shift ;;
        --) shift; break ;;
        *) usage ;;
    esac
done
[ $# -ge 1 ] || usage

[ "$(id -u)" -eq 0 ] || skip "needs root to build network namespaces"
command -v ip >/dev/null 2>&1 || skip "iproute2 'ip' not installed"
[ -d /proc/sys/net/ipv6 ] || skip "this kernel has no IPv6"

p=sx6$(printf '%s' "$name.$$.$RANDOM.$(date +%s%N)" | md5sum | cut -c1-8)
roles="scan quiet $(for n in $LAB6_HOSTS; do printf 'h%s ' "$n"; done)"

nsx() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
sysctl_ns() { nsx "$1" sh -c "echo '$3' > /proc/sys/$2"; }

teardown() {
    local ns
    for ns in $roles sw; do
        ip netns pids "$p-$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
        ip netns del "$p-$ns" 2>/dev/null
    done
    rm -rf "/etc/netns/$p-scan" "$STATE_ROOT/$p"
    rmdir /etc/netns "$STATE_ROOT" 2>/dev/null
}

# add_host ROLE MAC_BYTE SUFFIX: the role's namespace on the link, with its
# MAC address and its two addresses fd77::SUFFIX and fe80::SUFFIX.
add_host() {
    local role=$1 mac=$2 n=$3 ns=$p-$1
    ip link add "p-$role" netns "$p-sw" type veth peer name eth0 netns "$ns" || return 1
    nsx "$p-sw" ip link set "p-$role" master br0 up || return 1
    nsx "$ns" ip link set eth0 address "02:77:00:00:00:$mac" || return 1
    nsx "$ns" ip link set eth0 up || return 1
    nsx "$ns" ip -6 addr add "fd77::$n/64" dev eth0 nodad || return 1
    nsx "$ns" ip -6 addr add "fe80::$n/64" dev eth0 nodad || return 1
}

build() {
    local ns role n
    mkdir -p "$STATE_ROOT/$p" || return 1
    for ns in sw $roles; do
        ip netns add "$p-$ns" || return 1
        nsx "$p-$ns" ip link set lo up || return 1
        # IPv6 on, addresses usable at once, only the addresses given here;
        # the switch itself stays off the link.
        local off=0
        [ "$ns" = sw ] && off=1
        for conf in all default; do
            sysctl_ns "$p-$ns" "net/ipv6/conf/$conf/disable_ipv6" "$off" || return 1
            sysctl_ns "$p-$ns" "net/ipv6/conf/$conf/accept_dad" 0 || return 1
            sysctl_ns "$p-$ns" "net/ipv6/conf/$conf/accept_ra" 0 || return 1
            sysctl_ns "$p-$ns" "net/ipv6/conf/$conf/addr_gen_mode" 1 2>/dev/null
        done
    done
    nsx "$p-sw" ip link add br0 type bridge stp_state 0 forward_delay 0 mcast_snooping 0 || return 1
    nsx "$p-sw" ip link set br0 up || return 1
    add_host scan c8 200 || return 1
    for n in $LAB6_HOSTS; do add_host "h$n" "0$n" "$n" || return 1; done
    add_host quiet "0$LAB6_QUIET" "$LAB6_QUIET" || return 1
    sysctl_ns "$p-quiet" net/ipv6/icmp/echo_ignore_all 1 || return 1
    mkdir -p "/etc/netns/$p-scan" || return 1
    printf '127.0.0.1 localhost\n::1 localhost\n127.0.1.1 %s\nfd77::2 v6only.lab\n127.0.0.1 both.lab\nfd77::3 both.lab\n' \
        "$(hostname)" > "/etc/netns/$p-scan/hosts" || return 1
    if [ "$pingsockets" = 1 ]; then
        sysctl_ns "$p-scan" net/ipv4/ping_group_range "0 2147483647" || return 1
    else
        sysctl_ns "$p-scan" net/ipv4/ping_group_range "1 0" || return 1
    fi
    # The addresses are there at once; the neighbours answer once the link is up.
    local i
    for i in $(seq 100); do
        nsx "$p-scan" ip -6 route get fd77::1 >/dev/null 2>&1 && break
        sleep 0.02
    done
}

child=""
on_signal() {
    trap - INT TERM HUP
    [ -n "$child" ] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null
    teardown
    exit "$1"
}
trap teardown EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP
build || { echo "lab6.sh: could not build the lab" >&2; exit 1; }

export LAB_NAME=$p LAB_SCAN_NS=$p-scan LAB_NET6=$LAB6_NET LAB6_SCANNER
export LAB6_HOSTS_LINK_LOCAL="$(for n in $LAB6_HOSTS; do printf 'fe80::%s ' "$n"; done)"
export LAB6_QUIET_LINK_LOCAL="fe80::$LAB6_QUIET"
ip netns exec "$p-scan" "$@" &
child=$!
wait "$child"
rc=$?
child=""
exit "$rc"
