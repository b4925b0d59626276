/*
 * Builds ICMP echo requests as bytes and sorts received bytes into three outcomes: our reply, an
 * ICMP error about our request, or something to ignore, for both IPv4 and IPv6. Each path checks
 * the expectation's target, identifier, sequence and, for replies, the data size. Errors are
 * recognised by the copy of our request they quote, through quotesRequest. IPv4 requests get a
 * checksum computed here, and raw IPv4 packets are read from their IP header on; IPv6 requests
 * leave the checksum at 0, and IPv6 messages come without an IP header. icmpErrorStatus and
 * icmp6ErrorStatus turn an error's type and code into an IP status code, where 0 means no error
 * and leads to Ignore.
 */
#include "platform/IcmpPacket.h"

#include "platform/IcmpApi.h"

#include <cstring>

namespace platform {
namespace {

// Big-endian 16-bit read: bytes 0x12 0x34 give 0x1234, in the same host order as the identifier
// and sequence in the expectation.
uint16_t read16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Kept in network order so it compares directly with EchoExpectation::target, which is in network
// order too.
uint32_t readAddress(const uint8_t* p)
{
    uint32_t a;
    std::memcpy(&a, p, 4); // stays in network byte order
    return a;
}

// Checks the IPv4 header at `p`; returns its length, 0 when unusable.
size_t ipHeaderLength(const uint8_t* p, size_t length)
{
    if (length < kIpv4HeaderMin || (p[0] >> 4) != 4)
        return 0;
    // The header length is the low nibble counted in 32-bit words: a first byte of 0x45 gives 20,
    // and 0x46 gives 24. A length below 20 or beyond the bytes at hand is refused.
    const size_t ihl = static_cast<size_t>(p[0] & 0x0f) * 4;
    if (ihl < kIpv4HeaderMin || ihl > length)
        return 0;
    return ihl;
}

// Only the type, the identifier (bytes 4–5) and the sequence (bytes 6–7) decide; the code,
// checksum and data are not looked at.
bool quotesRequest(const uint8_t* quotedIcmp, size_t length, uint8_t requestType, uint16_t identifier,
    uint16_t sequence)
{
    // Errors carry at least the first 8 bytes of the request's ICMP message.
    return length >= kIcmpHeaderSize && quotedIcmp[0] == requestType && read16(quotedIcmp + 4) == identifier
        && read16(quotedIcmp + 6) == sequence;
}

bool quotesOurRequest(const uint8_t* quotedIcmp, size_t length, const EchoExpectation& expected)
{
    return quotesRequest(quotedIcmp, length, ICMP_TYPE_ECHO_REQUEST, expected.identifier, expected.sequence);
}

bool quotesOurRequest6(const uint8_t* quotedIcmp, size_t length, const EchoExpectation6& expected)
{
    return quotesRequest(quotedIcmp, length, ICMP6_TYPE_ECHO_REQUEST, expected.identifier, expected.sequence);
}

// Wraps a status as an error match; a status of 0, from a type that is no error, stays Ignore.
PacketMatch icmpError(uint32_t status)
{
    PacketMatch m;
    if (status != 0) {
        m.verdict = PacketVerdict::IcmpError;
        m.status = status;
    }
    return m;
}

} // namespace

// Sums big-endian 16-bit words, with an odd last byte taken as the high half (a trailing 0xAB adds
// 0xAB00). It then folds the carries back in and complements the sum. For 08 00 00 00 00 01 00 01
// the words sum to 0x0802, so the checksum is 0xF7FD. Over an intact message, checksum field
// included, the result is 0.
uint16_t icmpChecksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += read16(data + i);
    if (i < length)
        sum += static_cast<uint32_t>(data[i]) << 8;
    // Folding example: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF; this repeats while a carry remains.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

namespace {

// Writes the type, a zero code, a checksum left at 0, then the identifier and sequence big-endian,
// then the data. Null data is accepted when length is 0.
std::vector<uint8_t> echoRequest(uint8_t type, uint16_t identifier, uint16_t sequence, const uint8_t* data,
    size_t length)
{
    std::vector<uint8_t> packet(kIcmpHeaderSize + length, 0);
    packet[0] = type;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    if (length > 0)
        std::memcpy(packet.data() + kIcmpHeaderSize, data, length);
    return packet;
}

} // namespace

// The checksum is computed over the whole packet while its field is still 0, then stored
// big-endian in bytes 2–3.
std::vector<uint8_t> buildEchoRequest(uint16_t identifier, uint16_t sequence, const uint8_t* data, size_t length)
{
    std::vector<uint8_t> packet = echoRequest(ICMP_TYPE_ECHO_REQUEST, identifier, sequence, data, length);
    const uint16_t sum = icmpChecksum(packet.data(), packet.size());
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
    return packet;
}

// Destination-unreachable codes 0, 6, 9 and 11 all mean the network is out of reach. Any code not
// listed, host unreachable (1) included, maps to host unreachable.
uint32_t icmpErrorStatus(uint8_t type, uint8_t code)
{
    switch (type) {
    case ICMP_TYPE_DEST_UNREACHABLE:
        switch (code) {
        case 0: // net unreachable
        case 6: // net unknown
        case 9: // net administratively prohibited
        case 11: // net unreachable for TOS
            return IP_DEST_NET_UNREACHABLE;
        case 2:
            return IP_DEST_PROT_UNREACHABLE;
        case 3:
            return IP_DEST_PORT_UNREACHABLE;
        case 4: // fragmentation needed and DF set
            return IP_PACKET_TOO_BIG;
        case 5: // source route failed
            return IP_BAD_ROUTE;
        default: // host unreachable, unknown, prohibited, ...
            return IP_DEST_HOST_UNREACHABLE;
        }
    case ICMP_TYPE_TIME_EXCEEDED:
        return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ICMP_TYPE_PARAMETER_PROBLEM:
        return IP_PARAM_PROBLEM;
    case ICMP_TYPE_SOURCE_QUENCH:
        return IP_SOURCE_QUENCH;
    default:
        return 0;
    }
}

PacketMatch matchIcmpMessage(const uint8_t* message, size_t length, uint32_t source, const EchoExpectation& expected)
{
    PacketMatch m;
    // Only type 0 with code 0 counts as an echo reply. Its identifier and sequence must be ours,
    // it must come from the target, and it must carry exactly the data size that was sent.
    if (length < kIcmpHeaderSize || message[0] != ICMP_TYPE_ECHO_REPLY || message[1] != 0)
        return m;
    if (read16(message + 4) != expected.identifier || read16(message + 6) != expected.sequence)
        return m;
    if (source != expected.target || length - kIcmpHeaderSize != expected.dataSize)
        return m;
    // An intact message, checksum field included, sums to 0; this is the only checksum check in
    // these matchers.
    if (icmpChecksum(message, length) != 0)
        return m;
    m.verdict = PacketVerdict::Reply;
    m.replier = source;
    m.dataOffset = kIcmpHeaderSize;
    m.dataSize = length - kIcmpHeaderSize;
    return m;
}

PacketMatch matchRawPacket(const uint8_t* packet, size_t length, const EchoExpectation& expected)
{
    PacketMatch none;
    const size_t ihl = ipHeaderLength(packet, length);
    if (ihl == 0 || packet[9] != 1 /* ICMP */)
        return none;
    // A datagram shorter than its header says was cut off.
    const size_t total = read16(packet + 2);
    // From here on the datagram's total length is used instead of length, so bytes past it, such
    // as link padding, are ignored.
    if (total < ihl || total > length)
        return none;
    const uint8_t* icmp = packet + ihl;
    const size_t icmpLength = total - ihl;
    const uint32_t source = readAddress(packet + 12);

    // An echo reply that doesn't match is ignored outright; it is never tried as an error.
    if (icmpLength >= 1 && icmp[0] == ICMP_TYPE_ECHO_REPLY) {
        PacketMatch m = matchIcmpMessage(icmp, icmpLength, source, expected);
        if (m.verdict == PacketVerdict::Reply) {
            // matchIcmpMessage gives offsets within the ICMP message. Adding the header length
            // makes them count from the packet's start, for example 20 + 8 = 28.
            m.dataOffset += ihl;
            m.ttl = packet[8];
            m.tos = packet[1];
            // Byte 6 holds the three flag bits at its top: 0x40 (don't fragment) shifted right by
            // 5 gives 0x02, the value IP_OPTION_INFORMATION::Flags uses.
            m.flags = static_cast<uint8_t>(packet[6] >> 5);
        }
        return m;
    }

    if (icmpLength < kIcmpHeaderSize)
        return none;
    const uint32_t status = icmpErrorStatus(icmp[0], icmp[1]);
    if (status == 0)
        return none;
    // The error quotes the failed datagram: its IP header and the start of its ICMP message.
    const uint8_t* inner = icmp + kIcmpHeaderSize;
    const size_t innerLength = icmpLength - kIcmpHeaderSize;
    const size_t innerIhl = ipHeaderLength(inner, innerLength);
    // The quoted datagram must itself be ICMP and addressed to the target (its destination is
    // bytes 16–19), so an error about other traffic is ignored.
    if (innerIhl == 0 || inner[9] != 1 || readAddress(inner + 16) != expected.target)
        return none;
    // innerLength - innerIhl cannot underflow, because ipHeaderLength refused any header longer
    // than the bytes at hand.
    if (!quotesOurRequest(inner + innerIhl, innerLength - innerIhl, expected))
        return none;
    PacketMatch m;
    m.verdict = PacketVerdict::IcmpError;
    m.status = status;
    m.replier = source;
    m.ttl = packet[8];
    m.tos = packet[1];
    m.flags = static_cast<uint8_t>(packet[6] >> 5);
    return m;
}

// The target and the quote are checked here, and the router's address becomes the replier. TTL,
// TOS and flags stay 0 because no IP header is at hand.
PacketMatch matchQueuedError(uint8_t type, uint8_t code, uint32_t offender, uint32_t sentTo, const uint8_t* quoted,
    size_t quotedLength, const EchoExpectation& expected)
{
    PacketMatch m;
    const uint32_t status = icmpErrorStatus(type, code);
    if (status == 0 || sentTo != expected.target || !quotesOurRequest(quoted, quotedLength, expected))
        return m;
    m.verdict = PacketVerdict::IcmpError;
    m.status = status;
    m.replier = offender;
    return m;
}

std::vector<uint8_t> buildEchoRequest6(uint16_t identifier, uint16_t sequence, const uint8_t* data, size_t length)
{
    return echoRequest(ICMP6_TYPE_ECHO_REQUEST, identifier, sequence, data, length);
}

uint32_t icmp6ErrorStatus(uint8_t type, uint8_t code)
{
    switch (type) {
    case ICMP6_TYPE_DEST_UNREACHABLE:
        switch (code) {
        case 0: // no route
        case 1: // administratively prohibited
        case 5: // source address failed policy
        case 6: // reject route
            return IP_DEST_NET_UNREACHABLE;
        case 4:
            return IP_DEST_PORT_UNREACHABLE;
        default: // beyond scope of source, address unreachable, ...
            return IP_DEST_HOST_UNREACHABLE;
        }
    case ICMP6_TYPE_PACKET_TOO_BIG:
        return IP_PACKET_TOO_BIG;
    case ICMP6_TYPE_TIME_EXCEEDED:
        return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ICMP6_TYPE_PARAMETER_PROBLEM:
        return IP_PARAM_PROBLEM;
    default:
        return 0;
    }
}

// Replies are matched without a checksum check, and replier is left unset here.
PacketMatch matchIcmp6Message(const uint8_t* message, size_t length, const uint8_t* source,
    const EchoExpectation6& expected, bool errors)
{
    PacketMatch none;
    if (length < kIcmpHeaderSize)
        return none;
    if (message[0] == ICMP6_TYPE_ECHO_REPLY) {
        if (message[1] != 0 || read16(message + 4) != expected.identifier || read16(message + 6) != expected.sequence)
            return none;
        // With anySource (a group target) any replier passes; otherwise the source must equal the
        // target byte for byte.
        if (!expected.anySource && std::memcmp(source, expected.target, 16) != 0)
            return none;
        if (length - kIcmpHeaderSize != expected.dataSize)
            return none;
        PacketMatch m;
        m.verdict = PacketVerdict::Reply;
        m.dataOffset = kIcmpHeaderSize;
        m.dataSize = length - kIcmpHeaderSize;
        return m;
    }
    if (!errors)
        return none;
    // The error quotes the failed packet: its IPv6 header, then (with no
    // extension header in ours) the start of its ICMPv6 message.
    const uint8_t* inner = message + kIcmpHeaderSize;
    const size_t innerLength = length - kIcmpHeaderSize;
    // The quote needs a full 40-byte IPv6 header with version 6 and next header 58, so a quoted
    // packet with extension headers before ICMPv6 will not match.
    if (innerLength < kIpv6HeaderSize || (inner[0] >> 4) != 6 || inner[6] != 58 /* ICMPv6 */)
        return none;
    // Bytes 24–39 of the quoted header are its destination address.
    if (std::memcmp(inner + 24, expected.target, 16) != 0)
        return none;
    if (!quotesOurRequest6(inner + kIpv6HeaderSize, innerLength - kIpv6HeaderSize, expected))
        return none;
    // The type is judged only at this point. A message that quotes our request but whose type
    // icmp6ErrorStatus doesn't know gives 0, and so Ignore.
    return icmpError(icmp6ErrorStatus(message[0], message[1]));
}

// Unlike matchQueuedError there is no offender here, so replier stays 0, and the status is mapped
// only after the target and quote have matched.
PacketMatch matchQueuedError6(uint8_t type, uint8_t code, const uint8_t* sentTo, const uint8_t* quoted,
    size_t quotedLength, const EchoExpectation6& expected)
{
    if (std::memcmp(sentTo, expected.target, 16) != 0 || !quotesOurRequest6(quoted, quotedLength, expected))
        return PacketMatch();
    return icmpError(icmp6ErrorStatus(type, code));
}

} // namespace platform
