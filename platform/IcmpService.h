// The real ICMP echo service over Linux ICMP sockets, registered as the module
// "icmp.dll". Each handle owns one socket: an unprivileged ICMP "ping" socket
// where the system allows it, else a raw ICMP socket.
//
// IcmpSendEcho waits on the monotonic clock. A timeout of 0 (or, taken as a
// signed count, below 0) does not wait at all: a reply already queued is taken,
// otherwise the echo times out at once with IP_REQ_TIMED_OUT.
//
// Requests that cannot be sent give 0 and a status in the last error:
// IP_PACKET_TOO_BIG above 65507 data bytes (what IPv4 carries), IP_BAD_OPTION
// for TTL 0, IP_BUF_TOO_SMALL when the reply buffer has no room for the header
// and the echoed data, IP_BAD_DESTINATION for 0.0.0.0 and 255.255.255.255.
// ICMP errors about the request end the wait with their status (11002, 11003,
// 11013, ...) and the replier's address in the header.
//
// A caller whose thread watches a platform::EchoCancel (platform/EchoCancel.h)
// sends nothing once it is raised, and a wait in progress ends at once: both
// give 0 with IP_REQ_TIMED_OUT.
#ifndef SONDRIX2_PLATFORM_ICMPSERVICE_H
#define SONDRIX2_PLATFORM_ICMPSERVICE_H

#include "platform/IcmpApi.h"
#include "platform/Library.h"

#include <cstdint>
#include <string>

namespace platform {

// Entry points of the service (also reachable through the module loader).
HANDLE IcmpCreateFile();
int IcmpCloseHandle(HANDLE icmpHandle);
uint32_t IcmpSendEcho(HANDLE icmpHandle, uint32_t destinationAddress, const void* requestData, uint16_t requestSize,
    const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize, uint32_t timeout);

// IPv6: a handle with an ICMPv6 socket of its own (closed with
// IcmpCloseHandle), and one echo to a host or a group. A host's echo returns 1
// with one ICMPV6_ECHO_REPLY and the echoed data after it, or 0 with a status
// as IcmpSendEcho. An echo to a group (ff00::/8, with its interface as
// ScopeId) waits the whole timeout and returns the number of hosts that
// answered, one record each in the order they first answered, as many as the
// buffer holds; the last error is then IP_BUF_TOO_SMALL when more answered
// than it held, else 0. No host at all: 0 and IP_REQ_TIMED_OUT.
HANDLE Icmp6CreateFile();
uint32_t Icmp6SendEcho2(HANDLE icmpHandle, const IPV6_ADDRESS_EX* destination, const void* requestData,
    uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize,
    uint32_t timeout);

ModuleExports icmpServiceExports();
// Registers the real service as "icmp.dll" again (after a test replaced it).
void RegisterIcmpService();

// Which socket kinds IcmpCreateFile may open; Auto tries a ping socket first.
// Process-wide; meant for tests and benchmarks.
enum class IcmpSocketMode { Auto, PingSocketOnly, RawSocketOnly };
void SetIcmpSocketMode(IcmpSocketMode mode);
IcmpSocketMode GetIcmpSocketMode();

enum class IcmpSocketKind { None, Ping, Raw };

// The kernel filter every raw echo socket gets: it passes echo replies with
// this identifier and ICMP errors quoting an echo request with it, nothing
// else. False when the kernel refuses it. Exposed for tests.
bool AttachRawEchoFilter(int fd, uint16_t identifier);
// The kind of socket behind a handle (None for an unknown handle).
IcmpSocketKind IcmpHandleSocketKind(HANDLE icmpHandle);

// A check every destination must pass before anything is sent; a refused one
// gives IP_BAD_DESTINATION. Unset (nullptr) by default; the test programs set
// one that keeps them on loopback and on their own test network.
using IcmpDestinationGuard = bool (*)(uint32_t destinationAddress);
void SetIcmpDestinationGuard(IcmpDestinationGuard guard);
IcmpDestinationGuard GetIcmpDestinationGuard();
// The same for IPv6 destinations, groups included.
using Icmp6DestinationGuard = bool (*)(const IPV6_ADDRESS_EX& destination);
void SetIcmp6DestinationGuard(Icmp6DestinationGuard guard);
Icmp6DestinationGuard GetIcmp6DestinationGuard();

// When IcmpCreateFile fails, the last error is the errno of the refused
// socket() call (EACCES, EPERM, ...). IcmpErrorText gives a readable reason for
// that or for an IP status code, e.g. "ICMP not permitted: ... see README".
// For an ICMPv6 socket (ipv6 set) the texts name ICMPv6, and a kernel
// without IPv6 sockets says so.
std::string IcmpErrorText(uint32_t code, bool ipv6 = false);

} // namespace platform

#endif // SONDRIX2_PLATFORM_ICMPSERVICE_H
