// The real ICMPv6 echo service against ::1, with both socket kinds. Also run
// inside the test lab, where ping sockets are allowed.
#include "platform/IcmpApi.h"
#include "platform/IcmpPacket.h"
#include "platform/IcmpService.h"
#include "platform/Sockets.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

using namespace platform;

Q_DECLARE_METATYPE(platform::IcmpSocketMode)

namespace {

// Q_ASSERT stops only debug builds; here it guards texts that must parse as a plain address.
IPV6_ADDRESS_EX address6(const char* text)
{
    IPV6_ADDRESS_EX a {};
    const Ipv6Text parsed = ParseIpv6(text, a);
    Q_ASSERT(parsed == Ipv6Text::Address);
    return a;
}

const IPV6_ADDRESS_EX kLoopback6 = address6("::1");

// Why IPv6 cannot be tested here, or an empty text when it can.
QByteArray ipv6Unavailable()
{
    QFile disabled(QStringLiteral("/proc/sys/net/ipv6/conf/lo/disable_ipv6"));
    // A missing file is taken to mean the kernel has no IPv6, and a value of 1 means loopback has
    // it turned off; either way the whole test case is skipped.
    if (!disabled.open(QIODevice::ReadOnly))
        return "IPv6 is not built into this kernel (no /proc/sys/net/ipv6)";
    if (disabled.readAll().trimmed() == "1")
        return "IPv6 is disabled on loopback here (net.ipv6.conf.lo.disable_ipv6 = 1)";
    return {};
}

class Handle6
{
public:
    // The mode applies only while this handle is created. The error is read before the mode is
    // reset so the reset cannot replace it, and Auto is restored so later handles get the default.
    explicit Handle6(IcmpSocketMode mode)
    {
        SetIcmpSocketMode(mode);
        m_handle = Icmp6CreateFile();
        m_error = GetLastError();
        SetIcmpSocketMode(IcmpSocketMode::Auto);
    }
    ~Handle6()
    {
        if (valid())
            IcmpCloseHandle(m_handle);
    }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Describes the error captured when the handle was created.
    QByteArray reason() const { return QByteArray::fromStdString(IcmpErrorText(m_error, true)); }

private:
    HANDLE m_handle;
    uint32_t m_error;
};

// Declares a handle named var in the caller's scope, and skips the current row with the reason
// when that socket kind cannot be opened here.
#define OPEN6_OR_SKIP(var, mode)                                                                                       \
    Handle6 var(mode);                                                                                                 \
    if (!var.valid())                                                                                                  \
        QSKIP(("cannot open this ICMPv6 socket kind here: " + var.reason()).constData());

struct Echo6
{
    uint32_t result;
    uint32_t lastError;
    ICMPV6_ECHO_REPLY header;
    QByteArray data;
};

Echo6 echo6(HANDLE h, const IPV6_ADDRESS_EX& to, const QByteArray& request, uint8_t hops = 64, uint32_t timeout = 2000)
{
    IP_OPTION_INFORMATION options {};
    options.Ttl = hops;
    // The reply buffer has room for exactly the header plus the echoed request, and is filled with
    // 0xee so bytes the call never wrote do not read as zeros.
    std::vector<uint8_t> reply(sizeof(ICMPV6_ECHO_REPLY) + request.size(), 0xee);
    Echo6 e {};
    e.result = Icmp6SendEcho2(h, &to, request.constData(), static_cast<uint16_t>(request.size()), &options,
        reply.data(), static_cast<uint32_t>(reply.size()), timeout);
    // Read straight after the call, before anything else can change it.
    e.lastError = GetLastError();
    // The header is copied even on failure so its status can be checked; data is taken only when
    // one reply came back.
    std::memcpy(&e.header, reply.data(), sizeof e.header);
    if (e.result == 1)
        e.data = QByteArray(reinterpret_cast<const char*>(reply.data()) + sizeof e.header, request.size());
    return e;
}

// One row per forced socket kind, shared by the data functions below.
void addModes()
{
    QTest::addColumn<IcmpSocketMode>("mode");
    QTest::newRow("ping socket") << IcmpSocketMode::PingSocketOnly;
    QTest::newRow("raw socket") << IcmpSocketMode::RawSocketOnly;
}

} // namespace

class TestIcmp6Service : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QByteArray why = ipv6Unavailable();
        if (!why.isEmpty())
            QSKIP(why.constData());
    }

    void loopbackAnswers_data() { addModes(); }
    void loopbackAnswers()
    {
        QFETCH(IcmpSocketMode, mode);
        OPEN6_OR_SKIP(h, mode);
        // The handle really uses the socket kind that was forced.
        QCOMPARE(IcmpHandleSocketKind(h.get()),
            mode == IcmpSocketMode::PingSocketOnly ? IcmpSocketKind::Ping : IcmpSocketKind::Raw);
        const QByteArray request("Pinging ::1 over ICMPv6, 32 byte");
        // The request asks for a hop limit of 37.
        const Echo6 e = echo6(h.get(), kLoopback6, request, 37);
        QCOMPARE(e.result, 1u);
        QCOMPARE(e.lastError, 0u);
        QCOMPARE(e.header.Status, IP_SUCCESS);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(e.header.Address.Address), 16),
            QByteArray(reinterpret_cast<const char*>(kLoopback6.Address), 16));
        // The reply's own hop limit (the kernel's default), not the request's.
        QCOMPARE(e.header.Options.Ttl, uint8_t(64));
        QCOMPARE(e.data, request);
        QVERIFY(e.header.RoundTripTime < 2000);
        // The next echo on the handle is told apart by its own sequence number.
        QCOMPARE(echo6(h.get(), kLoopback6, request).result, 1u);
    }

    void sizes_data()
    {
        QTest::addColumn<IcmpSocketMode>("mode");
        QTest::addColumn<int>("size");
        for (const auto& [name, mode] : { std::pair("ping", IcmpSocketMode::PingSocketOnly),
                 std::pair("raw", IcmpSocketMode::RawSocketOnly) }) {
            // For each kind: an empty echo, one byte, 1453 bytes and 65000 bytes.
            for (int size : { 0, 1, 1453, 65000 })
                QTest::addRow("%s %d", name, size) << mode << size;
        }
    }
    void sizes()
    {
        QFETCH(IcmpSocketMode, mode);
        QFETCH(int, size);
        OPEN6_OR_SKIP(h, mode);
        QByteArray request(size, 0);
        // i * 11 wraps modulo 256, so shifted or dropped bytes change the data: byte 24 holds 264,
        // stored as 8.
        for (int i = 0; i < size; ++i)
            request[i] = static_cast<char>(i * 11);
        const Echo6 e = echo6(h.get(), kLoopback6, request);
        QCOMPARE(e.result, 1u);
        QCOMPARE(e.data, request);
    }

    // What is refused is refused before anything is sent.
    void refusedRequests()
    {
        // Auto takes whichever socket kind opens here.
        OPEN6_OR_SKIP(h, IcmpSocketMode::Auto);
        // One byte over kMaxEchoData6 is too big, a hop limit of 0 is a bad option, and the
        // unspecified address :: is a bad destination.
        QCOMPARE(echo6(h.get(), kLoopback6, QByteArray(int(kMaxEchoData6) + 1, 'x')).lastError, IP_PACKET_TOO_BIG);
        QCOMPARE(echo6(h.get(), kLoopback6, "x", /*hops*/ 0).lastError, IP_BAD_OPTION);
        QCOMPARE(echo6(h.get(), address6("::"), "x").lastError, IP_BAD_DESTINATION);

        // The header plus 3 bytes is one byte short of room for the echoed "four".
        uint8_t small[sizeof(ICMPV6_ECHO_REPLY) + 3] = {};
        // The first field is the hop limit, here 64.
        const IP_OPTION_INFORMATION options { 64, 0, 0, 0, 0 };
        QCOMPARE(Icmp6SendEcho2(h.get(), &kLoopback6, "four", 4, &options, small, sizeof small, 1000), 0u);
        QCOMPARE(GetLastError(), IP_BUF_TOO_SMALL);

        // A handle of the other family is no handle for this call, and the reverse.
        SetIcmpSocketMode(IcmpSocketMode::Auto);
        const HANDLE v4 = IcmpCreateFile();
        // When no IPv4 handle can be opened here, that half of the check is left out.
        if (v4 != INVALID_HANDLE_VALUE) {
            uint8_t reply[sizeof(ICMPV6_ECHO_REPLY) + 4] = {};
            QCOMPARE(Icmp6SendEcho2(v4, &kLoopback6, "four", 4, &options, reply, sizeof reply, 1000), 0u);
            // Both directions of misuse report the same error code, 6.
            QCOMPARE(GetLastError(), 6u);
            IcmpCloseHandle(v4);
        }
        uint8_t reply4[sizeof(ICMP_ECHO_REPLY) + 4] = {};
        QCOMPARE(IcmpSendEcho(h.get(), inet_addr("127.0.0.1"), "four", 4, &options, reply4, sizeof reply4, 1000), 0u);
        QCOMPARE(GetLastError(), 6u);
    }

    // Raw ICMPv6 sockets see every echo reply of the machine: each handle
    // must take its own replies only, whatever the others receive.
    void concurrentHandlesGetOwnReplies_data() { addModes(); }
    void concurrentHandlesGetOwnReplies()
    {
        QFETCH(IcmpSocketMode, mode);
        {
            // The probe is opened and closed in its own scope only to skip the row when this
            // socket kind is unavailable; the worker threads return without counting if their open
            // fails.
            OPEN6_OR_SKIP(probe, mode);
        }
        constexpr int kThreads = 4;
        constexpr int kEchoes = 10;
        std::vector<int> good(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, mode, &good] {
                Handle6 h(mode);
                if (!h.valid())
                    return;
                for (int i = 0; i < kEchoes; ++i) {
                    // Text and padding differ for each thread and echo, so a reply taken by the
                    // wrong handle fails the data comparison.
                    const QByteArray request = QByteArray("thread ") + QByteArray::number(t) + " echo "
                        + QByteArray::number(i) + QByteArray(t * 3, '.');
                    // A longer timeout of 5000 leaves room for four threads echoing at once.
                    const Echo6 e = echo6(h.get(), kLoopback6, request, 64, 5000);
                    if (e.result == 1 && e.data == request)
                        ++good[static_cast<size_t>(t)];
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(good[static_cast<size_t>(t)], kEchoes);
    }

    void addressTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("global") << QStringLiteral("2001:db8::7") << int(Ipv6Text::Address) << QStringLiteral("2001:db8::7");
        QTest::newRow("long form") << QStringLiteral("2001:0db8:0:0::0007") << int(Ipv6Text::Address) << QStringLiteral("2001:db8::7");
        QTest::newRow("loopback with zone") << QStringLiteral("::1%lo") << int(Ipv6Text::Address) << QStringLiteral("::1%lo");
        // The zone is given by index but formatted as an interface name.
        QTest::newRow("zone by index") << QStringLiteral("fe80::1%1") << int(Ipv6Text::Address) << QStringLiteral("fe80::1%lo");
        // An unknown interface name, or an empty zone after '%', is reported as UnknownZone rather
        // than NotIpv6.
        QTest::newRow("no such interface") << QStringLiteral("fe80::1%nosuch0") << int(Ipv6Text::UnknownZone) << QStringLiteral("");
        QTest::newRow("empty zone") << QStringLiteral("ff02::1%") << int(Ipv6Text::UnknownZone) << QStringLiteral("");
        QTest::newRow("dotted IPv4") << QStringLiteral("10.0.0.1") << int(Ipv6Text::NotIpv6) << QStringLiteral("");
        QTest::newRow("name") << QStringLiteral("example") << int(Ipv6Text::NotIpv6) << QStringLiteral("");
        // A zone alone, with no address, is not IPv6 text.
        QTest::newRow("zone only") << QStringLiteral("%lo") << int(Ipv6Text::NotIpv6) << QStringLiteral("");
    }
    void addressTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, formatted);
        IPV6_ADDRESS_EX a {};
        std::string zone;
        // zone receives the zone text for the UnknownZone checks below.
        QCOMPARE(int(ParseIpv6(text.toStdString(), a, &zone)), kind);
        if (kind == int(Ipv6Text::Address))
            QCOMPARE(QString::fromStdString(FormatIpv6(a)), formatted);
        if (kind == int(Ipv6Text::UnknownZone)) {
            // zone is the text after '%', and is empty for "ff02::1%".
            QCOMPARE(QString::fromStdString(zone), text.mid(text.indexOf('%') + 1));
            // The line names the zone and the interfaces there are (loopback at least).
            const QString line = QString::fromStdString(UnknownInterfaceText(zone));
            // An empty zone gets its own wording in place of "Unknown interface".
            const QString what = zone.empty() ? QStringLiteral("No interface given")
                                              : "Unknown interface " + QString::fromStdString(zone);
            QVERIFY2(line.startsWith(what + " (interfaces: "), qPrintable(line));
            QVERIFY2(line.contains("lo"), qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(TestIcmp6Service)
#include "tst_icmp6service.moc"
