// ICMP echo packets as bytes: building requests and deciding whether a received
// packet answers one. Pure functions, no sockets, so they can be tested on
// crafted bytes.
#ifndef SONDRIX2_PLATFORM_ICMPPACKET_H
#define SONDRIX2_PLATFORM_ICMPPACKET_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

constexpr uint8_t ICMP_TYPE_ECHO_REPLY = 0;
constexpr uint8_t ICMP_TYPE_DEST_UNREACHABLE = 3;
constexpr uint8_t ICMP_TYPE_SOURCE_QUENCH = 4;
constexpr uint8_t ICMP_TYPE_ECHO_REQUEST = 8;
constexpr uint8_t ICMP_TYPE_TIME_EXCEEDED = 11;
constexpr uint8_t ICMP_TYPE_PARAMETER_PROBLEM = 12;

constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kIpv4HeaderMin = 20;
// Largest echo data an IPv4 datagram carries: 65535 - 20 (IP) - 8 (ICMP).
constexpr size_t kMaxEchoData = 65507;

// Internet checksum (one's complement sum of 16-bit words).
uint16_t icmpChecksum(const uint8_t* data, size_t length);

// An echo request: ICMP header (type 8, identifier, sequence, checksum) followed by data.
std::vector<uint8_t> buildEchoRequest(uint16_t identifier, uint16_t sequence, const uint8_t* data, size_t length);

// The echo one send is waiting for.
struct EchoExpectation
{
    uint32_t target = 0; // network byte order
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    uint16_t dataSize = 0;
};

enum class PacketVerdict { Ignore, Reply, IcmpError };

struct PacketMatch
{
    PacketVerdict verdict = PacketVerdict::Ignore;
    uint32_t status = 0; // IP status code: 0 for a reply, 11002, 11003, 11013, ... for an error
    uint32_t replier = 0; // source of the reply or error, network byte order
    uint8_t ttl = 0; // from the IP header (raw packets only)
    uint8_t tos = 0;
    uint8_t flags = 0; // IP flags, 0x02 = don't fragment
    size_t dataOffset = 0; // echoed data within the given bytes
    size_t dataSize = 0;
};

// The IP status code for an ICMP error type and code; 0 when the type is no error.
uint32_t icmpErrorStatus(uint8_t type, uint8_t code);

// A packet as a raw ICMP socket reads it: IP header first. Accepts our echo
// reply (from the target, with our identifier and sequence, the data size we
// sent and a valid checksum) and ICMP errors quoting our request.
PacketMatch matchRawPacket(const uint8_t* packet, size_t length, const EchoExpectation& expected);

// An ICMP message without IP header, as a ping socket reads it, from `source`.
// Accepts our echo reply only (errors come through the error queue there).
PacketMatch matchIcmpMessage(const uint8_t* message, size_t length, uint32_t source, const EchoExpectation& expected);

// An entry of a ping socket's error queue: the ICMP error's type and code, the
// router that sent it, where the failed request was sent and the request as it
// went out (quoted from its ICMP header on).
PacketMatch matchQueuedError(uint8_t type, uint8_t code, uint32_t offender, uint32_t sentTo, const uint8_t* quoted,
    size_t quotedLength, const EchoExpectation& expected);

// ICMPv6. Both socket kinds read the message without its IP header, and the
// kernel fills in and checks the checksum, which covers a pseudo-header of
// both addresses.
constexpr uint8_t ICMP6_TYPE_DEST_UNREACHABLE = 1;
constexpr uint8_t ICMP6_TYPE_PACKET_TOO_BIG = 2;
constexpr uint8_t ICMP6_TYPE_TIME_EXCEEDED = 3;
constexpr uint8_t ICMP6_TYPE_PARAMETER_PROBLEM = 4;
constexpr uint8_t ICMP6_TYPE_ECHO_REQUEST = 128;
constexpr uint8_t ICMP6_TYPE_ECHO_REPLY = 129;

constexpr size_t kIpv6HeaderSize = 40;
// Largest echo data an IPv6 packet without jumbo option carries: 65535 - 8 (ICMPv6).
constexpr size_t kMaxEchoData6 = 65527;

// An ICMPv6 echo request (type 128) with checksum 0, which the kernel fills in.
std::vector<uint8_t> buildEchoRequest6(uint16_t identifier, uint16_t sequence, const uint8_t* data, size_t length);

// The echo one IPv6 send is waiting for. A group target takes replies from
// any source.
struct EchoExpectation6
{
    uint8_t target[16] = {};
    bool anySource = false;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    uint16_t dataSize = 0;
};

// The IP status code for an ICMPv6 error type and code; 0 when the type is no error.
uint32_t icmp6ErrorStatus(uint8_t type, uint8_t code);

// An ICMPv6 message from `source` (16 bytes). Accepts our echo reply (from the
// target unless any source will do, with our identifier, sequence and data
// size) and, when `errors` is set (raw sockets), an ICMPv6 error quoting our
// request to the target.
PacketMatch matchIcmp6Message(const uint8_t* message, size_t length, const uint8_t* source,
    const EchoExpectation6& expected, bool errors);

// An entry of an ICMPv6 ping socket's error queue, as matchQueuedError.
PacketMatch matchQueuedError6(uint8_t type, uint8_t code, const uint8_t* sentTo, const uint8_t* quoted,
    size_t quotedLength, const EchoExpectation6& expected);

} // namespace platform

#endif // SONDRIX2_PLATFORM_ICMPPACKET_H
