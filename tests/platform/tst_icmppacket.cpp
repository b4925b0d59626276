/*
 * Tests the pure packet code for ICMP echo over IPv4 and IPv6, with no network. Helpers build IPv4
 * datagrams, ICMP and ICMPv6 messages, and error messages that quote an earlier request, all byte
 * by byte. The data-driven tests feed these to the matchers against an expectation for target
 * kTarget, identifier kId, sequence kSeq and the 4 bytes of kData. Each matcher returns a
 * PacketMatch: a Reply with the data's offset and size, an IcmpError with a status and the
 * replier, or Ignore. Further tests pin the checksum and the layout of the echo requests that are
 * built.
 */
#include "platform/IcmpApi.h"
#include "platform/IcmpPacket.h"
#include "platform/Sockets.h"

#include <QTest>

#include <cstring>

using namespace platform;

namespace {

const uint32_t kTarget = inet_addr("10.0.0.5");
const uint32_t kRouter = inet_addr("10.0.0.1");
constexpr uint16_t kId = 0x1234;
constexpr uint16_t kSeq = 7;
const QByteArray kData("abcd");

// Writes big-endian: 0x1234 puts 0x12 at at and 0x34 at at + 1.
void put16(QByteArray& b, int at, uint16_t v)
{
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v & 0xff);
}

void putAddress(QByteArray& b, int at, uint32_t a)
{
    // Copies the four bytes as they sit in memory, so an address from inet_addr lands in the order
    // it was written.
    b.replace(at, 4, QByteArray(reinterpret_cast<const char*>(&a), 4));
}

void fixChecksum(QByteArray& icmp)
{
    // The field is zeroed first because the checksum covers it; a correct result makes the whole
    // message sum to zero.
    put16(icmp, 2, 0);
    put16(icmp, 2, icmpChecksum(reinterpret_cast<const uint8_t*>(icmp.constData()), icmp.size()));
}

QByteArray icmpMessage(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, const QByteArray& data)
{
    // An 8-byte header: type, code, checksum at 2, identifier at 4 and sequence at 6, followed by
    // the data.
    QByteArray m(8, 0);
    m[0] = static_cast<char>(type);
    m[1] = static_cast<char>(code);
    put16(m, 4, id);
    put16(m, 6, seq);
    m += data;
    fixChecksum(m);
    return m;
}

QByteArray ipv4(uint32_t source, uint32_t destination, const QByteArray& payload, uint8_t protocol = 1,
    uint8_t ttl = 61, bool dontFragment = true)
{
    QByteArray h(20, 0);
    // 0x45 is version 4 with a 5-word header, 20 bytes with no options; the header checksum is
    // left at zero.
    h[0] = 0x45;
    put16(h, 2, static_cast<uint16_t>(20 + payload.size()));
    // 0x40 in byte 6 sets the don't-fragment flag.
    h[6] = dontFragment ? 0x40 : 0;
    h[8] = static_cast<char>(ttl);
    // Protocol 1 is ICMP; the "not icmp" row passes 17.
    h[9] = static_cast<char>(protocol);
    putAddress(h, 12, source);
    putAddress(h, 16, destination);
    return h + payload;
}

QByteArray ourRequest(uint32_t to = kTarget, uint16_t id = kId, uint16_t seq = kSeq)
{
    return ipv4(inet_addr("10.0.0.200"), to, icmpMessage(ICMP_TYPE_ECHO_REQUEST, 0, id, seq, kData), 1, 64);
}

// An ICMP error from the router, quoting the failed datagram's header and 8 bytes.
QByteArray errorQuoting(uint8_t type, uint8_t code, const QByteArray& datagram, int quoted = 28)
{
    // Bytes 4 to 7 of an error stay zero; a quote of 28 bytes covers the 20-byte IP header and the
    // 8-byte ICMP header that carries identifier and sequence.
    QByteArray m(8, 0);
    m[0] = static_cast<char>(type);
    m[1] = static_cast<char>(code);
    m += datagram.left(quoted);
    fixChecksum(m);
    // Sent by the router with a TTL of 255 and don't-fragment clear.
    return ipv4(kRouter, inet_addr("10.0.0.200"), m, 1, 255, false);
}

EchoExpectation expectation()
{
    // Matches our request: kTarget, kId, kSeq and the 4 bytes of kData.
    EchoExpectation e;
    e.target = kTarget;
    e.identifier = kId;
    e.sequence = kSeq;
    e.dataSize = static_cast<uint16_t>(kData.size());
    return e;
}

const uint8_t* bytes(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// IPv6: the target, a neighbour and a router on one link.
QByteArray v6(const char* text)
{
    IPV6_ADDRESS_EX a {};
    // The parse result is ignored; every text passed here is an address.
    ParseIpv6(text, a);
    return QByteArray(reinterpret_cast<const char*>(a.Address), 16);
}
const QByteArray kTarget6 = v6("fd77::5");
const QByteArray kNeighbour6 = v6("fe80::9");

QByteArray message6(uint8_t type, uint8_t code, uint16_t id, uint16_t seq, const QByteArray& data)
{
    // No checksum is computed, so the field stays zero, as buildEchoRequest6 is expected to leave
    // it.
    QByteArray m(8, 0);
    m[0] = static_cast<char>(type);
    m[1] = static_cast<char>(code);
    put16(m, 4, id);
    put16(m, 6, seq);
    return m + data;
}

// An ICMPv6 error quoting the failed packet: its IPv6 header and `quoted` bytes after it.
QByteArray error6Quoting(uint8_t type, uint8_t code, const QByteArray& to, const QByteArray& request,
    uint8_t nextHeader = 58)
{
    // A 40-byte IPv6 header: 0x60 for version 6, payload length at 4, next header at 6 (58 is
    // ICMPv6), hop limit 64 at 7, source fd77::200 at 8 and destination to at 24.
    QByteArray ip(40, 0);
    ip[0] = 0x60;
    put16(ip, 4, static_cast<uint16_t>(request.size()));
    ip[6] = static_cast<char>(nextHeader);
    ip[7] = 64;
    ip.replace(8, 16, v6("fd77::200"));
    ip.replace(24, 16, to);
    QByteArray m(8, 0);
    m[0] = static_cast<char>(type);
    m[1] = static_cast<char>(code);
    // Error header with bytes 4 to 7 zero, then the quoted header and request.
    return m + ip + request;
}

EchoExpectation6 expectation6(bool group = false)
{
    EchoExpectation6 e;
    // A group echo goes to the link-local all-nodes address, and anySource lets a reply come from
    // any member.
    const QByteArray target = group ? v6("ff02::1") : kTarget6;
    std::memcpy(e.target, target.constData(), size_t(target.size()));
    e.anySource = group;
    e.identifier = kId;
    e.sequence = kSeq;
    e.dataSize = static_cast<uint16_t>(kData.size());
    return e;
}

} // namespace

class TestIcmpPacket : public QObject
{
    Q_OBJECT

private slots:
    void checksum()
    {
        const uint8_t sample[] = { 0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7 };
        QCOMPARE(icmpChecksum(sample, sizeof sample), uint16_t(0x220d));
        const uint8_t odd[] = { 0x12 };
        // An odd last byte counts as the high half of a word: 0x12 is summed as 0x1200, and the
        // result is its complement.
        QCOMPARE(icmpChecksum(odd, 1), uint16_t(~0x1200 & 0xffff));
    }

    void echoRequestLayout()
    {
        const QByteArray data("Pinging");
        const std::vector<uint8_t> p = buildEchoRequest(0xabcd, 0x0102, bytes(data), data.size());
        // 8 header bytes plus 7 data bytes.
        QCOMPARE(p.size(), size_t(15));
        QCOMPARE(p[0], ICMP_TYPE_ECHO_REQUEST);
        QCOMPARE(p[1], uint8_t(0));
        // The identifier is stored big-endian.
        QCOMPARE(p[4], uint8_t(0xab));
        QCOMPARE(p[5], uint8_t(0xcd));
        QCOMPARE(p[6], uint8_t(0x01));
        QCOMPARE(p[7], uint8_t(0x02));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(p.data()) + 8, 7), data);
        QCOMPARE(icmpChecksum(p.data(), p.size()), uint16_t(0)); // a valid checksum sums to zero
    }

    void rawPacket_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<uint>("status");
        QTest::addColumn<uint>("replier");

        const auto reply = [](uint16_t id, uint16_t seq, const QByteArray& data) {
            return icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, id, seq, data);
        };
        const int ignore = int(PacketVerdict::Ignore);
        const int error = int(PacketVerdict::IcmpError);

        // The destination is left at 0 in these rows, and the good reply is accepted with it.
        QTest::newRow("good reply") << ipv4(kTarget, 0, reply(kId, kSeq, kData)) << int(PacketVerdict::Reply) << 0u
                                    << kTarget;
        QTest::newRow("wrong identifier") << ipv4(kTarget, 0, reply(kId + 1, kSeq, kData)) << ignore << 0u << 0u;
        // A reply to the previous sequence is a late one and is dropped.
        QTest::newRow("wrong sequence (late reply)")
            << ipv4(kTarget, 0, reply(kId, kSeq - 1, kData)) << ignore << 0u << 0u;
        QTest::newRow("wrong source") << ipv4(kRouter, 0, reply(kId, kSeq, kData)) << ignore << 0u << 0u;
        QTest::newRow("own echo request")
            << ipv4(kTarget, 0, icmpMessage(ICMP_TYPE_ECHO_REQUEST, 0, kId, kSeq, kData)) << ignore << 0u << 0u;
        // Cutting 2 bytes removes data that the header still counts.
        QTest::newRow("truncated") << ipv4(kTarget, 0, reply(kId, kSeq, kData)).chopped(2) << ignore << 0u << 0u;
        // The data must be exactly as long as the expected 4 bytes, neither shorter nor longer.
        QTest::newRow("shorter data") << ipv4(kTarget, 0, reply(kId, kSeq, "abc")) << ignore << 0u << 0u;
        QTest::newRow("longer data") << ipv4(kTarget, 0, reply(kId, kSeq, "abcde")) << ignore << 0u << 0u;
        QByteArray corrupt = reply(kId, kSeq, kData);
        // Byte 9 is the second data byte, so the stored checksum no longer matches.
        corrupt[9] = 'X';
        QTest::newRow("bad checksum") << ipv4(kTarget, 0, corrupt) << ignore << 0u << 0u;
        QTest::newRow("not icmp") << ipv4(kTarget, 0, reply(kId, kSeq, kData), 17) << ignore << 0u << 0u;
        // 12 bytes cannot hold even a 20-byte IPv4 header.
        QTest::newRow("too short for ip") << QByteArray(12, 0x45) << ignore << 0u << 0u;

        // For an error, the replier is the router that sent it, and the status follows from type
        // and code.
        QTest::newRow("host unreachable quoting ours")
            << errorQuoting(ICMP_TYPE_DEST_UNREACHABLE, 1, ourRequest()) << error << uint(IP_DEST_HOST_UNREACHABLE)
            << kRouter;
        QTest::newRow("net unreachable quoting ours") << errorQuoting(ICMP_TYPE_DEST_UNREACHABLE, 0, ourRequest())
                                                      << error << uint(IP_DEST_NET_UNREACHABLE) << kRouter;
        QTest::newRow("ttl expired quoting ours") << errorQuoting(ICMP_TYPE_TIME_EXCEEDED, 0, ourRequest()) << error
                                                  << uint(IP_TTL_EXPIRED_TRANSIT) << kRouter;
        // A quote of 999 bytes takes the whole request.
        QTest::newRow("error quoting whole request") << errorQuoting(ICMP_TYPE_DEST_UNREACHABLE, 1, ourRequest(), 999)
                                                     << error << uint(IP_DEST_HOST_UNREACHABLE) << kRouter;
        QTest::newRow("error quoting another identifier")
            << errorQuoting(ICMP_TYPE_DEST_UNREACHABLE, 1, ourRequest(kTarget, kId + 1)) << ignore << 0u << 0u;
        QTest::newRow("error quoting another sequence")
            << errorQuoting(ICMP_TYPE_DEST_UNREACHABLE, 1, ourRequest(kTarget, kId, kSeq + 1)) << ignore << 0u
            << 0u;
        QTest::newRow("error quoting another target")
            << errorQuoting(ICMP_TYPE_DEST_UNREACHABLE, 1, ourRequest(kRouter)) << ignore << 0u << 0u;
        // 24 bytes end 4 bytes into the quoted ICMP header, before the identifier and sequence.
        QTest::newRow("error quoting too little")
            << errorQuoting(ICMP_TYPE_DEST_UNREACHABLE, 1, ourRequest(), 24) << ignore << 0u << 0u;
        // Type 5 is not treated as an error about our request.
        QTest::newRow("redirect is no error") << errorQuoting(5, 1, ourRequest()) << ignore << 0u << 0u;
    }

    void rawPacket()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, verdict);
        QFETCH(uint, status);
        QFETCH(uint, replier);
        const PacketMatch m = matchRawPacket(bytes(packet), packet.size(), expectation());
        QCOMPARE(int(m.verdict), verdict);
        QCOMPARE(uint(m.status), status);
        QCOMPARE(uint(m.replier), replier);
    }

    void rawReplyDetails()
    {
        const QByteArray packet = ipv4(kTarget, 0, icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, kId, kSeq, kData), 1, 61);
        const PacketMatch m = matchRawPacket(bytes(packet), packet.size(), expectation());
        QCOMPARE(int(m.verdict), int(PacketVerdict::Reply));
        QCOMPARE(m.ttl, uint8_t(61));
        // Byte 6 holds 0x40; its top three bits are the flags, so 0x40 >> 5 gives 0x02.
        QCOMPARE(m.flags, uint8_t(0x02));
        QCOMPARE(m.dataSize, size_t(4));
        // The data starts after the 20-byte IP header and the 8-byte ICMP header, at offset 28.
        QCOMPARE(packet.mid(int(m.dataOffset), int(m.dataSize)), kData);
    }

    void pingSocketMessage_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<uint>("source");
        QTest::addColumn<bool>("accepted");

        // Ping-socket messages come without an IP header, so the source address is passed
        // separately.
        QTest::newRow("good reply") << icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, kId, kSeq, kData) << kTarget << true;
        QTest::newRow("wrong identifier") << icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, kId ^ 1, kSeq, kData) << kTarget
                                          << false;
        QTest::newRow("wrong sequence") << icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, kId, kSeq + 1, kData) << kTarget
                                        << false;
        QTest::newRow("wrong source") << icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, kId, kSeq, kData) << kRouter << false;
        QTest::newRow("non-echo type") << icmpMessage(ICMP_TYPE_DEST_UNREACHABLE, 0, kId, kSeq, kData) << kTarget
                                       << false;
        // Six bytes are shorter than the 8-byte ICMP header.
        QTest::newRow("truncated") << icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, kId, kSeq, kData).left(6) << kTarget
                                   << false;
        QByteArray corrupt = icmpMessage(ICMP_TYPE_ECHO_REPLY, 0, kId, kSeq, kData);
        // Flipping one bit of the checksum itself must be enough for rejection.
        corrupt[2] = static_cast<char>(corrupt[2] ^ 0x10);
        QTest::newRow("bad checksum") << corrupt << kTarget << false;
    }

    void pingSocketMessage()
    {
        QFETCH(QByteArray, message);
        QFETCH(uint, source);
        QFETCH(bool, accepted);
        const PacketMatch m = matchIcmpMessage(bytes(message), message.size(), source, expectation());
        QCOMPARE(m.verdict == PacketVerdict::Reply, accepted);
        if (accepted)
            QCOMPARE(message.mid(int(m.dataOffset), int(m.dataSize)), kData);
    }

    void queuedError_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<uint>("sentTo");
        QTest::addColumn<QByteArray>("quoted");
        QTest::addColumn<uint>("status");

        // The quote here is the ICMP part of our request alone; the address it was sent to is
        // passed as sentTo.
        const QByteArray ours = icmpMessage(ICMP_TYPE_ECHO_REQUEST, 0, kId, kSeq, kData);
        QTest::newRow("host unreachable") << 3 << 1 << kTarget << ours << uint(IP_DEST_HOST_UNREACHABLE);
        QTest::newRow("port unreachable") << 3 << 3 << kTarget << ours << uint(IP_DEST_PORT_UNREACHABLE);
        QTest::newRow("fragmentation needed") << 3 << 4 << kTarget << ours << uint(IP_PACKET_TOO_BIG);
        QTest::newRow("ttl expired") << 11 << 0 << kTarget << ours << uint(IP_TTL_EXPIRED_TRANSIT);
        QTest::newRow("reassembly expired") << 11 << 1 << kTarget << ours << uint(IP_TTL_EXPIRED_REASSEM);
        QTest::newRow("parameter problem") << 12 << 0 << kTarget << ours << uint(IP_PARAM_PROBLEM);
        // Same quote, but recorded as sent to the router rather than the target.
        QTest::newRow("other target") << 3 << 1 << kRouter << ours << 0u;
        QTest::newRow("earlier sequence")
            << 3 << 1 << kTarget << icmpMessage(ICMP_TYPE_ECHO_REQUEST, 0, kId, kSeq - 1, kData) << 0u;
        // Type 13 in the quote is not an echo request.
        QTest::newRow("not an echo") << 3 << 1 << kTarget << icmpMessage(13, 0, kId, kSeq, kData) << 0u;
        // Type 0 does not count as an error type.
        QTest::newRow("not an error type") << 0 << 0 << kTarget << ours << 0u;
    }

    void queuedError()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(uint, sentTo);
        QFETCH(QByteArray, quoted);
        QFETCH(uint, status);
        const PacketMatch m = matchQueuedError(
            uint8_t(type), uint8_t(code), kRouter, sentTo, bytes(quoted), quoted.size(), expectation());
        QCOMPARE(uint(m.status), status);
        // A nonzero status comes with an IcmpError verdict and the router as replier.
        QCOMPARE(m.verdict == PacketVerdict::IcmpError, status != 0);
        if (status)
            QCOMPARE(uint(m.replier), uint(kRouter));
    }

    void icmp6Message_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("group");
        // When false, the matcher takes a ping socket's view and ignores every error.
        QTest::addColumn<bool>("errors"); // a raw socket's view, errors included
        QTest::addColumn<int>("verdict");
        QTest::addColumn<uint>("status");

        const int reply = int(PacketVerdict::Reply), error = int(PacketVerdict::IcmpError),
                  ignore = int(PacketVerdict::Ignore);
        const QByteArray good = message6(ICMP6_TYPE_ECHO_REPLY, 0, kId, kSeq, kData);
        const QByteArray request = message6(ICMP6_TYPE_ECHO_REQUEST, 0, kId, kSeq, kData);
        QTest::newRow("reply") << good << kTarget6 << false << true << reply << 0u;
        QTest::newRow("reply, ping socket") << good << kTarget6 << false << false << reply << 0u;
        QTest::newRow("other source") << good << kNeighbour6 << false << true << ignore << 0u;
        // In group mode any source is accepted, but identifier, sequence and size still have to
        // match.
        QTest::newRow("group: any source") << good << kNeighbour6 << true << true << reply << 0u;
        QTest::newRow("wrong identifier")
            << message6(ICMP6_TYPE_ECHO_REPLY, 0, kId ^ 1, kSeq, kData) << kTarget6 << false << true << ignore
            << 0u;
        QTest::newRow("group: wrong sequence")
            << message6(ICMP6_TYPE_ECHO_REPLY, 0, kId, kSeq + 1, kData) << kNeighbour6 << true << true << ignore
            << 0u;
        QTest::newRow("other data size")
            << message6(ICMP6_TYPE_ECHO_REPLY, 0, kId, kSeq, kData + "x") << kTarget6 << false << true << ignore
            << 0u;
        // A group echo may come back as our own request; it is not a reply.
        QTest::newRow("own request looped back") << request << kTarget6 << true << true << ignore << 0u;
        // The IPv4 reply type number means nothing to ICMPv6.
        QTest::newRow("IPv4 reply type")
            << message6(ICMP_TYPE_ECHO_REPLY, 0, kId, kSeq, kData) << kTarget6 << false << true << ignore << 0u;
        // Seven bytes are one short of the 8-byte header.
        QTest::newRow("truncated") << good.left(7) << kTarget6 << false << true << ignore << 0u;
        // Errors come from the neighbour; type 1 code 0 maps to net unreachable, 1/3 to host
        // unreachable, 2 to packet too big and 3 to TTL expired.
        QTest::newRow("no route") << error6Quoting(1, 0, kTarget6, request) << kNeighbour6 << false << true << error
                                  << uint(IP_DEST_NET_UNREACHABLE);
        QTest::newRow("address unreachable") << error6Quoting(1, 3, kTarget6, request) << kNeighbour6 << false
                                             << true << error << uint(IP_DEST_HOST_UNREACHABLE);
        QTest::newRow("packet too big") << error6Quoting(2, 0, kTarget6, request) << kNeighbour6 << false << true
                                        << error << uint(IP_PACKET_TOO_BIG);
        QTest::newRow("hop limit exceeded") << error6Quoting(3, 0, kTarget6, request) << kNeighbour6 << false
                                            << true << error << uint(IP_TTL_EXPIRED_TRANSIT);
        QTest::newRow("error, ping socket") << error6Quoting(1, 3, kTarget6, request) << kNeighbour6 << false
                                            << false << ignore << 0u;
        QTest::newRow("error about another target") << error6Quoting(1, 3, kNeighbour6, request) << kNeighbour6
                                                    << false << true << ignore << 0u;
        QTest::newRow("error quoting an earlier echo")
            << error6Quoting(1, 3, kTarget6, message6(ICMP6_TYPE_ECHO_REQUEST, 0, kId, kSeq - 1, kData))
            << kNeighbour6 << false << true << ignore << 0u;
        // A next header of 0 means the quote starts with an extension header rather than the echo,
        // and the message is ignored.
        QTest::newRow("error quoting an extension header")
            << error6Quoting(1, 3, kTarget6, request, 0) << kNeighbour6 << false << true << ignore << 0u;
        // 8 + 40 + 7 stops one byte short of the quoted echo's 8-byte header.
        QTest::newRow("error with the quote cut short")
            << error6Quoting(1, 3, kTarget6, request).left(8 + 40 + 7) << kNeighbour6 << false << true << ignore
            << 0u;
        // A group target with errors off: the error is ignored.
        QTest::newRow("group: errors are no host") << error6Quoting(1, 3, v6("ff02::1"), request) << kNeighbour6
                                                   << true << false << ignore << 0u;
    }

    void icmp6Message()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, source);
        QFETCH(bool, group);
        QFETCH(bool, errors);
        QFETCH(int, verdict);
        QFETCH(uint, status);
        // The source is passed as its 16 raw bytes.
        const PacketMatch m = matchIcmp6Message(bytes(message), size_t(message.size()), bytes(source),
            expectation6(group), errors);
        QCOMPARE(int(m.verdict), verdict);
        QCOMPARE(uint(m.status), status);
        if (m.verdict == PacketVerdict::Reply)
            QCOMPARE(message.mid(int(m.dataOffset), int(m.dataSize)), kData);
    }

    void queuedError6()
    {
        const QByteArray request = message6(ICMP6_TYPE_ECHO_REQUEST, 0, kId, kSeq, kData);
        // Takes type, code, the address the request was sent to, and the quoted ICMPv6 bytes; for
        // kTarget, 1/3 gives host unreachable.
        PacketMatch m = matchQueuedError6(1, 3, bytes(kTarget6), bytes(request), size_t(request.size()), expectation6());
        QCOMPARE(m.verdict, PacketVerdict::IcmpError);
        QCOMPARE(m.status, IP_DEST_HOST_UNREACHABLE);
        // The same error, but recorded as sent to another address, is ignored.
        m = matchQueuedError6(1, 3, bytes(kNeighbour6), bytes(request), size_t(request.size()), expectation6());
        QCOMPARE(m.verdict, PacketVerdict::Ignore);
        // 129 is the ICMPv6 echo reply type, which is not an error.
        m = matchQueuedError6(129, 0, bytes(kTarget6), bytes(request), size_t(request.size()), expectation6());
        QCOMPARE(m.verdict, PacketVerdict::Ignore);
    }

    void echoRequest6Layout()
    {
        const std::vector<uint8_t> p = buildEchoRequest6(kId, kSeq, bytes(kData), size_t(kData.size()));
        const QByteArray b(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
        QCOMPARE(b, message6(ICMP6_TYPE_ECHO_REQUEST, 0, kId, kSeq, kData)); // checksum left to the kernel
    }
};

QTEST_GUILESS_MAIN(TestIcmpPacket)
#include "tst_icmppacket.moc"
