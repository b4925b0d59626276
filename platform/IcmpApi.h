// The ICMP echo service: records and entry points, laid out as the program's
// echo engine expects them. The real service lives in IcmpService.cpp and is
// registered as the module "icmp.dll" (see Library.h).
#ifndef SONDRIX2_PLATFORM_ICMPAPI_H
#define SONDRIX2_PLATFORM_ICMPAPI_H

#include <cstdint>

namespace platform {

using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Options of one request (8 bytes).
struct IP_OPTION_INFORMATION
{
    uint8_t Ttl;
    uint8_t Tos;
    uint8_t Flags; // 0x02 = don't fragment
    uint8_t OptionsSize;
    uint32_t OptionsData; // always 0: no IP options are ever sent
};
static_assert(sizeof(IP_OPTION_INFORMATION) == 8);

// Reply header at the start of the reply buffer (28 bytes). The two pointer
// members of the 32-bit layout are kept 32 bits wide: they hold byte offsets
// from the start of the reply buffer (Data: the echoed data; Options.OptionsData:
// the reply's option bytes, 0 when it had none).
struct ICMP_ECHO_REPLY
{
    uint32_t Address; // replier, network byte order
    uint32_t Status; // IP status code, 0 = success
    uint32_t RoundTripTime; // milliseconds
    uint16_t DataSize;
    uint16_t Reserved; // number of replies in the buffer
    uint32_t Data; // offset of the echoed data
    IP_OPTION_INFORMATION Options; // reply's TTL, TOS, flags
};
static_assert(sizeof(ICMP_ECHO_REPLY) == 28);

// An IPv6 address with its zone: the index of the interface it lies on, 0
// for none (global addresses).
struct IPV6_ADDRESS_EX
{
    uint8_t Address[16];
    uint32_t ScopeId;
};

// One IPv6 reply (40 bytes). For a single host the echoed data follows the
// first record; an echo to a multicast group fills one record per host that
// answered, in the order they first answered, and carries no data.
struct ICMPV6_ECHO_REPLY
{
    IPV6_ADDRESS_EX Address; // replier
    uint32_t Status; // IP status code, 0 = success
    uint32_t RoundTripTime; // milliseconds
    IP_OPTION_INFORMATION Options; // the reply's hop limit in Ttl
    uint32_t RoundTripMicros; // the round trip in microseconds
};
static_assert(sizeof(ICMPV6_ECHO_REPLY) == 40);

// IP status codes.
constexpr uint32_t IP_SUCCESS = 0;
constexpr uint32_t IP_BUF_TOO_SMALL = 11001;
constexpr uint32_t IP_DEST_NET_UNREACHABLE = 11002;
constexpr uint32_t IP_DEST_HOST_UNREACHABLE = 11003;
constexpr uint32_t IP_DEST_PROT_UNREACHABLE = 11004;
constexpr uint32_t IP_DEST_PORT_UNREACHABLE = 11005;
constexpr uint32_t IP_NO_RESOURCES = 11006;
constexpr uint32_t IP_BAD_OPTION = 11007;
constexpr uint32_t IP_HW_ERROR = 11008;
constexpr uint32_t IP_PACKET_TOO_BIG = 11009;
constexpr uint32_t IP_REQ_TIMED_OUT = 11010;
constexpr uint32_t IP_BAD_REQ = 11011;
constexpr uint32_t IP_BAD_ROUTE = 11012;
constexpr uint32_t IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr uint32_t IP_TTL_EXPIRED_REASSEM = 11014;
constexpr uint32_t IP_PARAM_PROBLEM = 11015;
constexpr uint32_t IP_SOURCE_QUENCH = 11016;
constexpr uint32_t IP_OPTION_TOO_BIG = 11017;
constexpr uint32_t IP_BAD_DESTINATION = 11018;
constexpr uint32_t IP_GENERAL_FAILURE = 11050;

// Entry points, bound by name: "IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho".
using IcmpCreateFileFn = HANDLE (*)();
using IcmpCloseHandleFn = int (*)(HANDLE);
using IcmpSendEchoFn = uint32_t (*)(HANDLE icmpHandle, uint32_t destinationAddress, const void* requestData,
    uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize,
    uint32_t timeout);
// IPv6 entry points, bound by name: "Icmp6CreateFile", "Icmp6SendEcho2"; a
// handle of either kind is closed with IcmpCloseHandle.
using Icmp6CreateFileFn = HANDLE (*)();
using Icmp6SendEcho2Fn = uint32_t (*)(HANDLE icmpHandle, const IPV6_ADDRESS_EX* destination, const void* requestData,
    uint16_t requestSize, const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize,
    uint32_t timeout);

// The calling thread's last error code, set by every service and sockets call.
uint32_t GetLastError();
void SetLastError(uint32_t code);

} // namespace platform

#endif // SONDRIX2_PLATFORM_ICMPAPI_H
