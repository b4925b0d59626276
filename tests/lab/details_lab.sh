#!/usr/bin/env bash
# Host details lab: every host in a network namespace of its own, behind a link
# of its own to the scanner, with a MAC address from a known block; one more
# host behind a router; a hosts file for the scanner's name lookups.
#
#   details_lab.sh run [--extra N] -- CMD ARGS...
#
# 10.78.0.0/24, the scanner 10.78.0.254 (CMD runs there, DLAB_SCAN_NS names it):
#   .1  00:22:72:00:00:01  alpha.lab               (MA-L block)
#   .2  70:b3:d5:f2:f0:02  no name                 (MA-S block)
#   .3  02:00:00:00:00:03  a hostile name          (locally administered)
#   .4  00:22:72:00:00:04  a 1000-character name
#   .8  00:22:72:00:00:08  router.lab              (the router)
#   .9  routed through .8: far.lab, no MAC address
#   .10 to .10+N-1: N more hosts (--extra N, default 0), named extraK.lab,
#       MAC 00:22:72:01:00:K
# Every other address is silent (its echoes time out). The scanner's hosts file and nsswitch.conf
# (files only: no name is ever asked of a DNS server) are mounted by `ip netns
# exec`. Nothing is linked to the root namespace.
set -uo pipefail

readonly DLAB_NET=10.78.0
readonly SCANNER=10.78.0.254

die() { echo "details_lab.sh: $*" >&2; exit 1; }
skip() { echo "details_lab.sh: SKIP: $*" >&2; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root to build network namespaces"
command -v ip >/dev/null 2>&1 || skip "iproute2 'ip' not installed"
[ "${1:-}" = run ] || die "usage: details_lab.sh run [--extra N] -- CMD ARGS..."
shift
extra=0
while [ $# -gt 0 ]; do
    case $1 in
        --extra) extra=$2; shift 2 ;;
        --) shift; break ;;
        *) die "unknown argument $1" ;;
    esac
done
[ $# -ge 1 ] || die "no command"

P=dl$(printf '%s' "$$.$RANDOM.$(date +%s%N)" | md5sum | cut -c1-8)
SCAN=$P-scan
namespaces=()

teardown() {
    local ns
    for ns in "${namespaces[@]}"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "/etc/netns/$SCAN"
    rmdir /etc/netns 2>/dev/null
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

nsx() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
new_ns() {
    ip netns add "$1" || die "cannot add namespace $1"
    namespaces+=("$1")
    nsx "$1" ip link set lo up
    nsx "$1" sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6' 2>/dev/null
}

new_ns "$SCAN"
nsx "$SCAN" ip addr add "$SCANNER/32" dev lo || die "scanner address"
nsx "$SCAN" sh -c 'echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range'
# The rest of the network is a link to a namespace that answers nothing:
# echoes to it are never answered, as on a real network (the hosts' own
# routes are more specific).
new_ns "$P-void"
ip link add void netns "$SCAN" type veth peer name eth0 netns "$P-void" || die "veth void"
nsx "$P-void" ip link set eth0 up
nsx "$SCAN" ip link set void up
nsx "$SCAN" ip route add "$DLAB_NET.0/24" dev void src "$SCANNER"

# link NS IFACE_IN_SCANNER MAC: a link of its own from the scanner to NS (its eth0).
link() {
    local ns=$1 iface=$2 mac=$3
    ip link add "$iface" netns "$SCAN" type veth peer name eth0 netns "$ns" || die "veth $iface"
    nsx "$ns" ip link set eth0 address "$mac" up || die "mac $mac"
    nsx "$SCAN" ip link set "$iface" up
}

# host OCTET MAC: a host on a link of its own.
host() {
    local octet=$1 mac=$2 ns=$P-h$1
    new_ns "$ns"
    link "$ns" "h$octet" "$mac"
    nsx "$ns" ip addr add "$DLAB_NET.$octet/32" dev eth0
    nsx "$ns" ip route add "$SCANNER/32" dev eth0
    nsx "$SCAN" ip route add "$DLAB_NET.$octet/32" dev "h$octet" src "$SCANNER"
}

host 1 00:22:72:00:00:01
host 2 70:b3:d5:f2:f0:02
host 3 02:00:00:00:00:03
host 4 00:22:72:00:00:04
host 8 00:22:72:00:00:08
for ((k = 0; k < extra; k++)); do
    host $((10 + k)) "$(printf '00:22:72:01:00:%02x' "$k")"
done

# .9 behind the router .8.
new_ns "$P-far"
nsx "$P-h8" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward'
ip link add eth1 netns "$P-h8" type veth peer name eth0 netns "$P-far" || die "veth far"
nsx "$P-h8" ip link set eth1 up
nsx "$P-far" ip link set eth0 address 00:22:72:00:00:09 up
nsx "$P-far" ip addr add "$DLAB_NET.9/32" dev eth0
nsx "$P-far" ip route add "$DLAB_NET.8/32" dev eth0
nsx "$P-far" ip route add default via "$DLAB_NET.8" dev eth0
nsx "$P-h8" ip route add "$DLAB_NET.9/32" dev eth1
nsx "$SCAN" ip route add "$DLAB_NET.9/32" via "$DLAB_NET.8" dev h8

mkdir -p "/etc/netns/$SCAN" || die "cannot write /etc/netns/$SCAN"
{
    printf '127.0.0.1 localhost\n'
    printf '%s alpha.lab\n' "$DLAB_NET.1"
    printf '%s evil,"quoted"\xff\x01name\n' "$DLAB_NET.3"
    printf '%s router.lab\n' "$DLAB_NET.8"
    printf '%s far.lab\n' "$DLAB_NET.9"
    for ((k = 0; k < extra; k++)); do printf '%s extra%d.lab\n' "$DLAB_NET.$((10 + k))" "$k"; done
    # Last: the resolver reads the file again with a larger buffer whenever
    # its lookup reaches this line, which would double every lookup after it.
    printf '%s %s\n' "$DLAB_NET.4" "$(printf 'n%.0s' $(seq 1000))"
} > "/etc/netns/$SCAN/hosts"
printf 'hosts: files\n' > "/etc/netns/$SCAN/nsswitch.conf"
: > "/etc/netns/$SCAN/resolv.conf"

export DLAB_NET DLAB_SCAN_NS=$SCAN
ip netns exec "$SCAN" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 130' INT
trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM
wait "$child"
