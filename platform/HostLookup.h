// What the operating system knows of a host beside its echoes: the name its
// address maps back to (reverse lookup) and the link-layer address the kernel's
// neighbour table holds for it. Addresses are numeric text, IPv4 dotted or IPv6,
// IPv6 with its zone where it has one (fe80::1%eth0: that link's entry).
#ifndef SONDRIX2_PLATFORM_HOSTLOOKUP_H
#define SONDRIX2_PLATFORM_HOSTLOOKUP_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

using MacAddress = std::array<uint8_t, 6>;

// The name of address by getnameinfo with NI_NAMEREQD, in the system's own
// order (hosts file, DNS, ...); empty when it has none or address is not
// numeric. Blocks for as long as the resolver takes; any thread.
std::string ReverseName(const std::string& address);
// Calls of ReverseName in progress, process-wide.
int RunningReverseLookups();

// The MAC address the kernel's neighbour table holds for address on the link
// it is reached through, read through netlink (RTM_GETROUTE, RTM_GETNEIGH). Only hosts on a directly attached link are in the
// table; a routed host has none (the table holds its gateway, under the
// gateway's own address). Entries still being resolved or that failed count
// as none. Needs no privilege; any thread.
std::optional<MacAddress> NeighbourMac(const std::string& address);

// Test seams: while set, these answer instead of the system. An empty
// function restores the system's answer.
using ReverseNameHook = std::function<std::string(const std::string& address)>;
void SetReverseNameHook(ReverseNameHook hook);
using NeighbourHook = std::function<std::optional<MacAddress>(const std::string& address)>;
void SetNeighbourHook(NeighbourHook hook);

} // namespace platform

#endif // SONDRIX2_PLATFORM_HOSTLOOKUP_H
