// The engine over the real echo service inside the test lab (tests/lab/lab.sh):
// a 10.77.0.0/24 of live, slow and silent hosts in private network namespaces.
#include "engine/icmp.h"
#include "platform/IcmpService.h"
#include "platform/Sockets.h"

#include <QTest>

#include <array>
#include <barrier>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(platform::IcmpSocketMode)

namespace {

QList<QByteArray> labList(const char* name)
{
    return qgetenv(name).split(' ');
}

void addModes()
{
    QTest::addColumn<platform::IcmpSocketMode>("mode");
    QTest::newRow("ping sockets") << platform::IcmpSocketMode::PingSocketOnly;
    QTest::newRow("raw sockets") << platform::IcmpSocketMode::RawSocketOnly;
}

platform::ICMP_ECHO_REPLY header(const std::array<uint8_t, 28>& bytes)
{
    platform::ICMP_ECHO_REPLY h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

platform::IcmpSocketKind kindOf(platform::IcmpSocketMode mode)
{
    return mode == platform::IcmpSocketMode::PingSocketOnly ? platform::IcmpSocketKind::Ping
                                                            : platform::IcmpSocketKind::Raw;
}

// The lab's namespace has no route beyond its own network, so an address off
// it reaches no network at all: the send fails at once. The test programs'
// network guard refuses such addresses; this one is let through on purpose.
constexpr char kUnroutedAddress[] = "10.78.0.1";
platform::IcmpDestinationGuard g_labGuard = nullptr;

bool allowUnroutedAddress(uint32_t destination)
{
    return destination == platform::inet_addr(kUnroutedAddress) || (g_labGuard && g_labGuard(destination));
}

} // namespace

class TestEngineLab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("LAB_NET"))
            QSKIP("runs inside the test lab only (tests/lab/lab.sh)");
    }

    void cleanup() { platform::SetIcmpSocketMode(platform::IcmpSocketMode::Auto); }

    void silentHostTimesOut_data() { addModes(); }
    void silentHostTimesOut()
    {
        QFETCH(platform::IcmpSocketMode, mode);
        platform::SetIcmpSocketMode(mode);
        TICMP icmp;
        QCOMPARE(platform::IcmpHandleSocketKind(icmp.IcmpHandle), kindOf(mode));
        icmp.SetAddress(labList("LAB_SILENT").first().toStdString());
        icmp.Timeout = 500;
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(icmp.SendEcho(), 0);
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        qInfo("a 500 ms timeout waited %lld ms", static_cast<long long>(elapsed.count()));
        QCOMPARE(icmp.LastErrorCode, platform::IP_REQ_TIMED_OUT);
        QCOMPARE(header(icmp.LastReply).Status, platform::IP_REQ_TIMED_OUT);
        // The wait lasts the timeout set, not the engine's default of 4000 ms;
        // above, a loaded machine under a sanitizer gets seconds to spare.
        QVERIFY2(elapsed.count() >= 500 && elapsed.count() < 4000, qPrintable(QString::number(elapsed.count())));
    }

    // Once address resolution for a silent neighbour has failed, the kernel
    // reports the host unreachable; a net without a route fails at once.
    void errorStatuses_data()
    {
        QTest::addColumn<platform::IcmpSocketMode>("mode");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<uint>("status");
        for (const auto& [name, mode] : { std::pair("ping", platform::IcmpSocketMode::PingSocketOnly),
                 std::pair("raw", platform::IcmpSocketMode::RawSocketOnly) }) {
            QTest::addRow("%s, silent neighbour", name)
                << mode << labList("LAB_SILENT").last() << uint(platform::IP_DEST_HOST_UNREACHABLE);
            QTest::addRow("%s, no route", name) << mode << QByteArray(kUnroutedAddress)
                                                 << uint(platform::IP_DEST_NET_UNREACHABLE);
        }
    }
    void errorStatuses()
    {
        QFETCH(platform::IcmpSocketMode, mode);
        QFETCH(QByteArray, address);
        QFETCH(uint, status);
        platform::SetIcmpSocketMode(mode);
        g_labGuard = platform::GetIcmpDestinationGuard();
        platform::SetIcmpDestinationGuard(&allowUnroutedAddress);
        TICMP icmp;
        icmp.SetAddress(address.toStdString());
        icmp.Timeout = 8000;
        const int32_t result = icmp.SendEcho();
        platform::SetIcmpDestinationGuard(g_labGuard);
        QCOMPARE(result, 0);
        QCOMPARE(icmp.LastErrorCode, uint32_t(status));
    }

    // 254 engines on 254 threads at once, two echoes each, over the whole /24:
    // every live host gets both replies, no silent host any.
    void sweepOfTheNetwork_data() { addModes(); }
    void sweepOfTheNetwork()
    {
        QFETCH(platform::IcmpSocketMode, mode);
        platform::SetIcmpSocketMode(mode);
        std::set<QByteArray> live;
        for (const char* list : { "LAB_LIVE", "LAB_SLOW", "LAB_SCANNER" })
            for (const QByteArray& a : labList(list))
                live.insert(a);
        const QByteArray net = qgetenv("LAB_NET");

        struct Outcome
        {
            int replies = 0;
            bool ownKind = false;
            bool fromTarget = true;
            bool built = false;
        };
        std::vector<Outcome> outcomes(254);
        std::barrier sync(254);
        std::vector<std::thread> threads;
        for (int host = 1; host <= 254; ++host) {
            threads.emplace_back([&, host] {
                Outcome& out = outcomes[host - 1];
                std::unique_ptr<TICMP> icmp;
                try {
                    icmp = std::make_unique<TICMP>();
                } catch (const TICMPException&) {
                }
                sync.arrive_and_wait();
                if (!icmp)
                    return;
                out.built = true;
                out.ownKind = platform::IcmpHandleSocketKind(icmp->IcmpHandle) == kindOf(mode);
                icmp->SetAddress((net + "." + QByteArray::number(host)).toStdString());
                icmp->Timeout = 1000;
                for (int i = 0; i < 2; ++i) {
                    const int r = icmp->SendEcho();
                    out.replies += r;
                    if (r == 1 && header(icmp->LastReply).Address != icmp->TargetAddress)
                        out.fromTarget = false;
                }
            });
        }
        for (auto& t : threads)
            t.join();

        for (int host = 1; host <= 254; ++host) {
            const QByteArray address = net + "." + QByteArray::number(host);
            const Outcome& out = outcomes[host - 1];
            QVERIFY2(out.built && out.ownKind, address.constData());
            QVERIFY2(out.fromTarget, address.constData());
            QVERIFY2(out.replies == (live.count(address) ? 2 : 0),
                qPrintable(address + ": " + QByteArray::number(out.replies) + " replies"));
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineLab)
#include "tst_engine_lab.moc"
